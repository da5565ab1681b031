'use strict';
// Set-up and settings: local AI readiness, the playback cache budget, backups
// and quitting.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { withPage, screenshot, eventually, recordRequests, BOTH_MODELS } = require('./lib/session');
const { installModelServerProgram } = require('./lib/catalogue');
const { startKestrin } = require('./lib/programs');
const { scanning } = require('./lib/scan-panel');

// Opening the settings checks local AI; this waits for that check's answer,
// so that a quit that follows cannot cut it off (the service does not wait
// for requests still running when it ends).
async function openSettings(page) {
  const checked = page.waitForResponse((response) => new URL(response.url()).pathname === '/api/health');
  await page.locator('#open-settings').click();
  await page.locator('#settings-panel[open]').waitFor();
  await checked;
}

async function healthItems(page) {
  return page.locator('#health-list li').allTextContents();
}

// A PATH without the system's FFmpeg (this folder of tests), which start-up
// would otherwise link into the fresh workspace.
const WITHOUT_SYSTEM_FFMPEG = () => ({ PATH: __dirname });

test('local AI shows as not ready while the model server is down', () => withPage({ env: WITHOUT_SYSTEM_FFMPEG() }, async ({ page }) => {
  await page.locator('#ai-chip', { hasText: 'Local AI not ready' }).waitFor();
  await page.locator('#ai-chip').click();
  await page.locator('#settings-panel[open]').waitFor();
  await page.locator('#health-summary[data-ready="false"]').waitFor();
  const items = await healthItems(page);
  assert.ok(items.includes('Model server: Local AI is unavailable. Run kestrin-setup or restart Kestrin.'), items.join(' | '));
  assert.ok(items.includes('Models missing: gemma3:4b, embeddinggemma'), items.join(' | '));
  assert.ok(items.includes('FFmpeg tools are missing.'), items.join(' | '));
  assert.ok(await page.locator('#setup-start').isEnabled());
  await screenshot(page, 'settings-not-ready');
}));

test('local AI shows as ready with both models and the FFmpeg tools', () => withPage({
  standIn: { models: BOTH_MODELS }, env: WITHOUT_SYSTEM_FFMPEG(),
}, async ({ page, kestrin }) => {
  await openSettings(page);
  await page.locator('#health-list li', { hasText: 'Models installed.' }).waitFor();
  assert.ok((await healthItems(page)).includes('FFmpeg tools are missing.'));
  assert.ok(await page.locator('#ai-chip').isVisible());

  const tool = path.join(kestrin.workspace, 'runtime', 'ffmpeg', 'bin', 'ffmpeg');
  fs.mkdirSync(path.dirname(tool), { recursive: true });
  fs.writeFileSync(tool, '');
  await page.locator('#health-check').click();
  await page.locator('#health-summary[data-ready="true"]', { hasText: 'Local AI is ready.' }).waitFor();
  assert.deepEqual(await healthItems(page), ['Model server is running.', 'Models installed.', 'FFmpeg tools installed.']);
  await page.keyboard.press('Escape');
  await page.locator('#ai-chip').waitFor({ state: 'hidden' });

  // An earlier preparation that failed (here laid over the service's state)
  // says so only while local AI is not ready.
  await page.route('**/api/state', async (route) => {
    const response = await route.fetch();
    await route.fulfill({ response, json: { ...(await response.json()), setup: { state: 'failed', message: 'Could not resolve host: registry.ollama.ai' } } });
  });
  await openSettings(page);
  await page.locator('#health-summary[data-ready="true"]', { hasText: 'Local AI is ready.' }).waitFor();
  await page.locator('#setup-state[data-state="failed"]').waitFor({ state: 'attached' });
  assert.equal(await page.locator('#setup-state').textContent(), '');
  fs.rmSync(tool);
  await page.locator('#health-check').click();
  await page.locator('#health-summary[data-ready="false"]').waitFor();
  await page.locator('#setup-state[data-state="failed"]', { hasText: 'Could not resolve host: registry.ollama.ai' }).waitFor();
}));

