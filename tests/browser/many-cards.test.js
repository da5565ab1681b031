'use strict';
// Thousands of cards: the library grown page by page to thousands of
// analysed clips with frames, a state the real service reaches only after
// hours of analysis, so the clip list and the frames come from a stand-in
// with the service's shapes (lib/fake-library.js) while everything else is
// the real service. Speed itself is measured by benchmarks, not here; this
// checks what keeps the page fast: pages appended without touching the
// cards already shown, frames fetched only near the viewport and only once,
// and a change patched into the one card it concerns.
const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const { withPage, eventually } = require('./lib/session');
const { FakeLibrary, fakeCatalogue, makeFrames } = require('./lib/fake-library');
const { scan } = require('./lib/catalogue');
const { shownIds } = require('./lib/grid');

const COUNT = 2400;
let frames;
before(async () => { frames = await makeFrames(); });
after(() => frames?.remove());

// The stand-in's answers have the members of the real ones, in their order:
// one clip inventoried by the real service is enough to compare them.
async function assertSameShapes(kestrin, fake) {
  const real = await (await fetch(`${kestrin.url}/api/clips`)).json();
  assert.deepEqual(Object.keys(fake.listAnswer(0, 60)), Object.keys(real));
  assert.deepEqual(Object.keys(fake.clips[0]), Object.keys(real.clips[0]));
  const state = await kestrin.state();
  const members = ['counts', 'totals', 'locations', 'roots'];
  assert.deepEqual(Object.keys(fake.summary()), members);
  assert.deepEqual(members.filter((key) => !(key in state)), [], 'the summary lays over members the state has');
  assert.deepEqual(Object.keys(fake.summary().totals), Object.keys(state.totals));
  assert.deepEqual(Object.keys(fake.summary().locations[0]), Object.keys(state.locations[0]));
}

test('thousands of cards load page by page, fetch frames near the viewport only, and change in place', () => {
  const fake = new FakeLibrary(fakeCatalogue(COUNT), frames);
  return withPage({
    footage: { 'Coast/Harbour at dusk.mp4': { duration: 1, size: '160x90' } },
    async beforePage({ kestrin, footage }) {
      await scan(kestrin, footage, { full: true });
      await assertSameShapes(kestrin, fake);
    },
    routes: (page) => fake.install(page),
  }, async ({ page }) => {
    const lists = () => fake.requests.filter((request) => request.path === '/api/clips');
    const frameRequests = () => fake.requests.filter((request) => request.path.startsWith('/media/'));
    const cards = page.locator('#grid .card');
    await cards.nth(59).waitFor();
    await page.locator('#summary-total', { hasText: '2,400 clips' }).waitFor();
    await eventually(async () => assert.ok(await cards.first().locator('img.frame').evaluate((image) => image.complete && image.naturalWidth > 0)));
    const firstFrames = frameRequests().map((request) => request.path.split('/')[2]);
    const firstPage = fake.clips.slice(0, 60).map((clip) => clip.id);
    assert.ok(firstFrames.length > 0 && firstFrames.length < 60, `${firstFrames.length} frames for the first 60 cards`);
    assert.ok(firstFrames.every((id) => firstPage.includes(id)));
    await page.evaluate(() => document.querySelectorAll('#grid .card').forEach((card) => { card.kestrinMark = true; }));

    // The End key goes to the last card shown, which asks for the next page.
    await cards.first().focus();
    for (let shown = 60; shown < COUNT; shown += 60) {
      await page.keyboard.press('End');
      await cards.nth(Math.min(shown + 59, COUNT - 1)).waitFor();
    }
    await page.locator('#grid-status', { hasText: 'All 2,400 clips shown' }).waitFor();
    assert.deepEqual(lists().map((request) => request.params),
      Array.from({ length: COUNT / 60 }, (_, i) => ({ offline: 'hide', offset: String(i * 60), page_size: '60' })));
    assert.deepEqual(await shownIds(page), fake.clips.map((clip) => clip.id));
    assert.ok(await page.evaluate(() => [...document.querySelectorAll('#grid .card')].slice(0, 60).every((card) => card.kestrinMark)),
      'the first page\'s cards are the same elements');
    // Nothing is cached (no-store), so a card made again would fetch again.
    const fetched = frameRequests().map((request) => request.path);
    assert.equal(new Set(fetched).size, fetched.length, 'no frame is fetched twice');

    // One clip changes during a scan: the cards are fetched again in large
    // pages and only that one is touched.
    await page.evaluate(() => document.querySelectorAll('#grid .card, #grid .thumb').forEach((node) => { node.kestrinMark = true; }));
    const changed = fake.clips[1234];
    const before = lists().length;
    const framesBefore = frameRequests().length;
    changed.favourite = true;
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await page.locator(`#grid .card.is-favourite[data-id="${changed.id}"]`).waitFor();
    assert.deepEqual(lists().slice(before).map((request) => request.params),
      [0, 500, 1000, 1500, 2000].map((offset) => ({ offline: 'hide', offset: String(offset), page_size: String(Math.min(500, COUNT - offset)) })));
    assert.ok(await page.evaluate(() => [...document.querySelectorAll('#grid .card')].every((card) => card.kestrinMark)), 'every card is the same element');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#grid .thumb')].filter((thumb) => !thumb.kestrinMark)
      .map((thumb) => thumb.closest('.card').dataset.id)), [changed.id], 'only the changed card was filled again');
    assert.equal(await cards.count(), COUNT);
    assert.equal(await page.locator('#grid .card.is-favourite').count(), 1);
    assert.equal(frameRequests().length, framesBefore, 'no frame fetched again: the changed card is far from view');
    await page.locator('#facts', { hasText: '· 1 favourite' }).waitFor();
  });
});
