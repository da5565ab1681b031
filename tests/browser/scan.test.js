'use strict';
// The scan panel: its defaults, the checks made before a scan is sent, the
// folder picker's answer, and the controls and progress shown for every
// state of the scan job.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { withPage, screenshot, eventually, recordRequests } = require('./lib/session');
const { openScanPanel, enabledControls, jobFacts, inventoryRows } = require('./lib/scan-panel');

async function exclusionNames(page) {
  return page.locator('#exclusions li.exclusion span').allTextContents();
}

test('the scan panel starts from the service\'s defaults', () => withPage({}, async ({ page, kestrin }) => {
  const state = await kestrin.state();
  await openScanPanel(page);
  assert.equal(await page.locator('#scan-root').inputValue(), state.default_root);
  assert.equal(await page.locator('#scan-limit').inputValue(), '100');
  assert.deepEqual(await exclusionNames(page), state.exclusions);
  assert.ok(!(await page.locator('#scan-full').isChecked()));
  assert.ok(await page.locator('#scan-start').isEnabled());
  for (const id of ['job-pause', 'job-resume', 'job-end', 'job-retry']) {
    assert.ok(await page.locator(`#${id}`).isDisabled(), `${id} is off while no scan ever ran`);
  }
  await page.locator('#job-state', { hasText: 'No scan has run yet.' }).waitFor();
  await screenshot(page, 'scan-panel');
}));

// Local AI is down here, so the one scan that is sent is refused.
test('the scan form checks its fields before anything is sent', () => withPage({ refusals: [['POST', '/api/scan', 400]] }, async ({ page }) => {
  const sent = recordRequests(page, '/api/scan');
  await openScanPanel(page);
  const cases = [
    { root: '', limit: '100', field: '#scan-root-error', message: 'Enter a folder path' },
    { root: '   ', limit: '100', field: '#scan-root-error', message: 'Enter a folder path' },
    { root: 'footage/coast', limit: '100', field: '#scan-root-error', message: 'Choose an absolute folder path, including the NAS share.' },
    { root: '/srv/footage', limit: '0', field: '#scan-limit-error', message: 'Choose a sample size from 1 to 500 clips.' },
    { root: '/srv/footage', limit: '501', field: '#scan-limit-error', message: 'Choose a sample size from 1 to 500 clips.' },
    { root: '/srv/footage', limit: '2.5', field: '#scan-limit-error', message: 'Choose a sample size from 1 to 500 clips.' },
    { root: '/srv/footage', limit: '', field: '#scan-limit-error', message: 'Choose a sample size from 1 to 500 clips.' },
  ];
  for (const { root, limit, field, message } of cases) {
    await page.locator('#scan-root').fill(root);
    await page.locator('#scan-limit').fill(limit);
    await page.locator('#scan-start').click();
    assert.equal(await page.locator(field).textContent(), message, `root "${root}", sample size "${limit}"`);
  }
  assert.deepEqual(sent, []);

  // A full inventory does not use the sample size.
  await page.locator('#scan-full').check();
  assert.ok(await page.locator('#scan-limit').isDisabled());
  await page.locator('input[name="mode"][value="sample"]').check();
  assert.ok(await page.locator('#scan-limit').isEnabled());

  // The exclusion list is edited in place.
  const defaults = await exclusionNames(page);
  await page.locator('#exclusion-new').fill('  Renders ');
  await page.locator('#exclusion-new').press('Enter');
  assert.deepEqual(await exclusionNames(page), [...defaults, 'Renders']);
  await page.locator('#exclusion-new').fill('renders');
  await page.locator('#exclusion-add').click();
  await page.locator('#exclusion-error', { hasText: 'renders is already in the list.' }).waitFor();
  await page.locator('#exclusion-new').fill('x'.repeat(150));
  await page.locator('#exclusion-add').click();
  await page.locator('#exclusion-error', { hasText: 'Folder names must be shorter than 150 characters.' }).waitFor();
  await page.locator('#exclusion-new').fill('');
  await page.getByRole('button', { name: `Remove ${defaults[0]}` }).click();
  const edited = [...defaults.slice(1), 'Renders'];
  assert.deepEqual(await exclusionNames(page), edited);

  await page.locator('#scan-root').fill('  /srv/footage  ');
  await page.locator('#scan-limit').fill('25');
  const answer = page.waitForResponse((response) => response.url().endsWith('/api/scan'));
  await page.locator('#scan-start').click();
  const refusal = await (await answer).json();
  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0].body, { root: '/srv/footage', exclusions: edited, full: false, limit: 25 });
  assert.match(refusal.error, /^Local AI models are not ready\. Run \S+ first\.$/);
  await page.locator('#scan-error', { hasText: refusal.error }).waitFor();
  // The button comes back with the state read after the refusal.
  await page.locator('#scan-start:not([disabled])').waitFor();

  await page.locator('#exclusion-defaults').click();
  assert.deepEqual(await exclusionNames(page), defaults);
}));

