// The notes page in the real program under a virtual display: a cold start to the first
// note shown, opening a note of 1 MB, writing a file of 10 MB the page made (a Word
// export's road), the tree of a vault of 10,000 notes and a search of that vault. Run
// through app/shell/tests/run-gui-tests --plain, as `make bench` does.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { freshFolder, startProgram, waitFor } from '../app/web/tests/gui_harness.mjs';

const kRuns = 5;

function configFor(vault, lastOpened = null) {
  const config = freshFolder('bench-config');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: lastOpened, recent_files: [] }));
  return config;
}

function bigNote() {
  const paragraph = '## 第 N 节\n\n这是一段用来测量打开大笔记所需时间的中文文字，含有 **强调**、`代码` 和 [[链接]]。\n\n- [ ] 任务\n- 列表项\n\n';
  return `# 大笔记\n\n${paragraph.repeat(Math.ceil((1 << 20) / Buffer.byteLength(paragraph)))}`;
}

function largeVault() {
  const vault = freshFolder('bench-large-vault');
  for (let folder = 0; folder < 100; folder++) {
    const dir = join(vault, `分类 ${folder}`);
    mkdirSync(dir);
    for (let note = 0; note < 100; note++) writeFileSync(join(dir, `笔记 ${note}.md`), `# 笔记 ${note}\n\n内容\n`);
  }
  // A word only two notes hold: the search reads every note of the vault to find them.
  for (const note of ['分类 42/笔记 7.md', '分类 98/笔记 99.md']) {
    writeFileSync(join(vault, note), `# 罕见\n\n${'前文'.repeat(40)}罕见的词语${'后文'.repeat(40)}\n`);
  }
  return vault;
}

const measure = (app, name) =>
  app.driver.executeScript('const m = performance.getEntriesByName(arguments[0]); return m.length ? m[m.length - 1].duration : null', name);

const rows = [];
async function runs(label, target, once) {
  console.error(`bench: ${label}`);
  const times = [];
  for (let run = 0; run < kRuns; run++) times.push(await once());
  times.sort((a, b) => a - b);
  rows.push({ label, median: times[Math.floor(times.length / 2)], worst: times[times.length - 1], target });
}

const small = freshFolder('bench-vault');
writeFileSync(join(small, '第一篇.md'), '# 第一篇\n\n你好\n');
await runs('quorvel start -> first note shown', 1000, async () => {
  const app = await startProgram({ env: { QVL_CONFIG_DIR: configFor(small) } });
  try {
    await waitFor('the note', () => app.driver.executeScript('return document.documentElement.dataset.drawnAt !== undefined'));
    return Number(await app.driver.executeScript('return document.documentElement.dataset.drawnAt')) - app.startedAt();
  } finally {
    await app.stop();
  }
});

const big = freshFolder('bench-big-vault');
writeFileSync(join(big, 'a.md'), '# a\n');
writeFileSync(join(big, '大笔记.md'), bigNote());
const app = await startProgram({ env: { QVL_CONFIG_DIR: configFor(big, join(big, 'a.md')) } });
const show = async (relative, title) => {
  await app.driver.executeScript('document.querySelector(`.tree-row[data-relative="${arguments[0]}"]`).click()', relative);
  await waitFor(title, () => app.driver.executeScript('return document.getElementById("note-title").textContent === arguments[0]', title));
};
try {
  await runs('open a 1 MB note (read, editor shown)', 200, async () => {
    await show('a.md', 'a');
    await show('大笔记.md', '大笔记');
    return measure(app, 'qvl:open-note');
  });
  // The bytes as the page sends them, beside the other arguments (as the JSON array of
  // numbers that the command also reads, the same write took over 30 s in the test build).
  const writeOnce = () =>
    app.driver.executeScript(
      `const bytes = new Uint8Array(10 << 20);
       for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) & 255;
       const start = performance.now();
       return window.__QVL__.invoke('write_binary_file', { path: arguments[0], data: bytes }).then(() => performance.now() - start);`,
      join(big, 'export.bin'),
    );
  await runs('write 10 MB the page made (write_binary_file)', 1000, writeOnce);
} finally {
  await app.stop();
}

const large = largeVault();
await runs('tree of 10,000 notes (list, order, draw)', 1000, async () => {
  const app = await startProgram({ env: { QVL_CONFIG_DIR: configFor(large) } });
  try {
    await waitFor('the tree', async () => (await measure(app, 'qvl:tree')) !== null);
    return await measure(app, 'qvl:tree');
  } finally {
    await app.stop();
  }
});

// From the query typed to its hits drawn with their snippets, the pause before searching
// included.
const searched = await startProgram({ env: { QVL_CONFIG_DIR: configFor(large) } });
const searchOnce = (query) =>
  searched.driver.executeScript(
    `const box = document.getElementById('search-box');
     const list = document.getElementById('search-results');
     box.focus();
     box.value = '';
     box.dispatchEvent(new Event('input'));
     delete list.dataset.query;
     const start = performance.now();
     box.value = arguments[0];
     box.dispatchEvent(new Event('input'));
     return new Promise((resolve, reject) => {
       const check = () => {
         if (list.dataset.query === arguments[0] && list.querySelectorAll('.search-hit-snippet mark').length > 0) resolve(performance.now() - start);
         else if (performance.now() - start > 20000) reject(new Error('no hits'));
         else requestAnimationFrame(check);
       };
       check();
     });`,
    query,
  );
try {
  await waitFor('the tree', async () => (await measure(searched, 'qvl:tree')) !== null);
  await searchOnce('罕见的词语');
  await runs('search of 10,000 notes, hits with snippets shown', 1000, () => searchOnce('罕见的词语'));
} finally {
  await searched.stop();
}

console.log(`\nThe notes page in the desktop program (${kRuns} runs each, Xvfb, WebKitGTK)\n`);
console.log(`${'operation'.padEnd(50)} ${'median'.padStart(11)} ${'worst'.padStart(11)}  ${'target'.padEnd(18)} result`);
for (const { label, median, worst, target } of rows) {
  console.log(
    `${label.padEnd(50)} ${median.toFixed(0).padStart(8)} ms ${worst.toFixed(0).padStart(8)} ms  ` +
      `${`< ${target} ms`.padEnd(18)} ${median < target ? 'PASS' : 'MISS'}`,
  );
}
