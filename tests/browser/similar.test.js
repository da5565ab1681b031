'use strict';
// More like this, against the real service and the stand-in's embeddings:
// from the details or the m key the grid lists the clips most like one, in
// the service's order and never the clip itself, under a bar that names it;
// the bar's button, Esc and the browser's Back return to the library with
// its query, order and place; a clip not described yet says so.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { withPage, screenshot, eventually, recordRequests } = require('./lib/session');
const { analysed, allClips, clipAt } = require('./lib/catalogue');
const { cardsInView, scrolledIds, gridLayout, framesInView } = require('./lib/grid');
const { VERSIONS } = require('./lib/versions');

// Narrow and short, so that the clips in large cards need scrolling.
const VIEWPORT = { width: 760, height: 480 };
// No hover previews: these tests click through cards, and on a slow machine a
// pointer passing over them starts previews the service then refuses while
// one is being made (409), which is not what these tests look at.
const CALM = 'reduce';

async function similarIds(kestrin, id) {
  const answer = await (await fetch(`${kestrin.url}/api/clips/${id}/similar?page_size=500`)).json();
  assert.equal(answer.mode, 'similar');
  return answer.clips.map((clip) => clip.id);
}

// A click whose pointer then leaves: resting on a card plays its preview,
// and the grid moves cards under a pointer left where the button was.
async function clickAndLeave(page, selector) {
  await page.locator(selector).click();
  await page.mouse.move(0, 0);
}

async function openDetails(page, id) {
  await clickAndLeave(page, `#grid .card[data-id="${id}"]`);
  await page.locator('#details[open]').waitFor();
}

// The library as the user left it: address, order box, summary and the
// first card in view (within a row, as the grid restores whole rows).
async function libraryState(page) {
  const inView = await cardsInView(page);
  return {
    address: new URL(page.url()).search,
    sort: await page.locator('#sort').inputValue(),
    summary: await page.locator('#summary-total').textContent(),
    first: inView[0].index,
  };
}

async function assertBackInLibrary(page, left, columns) {
  await page.locator('#similar-bar').waitFor({ state: 'hidden' });
  await page.locator('#summary-total', { hasText: left.summary }).waitFor();
  await eventually(async () => {
    const back = await libraryState(page);
    assert.deepEqual({ ...back, first: 0 }, { ...left, first: 0 });
    assert.ok(Math.abs(back.first - left.first) <= columns, `back at ${back.first}, left at ${left.first}`);
  });
  assert.ok(await page.locator('#sort').isEnabled(), 'the order can be chosen again');
  assert.equal(await page.title(), 'Kestrin');
}

