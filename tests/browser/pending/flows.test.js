'use strict';
// End-to-end flows through the real service, for the routes it does not
// answer yet (clips, media, previews, scan controls, curation, set-up,
// budget). Not registered with CTest until those routes are served; see
// ../README.md. Run one by hand with:
//   NODE_PATH=build/test/tests/browser/node_modules KESTRIN_BINARY=… node --test tests/browser/pending/flows.test.js
const assert = require('node:assert/strict');
const path = require('node:path');
const { test } = require('node:test');
const { withPage, screenshot, eventually, recordRequests, BOTH_MODELS } = require('../lib/session');
const { linkFfmpegTools } = require('../lib/programs');

const FOOTAGE = {
  'Coast/Harbour at dusk.mp4': { duration: 3 },
  'Coast/Waves on rocks.mp4': { duration: 2, size: '480x270' },
  'Forest/Fog in pines.mp4': { duration: 2 },
  'Aerials/Salt marsh pass.mp4': { duration: 4, size: '640x360' },
};

const ANALYSED = { standIn: { models: BOTH_MODELS }, footage: FOOTAGE, beforePage: ({ kestrin }) => linkFfmpegTools(kestrin.workspace) };

async function startScan(page, root, { limit = '100', full = false } = {}) {
  await page.locator('#open-scan').click();
  await page.locator('#scan-root').fill(root);
  if (full) await page.locator('#scan-full').check();
  else await page.locator('#scan-limit').fill(limit);
  await page.locator('#scan-start').click();
}

async function scanToComplete(page, root) {
  await startScan(page, root);
  await page.locator('#job-state[data-state="complete"]').waitFor({ timeout: 120_000 });
  await page.keyboard.press('Escape');
}

test('a sample scan runs to complete while the progress bar follows it', () => withPage(ANALYSED, async ({ page, footage }) => {
  await startScan(page, footage);
  const seen = new Set();
  await eventually(async () => {
    seen.add(await page.locator('#job-progress').evaluate((bar) => (bar.hasAttribute('value') ? bar.value : 'indeterminate')));
    assert.equal(await page.locator('#job-state').getAttribute('data-state'), 'complete');
  }, { timeout: 120_000, interval: 200 });
  assert.equal(await page.locator('#job-progress').evaluate((bar) => bar.value), 1);
  assert.equal(await page.locator('#job-message').textContent(), 'Scan complete.');
  await screenshot(page, 'flow-scan-complete');
  await page.keyboard.press('Escape');
  await page.locator('#grid .card[data-status="ready"]').nth(3).waitFor();
  assert.equal(await page.locator('#summary-total').textContent(), '4 clips');
}));

test('search ranks by meaning, and falls back to keywords with a warning when local AI stops', () => withPage(ANALYSED, async ({ page, footage, standIn }) => {
  await scanToComplete(page, footage);
  await page.locator('#search').fill('harbour dusk');
  await page.locator('#summary-mode', { hasText: 'Semantic' }).waitFor();
  assert.match(await page.locator('#grid .card').first().locator('.card-title').textContent(), /Harbour at dusk/i);
  await standIn.stop();
  await page.locator('#search').fill('harbour');
  await page.locator('#search-warning', { hasText: 'Local AI is unavailable; showing keyword matches only.' }).waitFor();
  assert.equal(await page.locator('#summary-mode').textContent(), 'Keyword');
}));

test('filters narrow the library and survive a reload', () => withPage(ANALYSED, async ({ page, footage }) => {
  await scanToComplete(page, footage);
  await page.locator('#filter-location').selectOption('Coast');
  await page.locator('#summary-total', { hasText: '2 clips' }).waitFor();
  await page.reload();
  await page.locator('#summary-total', { hasText: '2 clips' }).waitFor();
  assert.equal(await page.locator('#filter-location').inputValue(), 'Coast');
}));

test('the second page loads as the user scrolls', () => withPage({
  ...ANALYSED,
  footage: Object.fromEntries(Array.from({ length: 70 }, (_, i) => [`Bulk/clip ${String(i).padStart(2, '0')}.mp4`, { duration: 1, size: '160x90' }])),
}, async ({ page, footage, kestrin }) => {
  await kestrin.post('/api/scan', { root: footage, full: true });
  await page.locator('#grid .card').nth(59).waitFor({ timeout: 60_000 });
  await page.locator('#grid .card').nth(59).scrollIntoViewIfNeeded();
  await page.locator('#grid .card').nth(69).waitFor();
}));

