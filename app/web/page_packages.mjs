// The page's packages (esbuild, TypeScript, the editor's libraries, the WebDriver client)
// are installed into the build folder, not beside the page's sources, so the scripts and
// tests here find them through the folder they are given.
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

// esbuild from <packages>/node_modules.
export function loadEsbuild(packages) {
  return createRequire(join(packages, 'package.json'))('esbuild');
}

// Module resolution hooks (registered by tests/page_packages_import.mjs): a bare import that
// the importing file's own folders cannot satisfy is looked up in the packages' folder.
let packagesParent;

export function initialize({ packages }) {
  packagesParent = pathToFileURL(join(packages, 'package.json')).href;
}

export async function resolve(specifier, context, nextResolve) {
  try {
    return await nextResolve(specifier, context);
  } catch (error) {
    const bare = !/^(\.|\/|[a-z][a-z0-9+.-]*:)/i.test(specifier);
    if (error?.code !== 'ERR_MODULE_NOT_FOUND' || !bare || !packagesParent) throw error;
    return nextResolve(specifier, { ...context, parentURL: packagesParent });
  }
}
