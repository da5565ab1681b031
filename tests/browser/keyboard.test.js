'use strict';
// The library by keyboard alone, against the real service: the grid is one
// Tab stop moved with the arrows, Enter opens the details, Esc closes them
// and f marks a favourite; a search typed after / leads into its results.
const assert = require('node:assert/strict');
const path = require('node:path');
const { test } = require('node:test');
const { withPage, eventually, recordRequests, BOTH_MODELS } = require('./lib/session');
const { linkFfmpegTools } = require('./lib/programs');
const { scan, allClips, clipAt, analysed } = require('./lib/catalogue');

function focusedIndex(page) {
  return page.evaluate(() => [...document.querySelectorAll('#grid .card')].indexOf(document.activeElement));
}

// One analysed clip, and eleven more only inventoried: two rows of cards
// at this width without analysing them all.
const TWO_ROWS = {
  standIn: { models: BOTH_MODELS },
  footage: {
    'First/Coast/Harbour at dusk.mp4': { duration: 2, size: '640x360', pattern: 'mandelbrot' },
    'Second/Bulk/clip 00.mp4': { duration: 1, size: '160x90' },
    ...Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`Second/Bulk/clip ${String(i + 1).padStart(2, '0')}.mp4`, { copyOf: 'Second/Bulk/clip 00.mp4' }])),
  },
  async beforePage({ kestrin, footage }) {
    linkFfmpegTools(kestrin.workspace);
    await scan(kestrin, path.join(footage, 'First'));
    await scan(kestrin, path.join(footage, 'Second'), { full: true });
  },
};

test('the arrows move across the grid, Enter opens the details, f marks favourites, Esc returns', () => withPage(TWO_ROWS, async ({ page, kestrin }) => {
  const clips = await allClips(kestrin);
  assert.equal(clips.length, 12);
  const ready = clips.findIndex((clip) => clip.status === 'ready');
  assert.equal(ready, 11, 'the analysed clip sorts last (Coast after Bulk)');
  await page.locator('#grid .card').nth(11).waitFor();
  const columns = await page.locator('#grid').evaluate((grid) => getComputedStyle(grid).gridTemplateColumns.split(' ').length);
  assert.ok(columns > 1 && columns < 11, `${columns} columns`);
  const favourites = recordRequests(page, '/api/clips/');

  await page.locator('#filter-favourite').focus();
  for (let i = 0; i < 5 && (await focusedIndex(page)) < 0; i += 1) await page.keyboard.press('Tab');
  assert.equal(await focusedIndex(page), 0, 'Tab lands on the first card');
  assert.equal(await page.locator('#grid .card[tabindex="0"]').count(), 1, 'the grid is one Tab stop');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focusedIndex(page), 1);
  await page.keyboard.press('ArrowDown');
  assert.equal(await focusedIndex(page), 1 + columns);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focusedIndex(page), 0);
  await page.keyboard.press('End');
  assert.equal(await focusedIndex(page), 11);
  await page.keyboard.press('Home');
  assert.equal(await focusedIndex(page), 0);
  await page.keyboard.press('End');

  await page.keyboard.press('f');
  await eventually(() => assert.deepEqual(favourites.filter((r) => r.path.endsWith('/favourite')).map((r) => [r.path, r.body]),
    [[`/api/clips/${clips[11].id}/favourite`, { value: true }]]));
  await page.locator('#grid .card.is-favourite').waitFor();

  await page.keyboard.press('Enter');
  await page.locator('#details[open]').waitFor();
  await page.locator('#details-title', { hasText: clips[11].title }).waitFor();
  assert.equal(await page.locator('#details-favourite').getAttribute('aria-pressed'), 'true');
  await page.locator('#edit-title').focus();
  await page.keyboard.press('f');
  assert.equal(await page.locator('#edit-title').inputValue(), `${clips[11].title}f`, 'f types in a text field');
  await page.locator('#details-favourite').focus();
  await page.keyboard.press('f');
  await page.locator('#details-favourite[aria-pressed="false"]').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#details:not([open])').waitFor({ state: 'attached' });
  assert.equal(await focusedIndex(page), 11, 'focus returns to the card');
  assert.equal(await page.locator('#grid .card.is-favourite').count(), 0);
  await eventually(async () => assert.equal((await clipAt(kestrin, clips[11].relative_path)).favourite, false));
}));

test('keyboard only: / searches, Enter leads into the results, and the details open and close', () => withPage(analysed(), async ({ page, kestrin }) => {
  // Both clips of the Coast folder match by their folder.
  const results = await allClips(kestrin, { q: 'coast' });
  assert.ok(results.length >= 2);
  const [first, second] = results;
  await page.locator('#grid .card').nth(3).waitFor();
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
  // Enter before the search has even been sent.
  await page.keyboard.type('coast');
  await page.keyboard.press('Enter');
  await eventually(async () => assert.equal(await focusedIndex(page), 0, 'the first result has the focus'));
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), first.id);
  await page.waitForURL((url) => url.searchParams.get('q') === 'coast');

  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), second.id);
  await page.keyboard.press('Enter');
  await page.locator('#details[open]').waitFor();
  await page.locator('#details-title', { hasText: second.title }).waitFor();
  // Focus moves within the details only, and f works anywhere outside text.
  for (let i = 0; i < 4; i += 1) await page.keyboard.press('Tab');
  assert.ok(await page.evaluate(() => Boolean(document.activeElement.closest('#details'))));
  await page.keyboard.press('f');
  await page.locator('#details-favourite[aria-pressed="true"]').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#details:not([open])').waitFor({ state: 'attached' });
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), second.id);
  await page.locator(`#grid .card.is-favourite[data-id="${second.id}"]`).waitFor();
  await eventually(async () => assert.equal((await clipAt(kestrin, second.relative_path)).favourite, true));

  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
  assert.equal(await page.evaluate(() => document.activeElement.value), 'coast');
}));