// Kestrin runs without a desktop session in these tests, so the picker is
// unavailable and says so.
test('Browse shows the folder picker\'s answer in words and keeps the typed folder', () => withPage({
  refusals: [['POST', '/api/browse-folder', 400]],
}, async ({ page, kestrin }) => {
  const sent = recordRequests(page, '/api/browse-folder');
  await openScanPanel(page);
  await page.locator('#scan-root').fill('/srv/footage/Coast');
  await page.locator('#scan-browse').click();
  await page.locator('#scan-root-note.is-warning', {
    hasText: 'Folder browsing is available on Windows. You can still paste a folder path.',
  }).waitFor();
  assert.deepEqual(sent.map((request) => request.body), [{ initial: '/srv/footage/Coast' }]);
  assert.equal(await page.locator('#scan-root').inputValue(), '/srv/footage/Coast', 'the typed folder stays');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'scan-root');
  assert.ok(await page.locator('#scan-browse').isEnabled());
  assert.equal((await kestrin.state()).job.state, 'idle');
}));

// The state is the service's own, with the job and counts of the case laid
// over it, so that every job state can be shown without running a scan.
function withJob(page, job, counts = {}) {
  return page.route('**/api/state', async (route) => {
    const response = await route.fetch();
    const state = await response.json();
    await route.fulfill({ response, json: { ...state, job, counts } });
  });
}

// The page reads the state again whenever it becomes visible; the cases use
// that instead of waiting for the next poll.
async function refreshNow(page) {
  const read = page.waitForResponse((response) => response.url().endsWith('/api/state'));
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await read;
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
}

const CONTROL_CASES = [
  { state: 'idle', on: ['start', 'retry'] },
  { state: 'discovering', on: ['pause'] },
  { state: 'running', on: ['pause'] },
  { state: 'pausing', on: [] },
  { state: 'paused', on: ['resume', 'end', 'retry'] },
  { state: 'review', on: ['resume', 'end', 'retry'] },
  { state: 'complete', on: ['start', 'retry'] },
  { state: 'failed', on: ['start', 'end', 'retry'] },
  { state: 'cancelled', on: ['start', 'retry'] },
  { state: 'interrupted', on: ['start', 'end', 'retry'] },
];

test('each scan state enables exactly the controls it accepts', () => withPage({}, async ({ page }) => {
  await openScanPanel(page);
  for (const { state, on } of CONTROL_CASES) {
    for (const failed of [0, 2]) {
      await page.unroute('**/api/state');
      await withJob(page, { state, root: '/srv/footage', total: 10, index: 4, done: 3, errors: failed, reused: 1 }, failed ? { ready: 8, error: failed } : { ready: 8 });
      await refreshNow(page);
      await page.locator(`#job-state[data-state="${state}"]`).waitFor();
      // Retry also needs clips that failed.
      const expected = on.filter((control) => control !== 'retry' || failed > 0).sort();
      await eventually(async () => assert.deepEqual((await enabledControls(page)).sort(), expected,
        `${state} with ${failed} failed clips`));
    }
  }
}));

