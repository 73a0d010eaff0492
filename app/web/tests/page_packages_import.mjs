// `node --import <this file>`: the bare imports of the test files (selenium-webdriver)
// are found in the page's packages folder, named by QVL_PAGE_PACKAGES.
import { register } from 'node:module';

const packages = process.env.QVL_PAGE_PACKAGES;
if (!packages) throw new Error('QVL_PAGE_PACKAGES names no folder of the page\'s packages');
register('../page_packages.mjs', import.meta.url, { data: { packages } });
