'use strict';
// A selection across pages of the library: thousands of analysed clips from
// the list stand-in (lib/fake-library.js), the export answered in the browser
// so that the address the page sends can be read. Checks made on the first
// page stay while more pages load, a range reaches into them, and "Select
// all" sends the query with the unchecked clips left out (a new query
// dropping the selection is in export.test.js).
const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const { withPage } = require('./lib/session');
const { FakeLibrary, fakeCatalogue, makeFrames } = require('./lib/fake-library');
const { scan } = require('./lib/catalogue');

const COUNT = 300;
let frames;
before(async () => { frames = await makeFrames(); });
after(() => frames?.remove());

test('a selection survives paging, a range reaches into later pages, and Select all sends the query', () => {
  const fake = new FakeLibrary(fakeCatalogue(COUNT), frames);
  const exports = [];
  return withPage({
    reducedMotion: 'reduce',
    footage: { 'Coast/Harbour at dusk.mp4': { duration: 1, size: '160x90' } },
    async beforePage({ kestrin, footage }) {
      await scan(kestrin, footage, { full: true });
    },
    async routes(page) {
      await fake.install(page);
      await page.route('**/api/export?**', (route) => {
        exports.push(new URL(route.request().url()));
        route.fulfill({
          status: 200,
          contentType: 'text/csv; charset=utf-8',
          headers: { 'Content-Disposition': 'attachment; filename="kestrin-catalogue-299-clips.csv"' },
          body: '\uFEFFPath\r\n',
        });
      });
    },
  }, async ({ page }) => {
    const cards = page.locator('#grid .card');
    await cards.nth(59).waitFor();
    const ids = fake.clips.map((clip) => clip.id);
    await cards.nth(1).locator('.card-check').click();
    await cards.nth(3).locator('.card-check').click();
    await page.locator('#selection-count', { hasText: '2 clips of 300 selected' }).waitFor();

    // The next pages come as the focus nears the end; the checks stay.
    await cards.nth(3).focus();
    await page.keyboard.press('End');
    await cards.nth(119).waitFor();
    await page.keyboard.press('End');
    await cards.nth(179).waitFor();
    assert.equal(await cards.nth(1).locator('.card-check').getAttribute('aria-checked'), 'true');
    assert.equal(await cards.nth(3).locator('.card-check').getAttribute('aria-checked'), 'true');
    assert.equal(await cards.nth(150).locator('.card-check').getAttribute('aria-checked'), 'false', 'a new card comes unchecked');
    await cards.nth(150).click({ modifiers: ['Shift'] });
    await page.locator('#selection-count', { hasText: '149 clips of 300 selected' }).waitFor();

    await page.locator('#export-format').selectOption('csv');
    const [first] = await Promise.all([page.waitForEvent('download'), page.locator('#selection-export').click()]);
    assert.equal(first.suggestedFilename(), 'kestrin-catalogue-299-clips.csv');
    assert.equal(exports.length, 1);
    assert.equal(exports[0].searchParams.get('format'), 'csv');
    assert.deepEqual(exports[0].searchParams.get('ids').split(','), [ids[1], ...ids.slice(3, 151)], 'in the grid order');

    // Every result: cards still to come arrive checked; one unchecked is left out.
    await page.locator('#select-all', { hasText: 'Select all 300 results' }).click();
    await page.locator('#selection-count', { hasText: '300 clips of 300 selected' }).waitFor();
    await cards.nth(5).locator('.card-check').click();
    await page.locator('#selection-count', { hasText: '299 clips of 300 selected' }).waitFor();
    await cards.nth(179).focus();
    await page.keyboard.press('End');
    await cards.nth(239).waitFor();
    assert.equal(await cards.nth(230).locator('.card-check').getAttribute('aria-checked'), 'true');
    await page.locator('#export-format').selectOption('fcpxml');
    await Promise.all([page.waitForEvent('download'), page.locator('#selection-export').click()]);
    assert.equal(exports.length, 2);
    assert.deepEqual(Object.fromEntries(exports[1].searchParams), { format: 'fcpxml', exclude: ids[5] });
  });
});