// The model server program is in the workspace and the stand-in already
// answers without models: preparing links the system's FFmpeg, finds the
// server and downloads both models from it. Nothing leaves this machine.
test('Prepare local AI shows the set-up state as it runs, then local AI is ready', () => withPage({
  standIn: { models: [], args: ['--pull-delay-ms', '150'] },
  beforePage: ({ kestrin }) => installModelServerProgram(kestrin.workspace),
  record: { setup: '/api/setup' },
}, async ({ page, kestrin, recorded: { setup } }) => {
  await openSettings(page);
  await page.locator('#health-list li', { hasText: 'Models missing: gemma3:4b, embeddinggemma' }).waitFor();
  assert.equal(await page.locator('#setup-state').textContent(), '');
  await page.locator('#setup-start').click();
  await page.locator('#setup-state[data-state="running"]', { hasText: 'Downloading local AI models (several GB). You can keep browsing.' }).waitFor();
  assert.ok(await page.locator('#setup-start').isDisabled(), 'one preparation at a time');
  assert.equal(await page.locator('#setup-state').getAttribute('aria-live'), 'polite');
  await screenshot(page, 'settings-preparing');
  await page.locator('#setup-state[data-state="complete"]', { hasText: 'Local AI ready' }).waitFor({ timeout: 60_000 });
  await page.locator('#health-summary[data-ready="true"]', { hasText: 'Local AI is ready.' }).waitFor();
  assert.deepEqual(await healthItems(page), ['Model server is running.', 'Models installed.', 'FFmpeg tools installed.']);
  assert.deepEqual(setup.map((request) => [request.method, request.body]), [['POST', {}]]);
  assert.deepEqual((await kestrin.state()).setup, { state: 'complete', message: 'Local AI ready' });
  assert.ok(await page.locator('#setup-start').isEnabled());
  await page.keyboard.press('Escape');
  await page.locator('#ai-chip').waitFor({ state: 'hidden' });
}));

test('a backup shows where the copy was written', () => withPage({}, async ({ page, kestrin }) => {
  await openSettings(page);
  await page.locator('#backup-start').click();
  const result = page.locator('#backup-result', { hasText: 'Saved a copy at ' });
  await result.waitFor();
  const copy = (await result.textContent()).slice('Saved a copy at '.length);
  assert.equal(path.dirname(copy), path.join(kestrin.workspace, 'data', 'backups'));
  assert.match(path.basename(copy), /^catalogue-\d{8}-\d{6}-\d+\.sqlite3$/);
  assert.ok(fs.statSync(copy).size > 0, 'the copy exists');
  await screenshot(page, 'settings');
}));

test('the cache budget is checked before it is sent, then stored and shown', () => withPage({}, async ({ page, kestrin }) => {
  const sent = recordRequests(page, '/api/cache-budget');
  await openSettings(page);
  await page.locator('#cache-usage', { hasText: '0 bytes of 20 GB used by 0 previews.' }).waitFor();
  assert.equal(await page.locator('#budget-gb').inputValue(), '20');
  assert.equal(await page.locator('#cache-meter').evaluate((meter) => meter.max), 20e9);

  for (const value of ['0', '101', '2.5', '-3', '']) {
    await page.locator('#budget-gb').fill(value);
    await page.locator('#budget-save').click();
    await page.locator('#budget-error', { hasText: 'Choose a playback cache budget from 1 to 100 GB.' }).waitFor();
    assert.equal(await page.locator('#budget-gb').getAttribute('aria-invalid'), 'true', `"${value}" is marked`);
  }
  assert.deepEqual(sent, [], 'nothing invalid reaches the service');

  await page.locator('#budget-gb').fill('35');
  await page.locator('#budget-gb').press('Enter');
  await eventually(() => assert.deepEqual(sent.map((request) => request.body), [{ gb: 35 }]));
  assert.equal(sent[0].headers['content-type'], 'application/json');
  assert.equal(sent[0].headers['x-kestrin-token'], (await page.evaluate(() => fetch('/api/state').then((r) => r.json()))).token);
  await page.locator('#budget-saved', { hasText: 'The playback cache now keeps up to 35 GB.' }).waitFor();
  assert.equal((await kestrin.state()).cache.preview_limit_gb, 35);
  await page.locator('#cache-usage', { hasText: '0 bytes of 35 GB used by 0 previews.' }).waitFor();
  assert.equal(await page.locator('#cache-meter').evaluate((meter) => meter.max), 35e9);
  assert.equal(await page.locator('#budget-gb').getAttribute('aria-invalid'), 'false');
}));