test('resting on a card plays its preview, and leaving releases it', () => withPage(ANALYSED, async ({ page, footage }) => {
  await scanToComplete(page, footage);
  const card = page.locator('#grid .card').first();
  const box = await card.locator('.thumb').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 3 });
  await card.locator('video.hover-video').waitFor({ timeout: 60_000 });
  await page.locator('#grid .card.playing').waitFor({ timeout: 60_000 });
  await page.mouse.move(2, 2);
  await card.locator('video').waitFor({ state: 'detached' });
}));

test('an edited clip is found by its new words', () => withPage(ANALYSED, async ({ page, footage }) => {
  await scanToComplete(page, footage);
  await page.locator('#grid .card').first().click();
  await page.locator('#edit-title').fill('Quayside lanterns');
  await page.locator('#edit-keywords').fill('quayside\nlanterns');
  await page.locator('#edit-save').click();
  await page.locator('#edit-saved', { hasText: 'Saved.' }).waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#search').fill('quayside lanterns');
  await page.locator('#grid .card').first().locator('.card-title', { hasText: 'Quayside lanterns' }).waitFor();
}));

test('a favourite is marked with f and found by the favourites filter', () => withPage(ANALYSED, async ({ page, footage }) => {
  await scanToComplete(page, footage);
  await page.locator('#grid .card').nth(1).focus();
  await page.keyboard.press('f');
  await page.locator('#grid .card.is-favourite').waitFor();
  await page.locator('#filter-favourite').check();
  await page.locator('#summary-total', { hasText: '1 clip' }).waitFor();
}));

test('a scan pauses and resumes', () => withPage({ ...ANALYSED, standIn: { models: BOTH_MODELS, args: ['--delay-ms', '400'] } }, async ({ page, footage }) => {
  await startScan(page, footage);
  await page.locator('#job-pause:not([disabled])').click();
  await page.locator('#job-state[data-state="paused"]').waitFor({ timeout: 60_000 });
  assert.equal(await page.locator('#job-message').textContent(), 'Paused. Completed clips are saved.');
  await page.locator('#job-resume').click();
  await page.locator('#job-state[data-state="complete"]').waitFor({ timeout: 120_000 });
}));

test('a full inventory stops for review with its per-location overview', () => withPage(ANALYSED, async ({ page, footage }) => {
  await startScan(page, footage, { full: true });
  await page.locator('#job-state[data-state="review"]').waitFor({ timeout: 60_000 });
  const rows = await page.locator('#inventory-rows tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
  assert.deepEqual(rows, [['Aerials', '1', '0'], ['Coast', '2', '0'], ['Forest', '1', '0']]);
  await screenshot(page, 'flow-inventory-review');
  await page.locator('#job-resume').click();
  await page.locator('#job-state[data-state="complete"]').waitFor({ timeout: 120_000 });
}));

test('a new cache budget is stored and shown', () => withPage({}, async ({ page, kestrin }) => {
  await page.locator('#open-settings').click();
  await page.locator('#budget-gb').fill('5');
  await page.locator('#budget-save').click();
  await page.locator('#budget-saved', { hasText: 'The playback cache now keeps up to 5 GB.' }).waitFor();
  await eventually(async () => assert.equal((await kestrin.state()).cache.preview_limit_gb, 5));
  await page.locator('#cache-usage', { hasText: 'of 5 GB' }).waitFor();
}));

test('Prepare local AI shows the set-up state as it runs', () => withPage({ standIn: { models: [] } }, async ({ page }) => {
  const sent = recordRequests(page, '/api/setup');
  await page.locator('#open-settings').click();
  await page.locator('#setup-start').click();
  await eventually(() => assert.equal(sent.length, 1));
  await page.locator('#setup-state[data-state="running"], #setup-state[data-state="failed"], #setup-state[data-state="complete"]').first().waitFor();
  assert.notEqual(await page.locator('#setup-state').textContent(), '');
}));

test('the folder picker answers in words on this system', () => withPage({}, async ({ page }) => {
  await page.locator('#open-scan').click();
  await page.locator('#scan-browse').click();
  await page.locator('#scan-root-note', { hasText: 'Folder browsing is available on Windows. You can still paste a folder path.' }).waitFor();
  assert.equal(path.isAbsolute(await page.locator('#scan-root').inputValue()), true);
}));