test('More like this lists the other described clips in the service\'s order, and the way back restores the library', () => withPage(analysed({
  footage: VERSIONS, viewport: VIEWPORT, reducedMotion: CALM,
}), async ({ page, kestrin }) => {
  const clips = await allClips(kestrin);
  const described = clips.filter((clip) => clip.status === 'ready');
  assert.equal(described.length, 10, `statuses ${clips.map((clip) => clip.status)}`);

  // A library with an order chosen and scrolled down.
  await page.locator('input[name="density"][value="large"]').check({ force: true });
  await page.locator('#sort').selectOption({ label: 'Title A–Z' });
  await page.waitForFunction(() => window.location.search === '?sort=title&order=asc');
  await page.locator('#grid .card[data-index="0"]').waitFor();
  const { columns } = await gridLayout(page);
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  const left = await libraryState(page);
  assert.ok(left.first >= columns, `scrolled down to card ${left.first}`);
  const inView = await cardsInView(page);
  const chosen = clips.find((clip) => clip.id === inView.at(-1).id);
  const requests = recordRequests(page, `/api/clips/${chosen.id}/similar`);
  await openDetails(page, chosen.id);
  await clickAndLeave(page, '#details-similar');
  await page.locator('#details:not([open])').waitFor({ state: 'attached' });
  await page.locator('#similar-heading', { hasText: `More like “${chosen.title}”` }).waitFor();
  await page.locator('#summary-total', { hasText: '9 similar clips' }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'similar-back', 'the way back has the focus');
  assert.equal(await page.title(), `More like “${chosen.title}” — Kestrin`);
  assert.ok(await page.locator('#sort').isDisabled(), 'similar clips have their own order');
  assert.equal(new URL(page.url()).search, left.address, 'the address stays the library\'s');
  const expected = await similarIds(kestrin, chosen.id);
  assert.deepEqual(await scrolledIds(page), expected);
  assert.ok(!expected.includes(chosen.id), 'never the clip itself');
  assert.deepEqual(new Set(expected), new Set(described.filter((clip) => clip.id !== chosen.id).map((clip) => clip.id)),
    'every other described clip, and the clip never described is not among them');
  // Paged as the library is.
  assert.deepEqual(requests.map((request) => request.search), ['?offset=0&page_size=60']);
  await page.evaluate(() => window.scrollTo(0, 0));
  await framesInView(page);
  await screenshot(page, 'similar');

  // The bar's button leads back.
  await clickAndLeave(page, '#similar-back');
  await assertBackInLibrary(page, left, columns);
  assert.equal(await page.evaluate(() => document.activeElement?.closest('#grid') !== null), true, 'the focus is back in the grid');

  // m on a card, then m on a card of the similar clips (one step further),
  // and the button still leads to the library in one go.
  // (Focusing the card may scroll it fully into view: the place is taken
  // from there.)
  await page.locator(`#grid .card[data-id="${chosen.id}"]`).focus();
  const place = await libraryState(page);
  // A selection made in the library does not follow; and "every result" of
  // similar footage is nothing an export could be asked for.
  await page.keyboard.press('x');
  await page.locator('#selection-bar').waitFor();
  await page.keyboard.press('m');
  await page.locator('#similar-heading', { hasText: `More like “${chosen.title}”` }).waitFor();
  await page.locator('#selection-bar').waitFor({ state: 'hidden' });
  assert.ok(await page.locator('#select-all').isHidden());
  const next = clips.find((clip) => clip.id === expected[0]);
  await page.locator(`#grid .card[data-id="${next.id}"]`).focus();
  await page.keyboard.press('m');
  await page.locator('#similar-heading', { hasText: `More like “${next.title}”` }).waitFor();
  await page.locator('#summary-total', { hasText: '9 similar clips' }).waitFor();
  assert.deepEqual(await scrolledIds(page), await similarIds(kestrin, next.id));
  // Back in the browser steps back to the first list; Esc from there to the library.
  await page.goBack();
  await page.locator('#similar-heading', { hasText: `More like “${chosen.title}”` }).waitFor();
  await page.locator('#grid .card').first().waitFor();
  await page.keyboard.press('Escape');
  await assertBackInLibrary(page, place, columns);

  // Forward again, then the button: two steps at once.
  await page.goForward();
  await page.locator('#similar-heading', { hasText: `More like “${chosen.title}”` }).waitFor();
  await page.goForward();
  await page.locator('#similar-heading', { hasText: `More like “${next.title}”` }).waitFor();
  await clickAndLeave(page, '#similar-back');
  await assertBackInLibrary(page, place, columns);

  // A new search leaves similar footage for its own results.
  await page.locator(`#grid .card[data-id="${chosen.id}"]`).focus();
  await page.keyboard.press('m');
  await page.locator('#similar-bar').waitFor();
  await page.locator('#search').fill('dunes');
  await page.locator('#similar-bar').waitFor({ state: 'hidden' });
  await page.locator('#summary-total', { hasText: /match/ }).waitFor();
  assert.match(new URL(page.url()).search, /q=dunes/);
}));

test('a clip not described yet says so where similar clips would be, and leads back', () => withPage(analysed({
  footage: VERSIONS, viewport: VIEWPORT, reducedMotion: CALM,
  refusals: [['GET', /^\/api\/clips\/[0-9a-f]{20}\/similar$/, 400]],
}), async ({ page, kestrin }) => {
  const broken = await clipAt(kestrin, 'Studio/Broken take.mp4');
  assert.equal(broken.status, 'error');
  const refusal = await (await fetch(`${kestrin.url}/api/clips/${broken.id}/similar`)).json();
  assert.match(refusal.error, /has not been described yet/);
  await page.locator('#filter-status').selectOption('error');
  await page.locator(`#grid .card[data-id="${broken.id}"]`).waitFor();
  await openDetails(page, broken.id);
  await clickAndLeave(page, '#details-similar');
  await page.locator('#similar-heading', { hasText: `More like “${broken.title}”` }).waitFor();
  await page.locator('#empty-title', { hasText: 'Similar clips could not be listed' }).waitFor();
  assert.equal(await page.locator('#empty-text').textContent(), refusal.error);
  assert.ok(await page.locator('#empty-scan').isHidden());
  assert.equal(await page.locator('#grid .card').count(), 0);
  await clickAndLeave(page, '#similar-back');
  await page.locator(`#grid .card[data-id="${broken.id}"]`).waitFor();
  assert.equal(await page.locator('#filter-status').inputValue(), 'error', 'the filter is kept');
  assert.ok(await page.locator('#empty').isHidden());
}));
