// Runs the page's pure-logic tests (tests/logic/*.test.mjs) under node:test. They import
// the TypeScript modules directly; esbuild bundles each test first.
import * as esbuild from 'esbuild';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const logic = join(here, 'logic');
const out = mkdtempSync(join(tmpdir(), 'qvl-page-tests-'));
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
  });
  const run = spawnSync(process.execPath, ['--test', ...tests.map((name) => join(out, name))], { stdio: 'inherit' });
  process.exitCode = run.status ?? 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
