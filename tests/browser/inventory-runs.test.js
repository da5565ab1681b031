'use strict';
// Full inventories run from the scan panel against the real service: the
// walk registers every video file and stops for review with its overview per
// location; the analysis of the queue then runs with real FFmpeg and the
// model server stand-in, or the inventory is ended and its clips kept.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { withPage, screenshot } = require('./lib/session');
const { scanning, startScan, enabledControls, jobFacts, inventoryRows } = require('./lib/scan-panel');

test('a full inventory stops for review with its per-location overview, then analyses the queue', () => withPage(scanning(), async ({ page, footage, kestrin }) => {
  await startScan(page, footage, { full: true });
  await page.locator('#job-state[data-state="review"]').waitFor({ timeout: 60_000 });
  assert.deepEqual(await inventoryRows(page), [['Aerials', '1', '0'], ['Coast', '2', '0'], ['Forest', '1', '0']]);
  assert.equal(await page.locator('#job-message').textContent(), (await kestrin.state()).job.message);
  assert.equal(await page.locator('#job-live').textContent(), '4 video files queued for analysis');
  assert.deepEqual(await enabledControls(page), ['resume', 'end']);
  assert.equal((await jobFacts(page)).Mode, 'Full inventory');
  await page.locator('#grid .card[data-status="pending"]').nth(3).waitFor({ state: 'attached' });
  await page.locator('#inventory').scrollIntoViewIfNeeded();
  await screenshot(page, 'scan-review');

  await page.locator('#job-resume').click();
  await page.locator('#job-state[data-state="complete"]').waitFor({ timeout: 120_000 });
  assert.ok(await page.locator('#inventory').isHidden());
  await page.keyboard.press('Escape');
  await page.locator('#grid .card[data-status="ready"]').nth(3).waitFor();
}));

test('an inventory in review can be ended, keeping its clips', () => withPage(scanning(), async ({ page, footage }) => {
  await startScan(page, footage, { full: true });
  await page.locator('#job-state[data-state="review"]').waitFor({ timeout: 60_000 });
  await page.locator('#job-end').click();
  await page.locator('#job-state[data-state="cancelled"]', { hasText: 'Ended' }).waitFor();
  assert.equal(await page.locator('#job-message').textContent(), 'Scan ended. Catalogued clips are retained.');
  assert.deepEqual(await enabledControls(page), ['start']);
  assert.ok(await page.locator('#inventory').isHidden());
  await page.keyboard.press('Escape');
  await page.locator('#grid .card[data-status="pending"]').nth(3).waitFor();
  assert.ok(await page.locator('#jobstrip').isHidden());
}));
