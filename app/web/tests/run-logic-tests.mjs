// Runs the page's pure-logic tests (tests/logic/*.test.mjs) under node:test. They import
// the TypeScript modules directly; esbuild bundles each test first.
import * as esbuild from 'esbuild';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const logic = join(here, 'logic');
// Inside the page's own node_modules, so the bundles find the packages they leave out.
const cache = join(here, '..', 'node_modules', '.cache');
mkdirSync(cache, { recursive: true });
const out = mkdtempSync(join(cache, 'qvl-page-tests-'));
// The version the program build fixes in the page: the project version of the top CMakeLists.txt.
const project = /project\(quorvel VERSION (\S+)/.exec(readFileSync(join(here, '..', '..', '..', 'CMakeLists.txt'), 'utf8'));
if (!project) throw new Error('CMakeLists.txt names no project version');
try {
  const tests = readdirSync(logic).filter((name) => name.endsWith('.test.mjs'));
  await esbuild.build({
    entryPoints: tests.map((name) => join(logic, name)),
    outdir: out,
    bundle: true,
    format: 'esm',
    platform: 'node',
    outExtension: { '.js': '.mjs' },
    packages: 'external',
    logLevel: 'warning',
    define: { __QVL_VERSION__: JSON.stringify(project[1]) },
  });
  const run = spawnSync(process.execPath, ['--test', ...tests.map((name) => join(out, name))], { stdio: 'inherit' });
  process.exitCode = run.status ?? 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