test('a running scan shows its progress, and a finished inventory its overview', () => withPage({}, async ({ page }) => {
  await withJob(page, {
    state: 'running', root: '/srv/footage', limit: 100, full: false, stage: 'analysis', index: 37, total: 100,
    done: 33, errors: 2, reused: 2, started: 1_760_000_000, current: 'Coast/Harbour at dusk.mov',
    phase: 'Describing visible content', warnings: ['Could not read /srv/footage/Locked: Permission denied'],
    discovered: 812, excluded_folders: 3,
  }, { ready: 35, pending: 63, error: 2 });
  await refreshNow(page);
  await page.locator('#jobstrip-text', { hasText: 'Analysing clips · 37 of 100 clips · Describing visible content · Coast/Harbour at dusk.mov' }).waitFor();
  await openScanPanel(page);
  assert.equal(await page.locator('#job-progress').evaluate((bar) => bar.value), 0.37);
  assert.equal(await page.locator('#job-live').getAttribute('aria-live'), 'polite');
  assert.deepEqual(await page.locator('#job-warnings li').allTextContents(), ['Could not read /srv/footage/Locked: Permission denied']);
  // End scan is off while the scan runs, and says why beside it.
  assert.ok(await page.locator('#job-end').isDisabled());
  assert.equal(await page.locator('#job-end-note').textContent(), 'To end this scan, pause it first. The clips catalogued so far are kept.');
  assert.equal(await page.locator('#job-end').getAttribute('aria-describedby'), 'job-end-note');
  await screenshot(page, 'scan-warnings');
  await page.keyboard.press('Escape');

  await page.unroute('**/api/state');
  await withJob(page, {
    state: 'review', root: '/srv/footage', limit: 100, full: true, stage: 'analysis', index: 0, total: 1234,
    done: 0, errors: 0, reused: 0, discovered: 1234, excluded_folders: 4, current: '', phase: '',
    message: 'Inventory ready. Review the folders before starting analysis.',
    inventory: [{ location: 'Aerials', count: 800, ready: 12 }, { location: 'Coast', count: 434, ready: 0 }],
  }, { pending: 1222, ready: 12 });
  await refreshNow(page);
  await openScanPanel(page);
  await page.locator('#inventory').waitFor();
  assert.deepEqual(await inventoryRows(page), [['Aerials', '800', '12'], ['Coast', '434', '0']]);
  assert.equal((await jobFacts(page))['Already ready'], '12', 'the facts agree with the overview');
  assert.ok(await page.locator('#job-end-note').isHidden(), 'nothing to explain once the scan can be ended');
  assert.equal(await page.locator('#job-message').textContent(), 'Inventory ready. Review the folders before starting analysis.');
  assert.ok(await page.locator('#job-resume').isEnabled());
  await page.keyboard.press('Escape');

  // A scan paused by local AI: the failure and one instruction, in whole
  // sentences.
  await page.unroute('**/api/state');
  await withJob(page, {
    state: 'paused', root: '/srv/footage', limit: 100, full: false, stage: 'analysis', index: 3, total: 10,
    done: 3, errors: 0, reused: 0, current: '', phase: '',
    message: 'Scan paused: Local AI is unavailable. Run Setup.cmd or restart Kestrin. Reconnect the source or local AI, then resume.',
  }, { ready: 3, pending: 7 });
  await refreshNow(page);
  await page.locator('#jobstrip-text', { hasText: 'Paused · 3 of 10 clips — Scan paused: Local AI is unavailable. Make local AI ready in Settings, then resume.' }).waitFor();
  await openScanPanel(page);
  assert.equal(await page.locator('#job-message').textContent(), 'Scan paused: Local AI is unavailable. Make local AI ready in Settings, then resume.');
}));
