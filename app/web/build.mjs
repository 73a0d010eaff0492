// Builds the page set into dist/: the bundles by esbuild, the HTML and images as they are.
// The program embeds dist/ at build time.
// Usage: node build.mjs [--out DIR] [--dev] [--version V] [--update-site URL] [--download-host HOST]
//                       [--packages DIR]
// The version, the maker's site and download host are the program's build settings, fixed in the page.
// --packages names the folder whose node_modules holds the page's packages (the build
// folder installs them there); without it, this folder's own.
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadEsbuild } from './page_packages.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const outIndex = args.indexOf('--out');
const out = outIndex >= 0 ? resolve(args[outIndex + 1]) : join(here, 'dist');
const dev = args.includes('--dev');
const option = (name) => (args.indexOf(name) >= 0 ? args[args.indexOf(name) + 1] ?? '' : '');
const packages = option('--packages') ? resolve(option('--packages')) : here;
const esbuild = loadEsbuild(packages);
// The page's sources lie outside the packages' folder: their imports are looked up there.
const nodePaths = [join(packages, 'node_modules')];

rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, 'assets'), { recursive: true });
cpSync(join(here, 'public'), out, { recursive: true });
// lang-markdown's own import of the HTML language goes to a plain stand-in, so the HTML,
// CSS and JavaScript parsers stay out of the start; the editor loads the real language by
// import() once the first note is shown (src/html_stand_in.ts).
const htmlStandIn = {
  name: 'html-stand-in',
  setup(build) {
    build.onResolve({ filter: /^@codemirror\/lang-html$/ }, ({ importer }) =>
      /[\\/]@codemirror[\\/]lang-markdown[\\/]/.test(importer) ? { path: join(here, 'src/html_stand_in.ts') } : undefined,
    );
  },
};
const bundles = await esbuild.build({
  entryPoints: { main: join(here, 'src/main.ts'), print: join(here, 'src/print.ts') },
  plugins: [htmlStandIn],
  nodePaths,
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
  metafile: true,
  define: {
    __QVL_VERSION__: JSON.stringify(option('--version')),
    __QVL_UPDATE_SITE__: JSON.stringify(option('--update-site')),
    __QVL_DOWNLOAD_HOST__: JSON.stringify(option('--download-host')),
  },
});
// The chunks main.js imports are named in the page, so they load alongside it instead of
// only once main.js is read.
const mainBundle = Object.entries(bundles.metafile.outputs).find(([, output]) => output.entryPoint?.endsWith('src/main.ts'));
const preloads = mainBundle[1].imports
  .filter((entry) => entry.kind === 'import-statement')
  .map((entry) => `<link rel="modulepreload" href="/${relative(out, resolve(entry.path)).split('\\').join('/')}">\n`)
  .join('');
const indexFile = join(out, 'index.html');
const page = readFileSync(indexFile, 'utf8');
const mainScript = '<script type="module" src="/assets/main.js"></script>';
if (!page.includes(mainScript)) throw new Error('index.html does not load /assets/main.js');
writeFileSync(indexFile, page.replace(mainScript, preloads + mainScript));
await esbuild.build({
  entryPoints: [join(here, 'src/main.css')],
  nodePaths,
  outfile: join(out, 'assets/main.css'),
  bundle: true,
  minify: !dev,
  logLevel: 'warning',
});