// Once Kestrin has gone the page's next state request finds nobody, as it should.
test('quitting shows the closing notice until Kestrin has gone', () => withPage({ refusals: [['GET', '/api/state', 'refused']] }, async ({ page, kestrin }) => {
  await openSettings(page);
  await page.locator('#quit').click();
  // The notice shows at once; the process may end before the next poll.
  await page.locator('#closing').waitFor();
  assert.match(await page.locator('#closing-title').textContent(), /^Kestrin (is closing|has closed)$/);
  assert.equal(await page.locator('dialog[open]').count(), 0, 'the panels close behind the notice');
  const exit = await kestrin.program.waitForExit();
  assert.equal(exit.code, 0);
  await page.locator('#closing-title', { hasText: 'Kestrin has closed' }).waitFor();
  await page.locator('#closing-text', { hasText: 'You can close this window.' }).waitFor();
  await screenshot(page, 'closed');
}));

// The quit lets the clip under way finish; the next start finds the scan
// paused where it stopped, and it resumes to the end.
test('quitting during a scan keeps it paused for the next start, which resumes it', () => withPage({
  ...scanning({ delay: 300 }),
  refusals: [['GET', '/api/state', 'refused']],
}, async ({ page, kestrin, standIn, footage }) => {
  assert.equal((await kestrin.post('/api/scan', { root: footage })).status, 200);
  await page.locator('#jobstrip-text', { hasText: /^Analysing clips · [1-3] of 4 clips/ }).waitFor({ timeout: 60_000 });
  await openSettings(page);
  // What the notice says is noted as it changes: when the clip under way
  // ends just after the quit, the page can go from closing to closed in less
  // time than a wait takes to look twice.
  await page.evaluate(() => {
    window.closingNotices = [];
    const overlay = document.getElementById('closing');
    new MutationObserver(() => {
      const title = document.getElementById('closing-title').textContent;
      if (!overlay.hidden && window.closingNotices.at(-1) !== title) window.closingNotices.push(title);
    }).observe(overlay, { attributes: true, childList: true, characterData: true, subtree: true });
  });
  await page.locator('#quit').click();
  assert.equal((await kestrin.program.waitForExit()).code, 0);
  await page.locator('#closing-title', { hasText: 'Kestrin has closed' }).waitFor();
  assert.deepEqual(await page.evaluate(() => window.closingNotices), ['Kestrin is closing', 'Kestrin has closed']);

  const again = await startKestrin({ modelPort: standIn.port, workspace: kestrin.workspace });
  try {
    await page.goto(again.url);
    await page.locator('body[data-ready="true"]').waitFor();
    await page.locator('#jobstrip-text', { hasText: /^Paused · [1-4] of 4 clips — Paused\. (The local AI request for .+ was stopped; that clip is analysed again on resume\. )?Completed clips are saved\.$/ }).waitFor();
    await page.locator('#jobstrip-open').click();
    await page.locator('#job-resume').click();
    await page.locator('#job-state[data-state="complete"]').waitFor({ timeout: 120_000 });
    assert.equal(await page.locator('#job-live').textContent(), '4 clips analysed');
    await page.keyboard.press('Escape');
    await page.locator('#grid .card[data-status="ready"]').nth(3).waitFor();
    await again.stopCleanly();
  } finally {
    await again.stop();
  }
}));

