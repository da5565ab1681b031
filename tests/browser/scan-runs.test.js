'use strict';
// Sample scans run from the scan panel against the real service, with real
// FFmpeg on generated clips and the model server stand-in: followed to the
// end on the progress bar, paused and resumed, and the retry of a failed
// clip. Full inventories are in inventory-runs.test.js.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { withPage, screenshot, eventually } = require('./lib/session');
const { FOOTAGE, DAMAGED, allClips } = require('./lib/catalogue');
const { scanning, startScan, enabledControls, jobFacts } = require('./lib/scan-panel');

// The control Tab reaches after the panel's close button.
async function nextAfterClose(page) {
  await page.locator('#scan-panel .close').focus();
  await page.keyboard.press('Tab');
  return page.evaluate(() => document.activeElement.id);
}

// The sample is registered first; then each clip goes through four steps.
const PHASES = ['Preparing clips', 'Reading video metadata', 'Sampling five frames', 'Describing visible content', 'Building search index'];

test('a sample scan runs to complete while the progress bar follows it', () => withPage(scanning({ delay: 200 }), async ({ page, footage }) => {
  await startScan(page, footage);
  const fractions = [];
  const lines = new Set();
  let shot = false;
  await eventually(async () => {
    const fraction = await page.locator('#job-progress').evaluate((bar) => (bar.hasAttribute('value') ? bar.value : null));
    if (fraction !== null && fractions.at(-1) !== fraction) fractions.push(fraction);
    lines.add(await page.locator('#job-live').textContent());
    if (!shot && fraction > 0 && fraction < 1) {
      shot = true;
      await screenshot(page, 'scan-running');
    }
    assert.equal(await page.locator('#job-state').getAttribute('data-state'), 'complete');
  }, { timeout: 120_000, interval: 100 });
  assert.ok(fractions.some((fraction) => fraction > 0 && fraction < 1), `progress shown on the way: ${fractions}`);
  assert.deepEqual([...fractions].sort((a, b) => a - b), fractions, `progress only grows: ${fractions}`);
  const running = [...lines].filter((line) => /^\d of 4 clips · /.test(line));
  assert.ok(running.length > 0, `the running clip is named: ${[...lines].join(' | ')}`);
  for (const line of running) {
    const [, phase, current] = line.split(' · ');
    assert.ok(PHASES.includes(phase), `phase ${phase}`);
    if (phase === 'Preparing clips') assert.equal(current, undefined);
    else assert.ok(Object.keys(FOOTAGE).includes(current), `current ${current}`);
  }
  assert.ok(running.some((line) => line.split(' · ').length === 3), `a clip was named: ${running.join(' | ')}`);

  assert.equal(await page.locator('#job-progress').evaluate((bar) => bar.value), 1);
  assert.equal(await page.locator('#job-message').textContent(), 'Scan complete.');
  assert.equal(await page.locator('#job-live').textContent(), '4 clips analysed');
  assert.equal(await page.locator('#job-live').getAttribute('aria-live'), 'polite');
  const facts = await jobFacts(page);
  assert.deepEqual([facts.Folder, facts.Mode, facts.Analysed, facts.Failed, facts['Skipped, already ready']], [footage, 'Sample of up to 100', '4', '0', '0']);
  assert.deepEqual(await enabledControls(page), ['start']);
  assert.equal(await nextAfterClose(page), 'scan-root', 'a finished scan follows the form for the next one');
  await page.keyboard.press('Escape');
  await page.locator('#grid .card[data-status="ready"]').nth(3).waitFor();
  assert.equal(await page.locator('#summary-total').textContent(), '4 clips');
  assert.ok(await page.locator('#jobstrip').isHidden());
}));

const PAUSED_MESSAGE =
  /^Paused\. (The local AI request for .+ was stopped; that clip is analysed again on resume\. )?Completed clips are saved\.$/;

test('a scan pauses after its current clip and resumes', () => withPage(scanning({ delay: 400 }), async ({ page, footage }) => {
  await startScan(page, footage);
  await page.locator('#job-pause:not([disabled])').click();
  await page.locator('#job-state[data-state="paused"]').waitFor({ timeout: 60_000 });
  // A description in flight is given up, and the message says which clip is analysed again.
  assert.match(await page.locator('#job-message').textContent(), PAUSED_MESSAGE);
  assert.deepEqual(await enabledControls(page), ['resume', 'end']);
  // The paused scan comes first, in the order of the Tab key too.
  assert.equal(await nextAfterClose(page), 'job-resume');
  await page.keyboard.press('Escape');
  await page.locator('#jobstrip-text', { hasText: new RegExp(`^Paused · \\d of 4 clips — ${PAUSED_MESSAGE.source.slice(1)}`) }).waitFor();

  await page.locator('#jobstrip-open').click();
  await page.locator('#job-resume').click();
  await page.locator('#job-state[data-state="complete"]').waitFor({ timeout: 120_000 });
  assert.equal(await page.locator('#job-message').textContent(), 'Scan complete.');
  assert.equal((await jobFacts(page)).Analysed, '4');
}));

test('a clip that failed is analysed again by the retry', () => withPage(scanning({
  footage: { 'Coast/Harbour at dusk.mp4': FOOTAGE['Coast/Harbour at dusk.mp4'], 'Studio/Broken take.mp4': DAMAGED },
}), async ({ page, footage, kestrin }) => {
  await startScan(page, footage);
  await page.locator('#job-state[data-state="complete"]').waitFor({ timeout: 120_000 });
  assert.equal(await page.locator('#job-message').textContent(), 'Scan finished with errors. You can retry failed clips.');
  // Finished with a failed clip: no plain "Complete".
  assert.equal(await page.locator('#job-state').textContent(), 'Complete, with failed clips');
  assert.equal(await page.locator('#job-state').getAttribute('data-outcome'), 'errors');
  assert.equal(await page.locator('#job-retry').textContent(), 'Retry 1 failed clip');
  assert.deepEqual(await enabledControls(page), ['start', 'retry']);
  const failed = (await allClips(kestrin)).find((clip) => clip.status === 'error');

  await page.locator('#job-retry').click();
  await eventually(async () => {
    const { job } = await kestrin.state();
    assert.equal(job.root, 'Retry failed clips');
    assert.equal(job.state, 'complete');
  }, { timeout: 60_000 });
  // The panel shows the sample scan, complete too, until the page has read
  // the retry's state; once it shows the retry it stays with it, so the
  // retry is looked for first and then its end.
  await eventually(async () => {
    assert.equal((await jobFacts(page)).Mode, 'Retry');
    assert.equal(await page.locator('#job-state').getAttribute('data-state'), 'complete');
  });
  // The retry's only clip failed again: the scan says so.
  await page.locator('#job-state[data-outcome="all-failed"]', { hasText: 'Finished: every clip failed' }).waitFor();
  assert.equal(await page.locator('#job-message').textContent(),
    'Scan finished, but every clip failed. Open a failed clip\'s details to see why, then retry.');
  const facts = await jobFacts(page);
  assert.equal(facts.Mode, 'Retry');
  assert.equal(facts.Folder, undefined, 'a retry has no folder of its own');
  assert.equal(facts.Failed, '1');
  assert.equal(await page.locator('#scan-root').inputValue(), footage, 'the folder field keeps the last folder');
  assert.equal((await allClips(kestrin)).find((clip) => clip.id === failed.id).status, 'error');
  assert.ok(await page.locator('#job-retry').isEnabled());
}));
