// Builds the page set into dist/: the bundles by esbuild, the HTML and images as they are.
// The program embeds dist/ at build time. Usage: node build.mjs [--out DIR] [--dev]
import * as esbuild from 'esbuild';
import { cpSync, mkdirSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const outIndex = args.indexOf('--out');
const out = outIndex >= 0 ? resolve(args[outIndex + 1]) : join(here, 'dist');
const dev = args.includes('--dev');

rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, 'assets'), { recursive: true });
cpSync(join(here, 'public'), out, { recursive: true });
await esbuild.build({
  entryPoints: { main: join(here, 'src/main.ts'), print: join(here, 'src/print.ts') },
  outdir: join(out, 'assets'),
  bundle: true,
  format: 'esm',
  // What only some actions need (exports, their libraries) is loaded by import() when first
  // used, so it stays out of what every start parses.
  splitting: true,
  chunkNames: 'chunks/[name]-[hash]',
  target: 'safari16',
  minify: !dev,
  sourcemap: dev ? 'inline' : false,
  legalComments: 'none',
  logLevel: 'warning',
});
await esbuild.build({
  entryPoints: [join(here, 'src/main.css')],
  outfile: join(out, 'assets/main.css'),
  bundle: true,
  minify: !dev,
  logLevel: 'warning',
});
