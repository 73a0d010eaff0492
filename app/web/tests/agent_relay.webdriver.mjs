// The page's answers to the program's editor requests, in the real program under
// WebKitWebDriver: a restore started from the page runs between the page's "prepare" and
// "finish", and is refused while the open note holds unsaved text.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';

test('the page answers prepare and finish, and refuses a write while the note is unsaved', async () => {
  const app = await startProgram({ env: { QVL_CONFIG_DIR: freshFolder('config') } });
  try {
    const config = await app.invoke('load_config');
    assert.equal(config.ok, true);
    const vaultPath = config.value.vault_path;
    const saved = await app.invoke('agent_save_access', {
      config: {
        enabled: true,
        vaultPath,
        write: true,
        manage: true,
        export: false,
        imageDirectories: [],
        externalDirectories: [],
        exportDirectory: '',
      },
    });
    assert.deepEqual(saved, { ok: true, value: null });

    // An operation that never happened: the engine refuses it after the page prepared it.
    const unknown = await app.invoke('agent_restore', { operationId: 'no-such-operation' });
    assert.equal(unknown.ok, false);
    assert.doesNotMatch(String(unknown.error), /编辑器未响应|编辑器操作失败/);
    assert.equal(await app.driver.executeScript('return document.documentElement.dataset.agentBusy'), 'false');

    await app.driver.executeScript('document.querySelector(".cm-content").focus()');
    await app.driver.switchTo().activeElement().sendKeys('未保存的字');
    await waitFor('the unsaved state', async () =>
      (await app.driver.executeScript('return document.getElementById("save-state")?.dataset.state')) === 'unsaved',
    );
    const refused = await app.invoke('agent_restore', { operationId: 'no-such-operation' });
    assert.equal(refused.ok, false);
    assert.match(String(refused.error), /^UNSAVED_CHANGES: /);
  } finally {
    await app.stop();
  }
});
