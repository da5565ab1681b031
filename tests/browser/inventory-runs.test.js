'use strict';
// Full inventories run from the scan panel against the real service: the
// walk registers every video file and stops for review with its overview per
// location; the analysis of the queue then runs with real FFmpeg and the
// model server stand-in, or the inventory is ended and its clips kept.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { withPage, screenshot, recordRequests } = require('./lib/session');
const { scanning, startScan, enabledControls, jobFacts, inventoryRows } = require('./lib/scan-panel');

test('a full inventory stops for review with its per-location overview, then analyses the queue', () => withPage(scanning(), async ({ page, footage, kestrin }) => {
  await startScan(page, footage, { full: true });
  await page.locator('#job-state[data-state="review"]').waitFor({ timeout: 60_000 });
  assert.deepEqual(await inventoryRows(page), [['Aerials', '1', '0'], ['Coast', '2', '0'], ['Forest', '1', '0']]);
  assert.equal(await page.locator('#job-message').textContent(), (await kestrin.state()).job.message);
  assert.equal(await page.locator('#job-live').textContent(), '4 video files queued for analysis');
  assert.deepEqual(await enabledControls(page), ['resume', 'end']);
  assert.equal((await jobFacts(page)).Mode, 'Full inventory');
  assert.equal((await jobFacts(page))['Already ready'], '0', 'the facts count the clips ready as the overview does');
  await page.locator('#grid .card[data-status="pending"]').nth(3).waitFor({ state: 'attached' });
  await page.locator('#inventory').scrollIntoViewIfNeeded();
  await screenshot(page, 'scan-review');

  await page.locator('#job-resume').click();
  await page.locator('#job-state[data-state="complete"]').waitFor({ timeout: 120_000 });
  assert.ok(await page.locator('#inventory').isHidden());
  await page.keyboard.press('Escape');
  await page.locator('#grid .card[data-status="ready"]').nth(3).waitFor();
}));

test('an inventory in review can be ended once confirmed, keeping its clips', () => withPage(scanning(), async ({ page, footage, kestrin }) => {
  await startScan(page, footage, { full: true });
  await page.locator('#job-state[data-state="review"]').waitFor({ timeout: 60_000 });
  // Ending cannot be undone: the page asks first, and keeping the scan
  // sends nothing.
  const ends = recordRequests(page, '/api/end-scan');
  await page.locator('#job-end').click();
  await page.locator('#job-end-confirm', { hasText: 'End this scan? It cannot be resumed afterwards' }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'job-end-no');
  await page.locator('#job-end-confirm').scrollIntoViewIfNeeded();
  await screenshot(page, 'scan-end-confirm');
  await page.keyboard.press('Enter');
  assert.ok(await page.locator('#job-end-confirm').isHidden());
  assert.equal(await page.evaluate(() => document.activeElement.id), 'job-end');
  assert.deepEqual(ends, []);
  assert.equal((await kestrin.state()).job.state, 'review');
  await page.locator('#job-end').click();
  await page.locator('#job-end-yes').click();
  await page.locator('#job-state[data-state="cancelled"]', { hasText: 'Ended' }).waitFor();
  assert.equal(ends.length, 1);
  assert.equal(await page.locator('#job-message').textContent(), 'Scan ended. Catalogued clips are retained.');
  assert.deepEqual(await enabledControls(page), ['start']);
  assert.ok(await page.locator('#inventory').isHidden());
  await page.keyboard.press('Escape');
  await page.locator('#grid .card[data-status="pending"]').nth(3).waitFor();
  assert.ok(await page.locator('#jobstrip').isHidden());
}));
