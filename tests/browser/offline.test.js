'use strict';
// Offline and moved footage on the page: after a folder is renamed and a file
// deleted, the moved clips carry on as they were, the vanished one is hidden
// until the filter shows it with its Offline mark, its kept still and when it
// was last seen, and the settings remove it from the catalogue after asking.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { withPage, screenshot, eventually } = require('./lib/session');
const { analysedAfresh, scan, allClips } = require('./lib/catalogue');

// Forest is renamed Woods and Coast/Waves on rocks.mp4 is deleted, then a
// full inventory finds both.
function reorganised() {
  return analysedAfresh({
    async prepare({ kestrin, footage }) {
      fs.renameSync(path.join(footage, 'Forest'), path.join(footage, 'Woods'));
      fs.rmSync(path.join(footage, 'Coast', 'Waves on rocks.mp4'));
      await scan(kestrin, footage, { full: true });
    },
  });
}

async function cardTitles(page) {
  return (await page.locator('#grid .card .card-title').allTextContents()).sort();
}

test('an offline clip is hidden, then shown with its mark and last sighting; a moved one carries on', () => withPage(reorganised(), async ({ page, kestrin }) => {
  const clips = await allClips(kestrin);
  assert.deepEqual(clips.map((clip) => [clip.relative_path, clip.status, clip.offline]).sort(), [
    [path.join('Aerials', 'Salt marsh pass.mp4'), 'ready', false],
    [path.join('Coast', 'Harbour at dusk.mp4'), 'ready', false],
    [path.join('Coast', 'Waves on rocks.mp4'), 'ready', true],
    [path.join('Woods', 'Fog in pines.mp4'), 'ready', false],
  ]);
  const gone = clips.find((clip) => clip.offline);

  await page.locator('#grid .card').nth(2).waitFor();
  assert.equal(await page.locator('#grid .card').count(), 3);
  assert.equal(await page.locator('#grid .offline-mark').count(), 0);
  await page.locator('#facts', { hasText: '1 offline' }).waitFor();

  await page.locator('#filter-offline').selectOption('show');
  await page.locator('#grid .card').nth(3).waitFor();
  const card = page.locator(`#grid .card[data-id="${gone.id}"]`);
  assert.equal(await card.locator('.offline-mark').textContent(), 'Offline');
  assert.match(await card.getAttribute('aria-label'), /, offline/);
  assert.equal(new URL(page.url()).searchParams.get('offline'), 'show');
  // Its stills are kept: its card shows one, as every other card does.
  await eventually(async () => assert.deepEqual(
    await page.locator('#grid .card .thumb').evaluateAll((thumbs) => thumbs.map((thumb) => {
      const image = thumb.querySelector('img.frame');
      return Boolean(image && image.complete && image.naturalWidth > 0);
    })),
    [true, true, true, true]));
  await screenshot(page, 'offline-shown');

  await card.click();
  await page.locator('#details[open]').waitFor();
  const facts = await page.locator('#details-facts').evaluate((list) => Object.fromEntries(
    [...list.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));
  assert.equal(facts.Offline, 'The last scan did not find the file at its path');
  assert.ok(facts['Last seen'], 'the details say when the file was last seen');
  await page.keyboard.press('Escape');

  await page.locator('#filter-offline').selectOption('only');
  await page.locator('#grid .card').first().waitFor();
  assert.deepEqual(await cardTitles(page), [gone.title]);
  await page.locator('#clear-filters').click();
  await page.locator('#grid .card').nth(2).waitFor();
  assert.equal(await page.locator('#grid .card').count(), 3);
  assert.ok(!(await cardTitles(page)).includes(gone.title));
}));

test('the settings list offline clips by location and remove the chosen ones after asking', () => withPage(reorganised(), async ({ page, kestrin }) => {
  await page.locator('#open-settings').click();
  await page.locator('#settings-panel[open]').waitFor();
  await page.locator('#offline-summary', { hasText: '1 offline clip in 1 location' }).waitFor();
  assert.deepEqual(await page.locator('#offline-list li').allTextContents(), ['Coast (1)']);
  assert.ok(await page.locator('#offline-remove').isDisabled(), 'nothing chosen yet');
  await page.locator('#offline-list input[value="Coast"]').check();

  // Declined: nothing happens.
  page.once('dialog', (dialog) => dialog.dismiss());
  await page.locator('#offline-remove').click();
  assert.equal((await kestrin.state()).offline, 1);

  let question = '';
  page.once('dialog', (dialog) => {
    question = dialog.message();
    dialog.accept();
  });
  await page.locator('#offline-remove').click();
  await page.locator('#offline-result', { hasText: 'Removed 1 clip from the catalogue.' }).waitFor();
  assert.match(question, /^Remove 1 offline clip of Coast from the catalogue\?/);
  const backup = (await page.locator('#offline-result').textContent()).replace(/^.*The backup taken first is at /, '');
  assert.ok(fs.existsSync(backup), backup);
  await page.locator('#offline-summary', { hasText: 'No clip is offline.' }).waitFor();
  await screenshot(page, 'offline-cleaned-up');

  const state = await kestrin.state();
  assert.equal(state.offline, 0);
  assert.equal(state.totals.total, 3);
  assert.equal((await allClips(kestrin)).length, 3);
}));
