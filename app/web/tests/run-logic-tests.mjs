// Runs the page's pure-logic tests (tests/logic/*.test.mjs) under node:test. They import
// the TypeScript modules directly; esbuild bundles each test first.
//   node run-logic-tests.mjs [--packages DIR]
// DIR holds node_modules with the page's packages (the build folder's); without it, the
// page folder's own.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadEsbuild } from '../page_packages.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const logic = join(here, 'logic');
const packagesIndex = process.argv.indexOf('--packages');
const packages = packagesIndex >= 0 ? resolve(process.argv[packagesIndex + 1]) : join(here, '..');
const esbuild = loadEsbuild(packages);
// Inside the packages' node_modules, so the bundles find the packages they leave out.
const cache = join(packages, 'node_modules', '.cache');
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
