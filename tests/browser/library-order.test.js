'use strict';
// Sorting, the technical filters and the card size, against the real service
// over a catalogue of a few thousand clips filled through the database
// (lib/large-library.js): every order and filter in the address, the grid
// in the service's order, and each card size at every window width.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { withPage, screenshot } = require('./lib/session');
const { allClips } = require('./lib/catalogue');
const { cardsInView, gridLayout, framesInView } = require('./lib/grid');
const { filledCatalogue, clipOf } = require('./lib/large-library');

const ROWS = 6000;

async function listTotal(kestrin, params) {
  const answer = await (await fetch(`${kestrin.url}/api/clips?${new URLSearchParams({ page_size: '1', ...params })}`)).json();
  return answer.total;
}

// The cards in view are the service's first clips for the same parameters.
async function assertServiceOrder(page, kestrin, params, label) {
  const inView = await cardsInView(page);
  assert.equal(inView[0].index, 0, label);
  const expected = (await allClips(kestrin, params)).slice(0, inView.length).map((clip) => clip.id);
  assert.deepEqual(inView.map((card) => card.id), expected, label);
}

test('sorting lists the library in the order chosen, kept in the address, and a search stays ranked', () => withPage({
  prepared: filledCatalogue(ROWS),
  record: { lists: '/api/clips' },
}, async ({ page, kestrin, recorded: { lists } }) => {
  await page.locator('#summary-total', { hasText: '6,000 clips' }).waitFor();
  const choices = await page.locator('#sort option').evaluateAll((options) => options.map((option) => [option.value, option.textContent]));
  assert.deepEqual(choices.map(([, label]) => label), ['Catalogue order', 'Newest first', 'Oldest first', 'Title A–Z', 'Title Z–A',
    'Longest first', 'Shortest first', 'Largest picture first', 'Smallest picture first', 'Largest file first', 'Smallest file first']);
  await assertServiceOrder(page, kestrin, {}, 'catalogue order');
  for (const [value, label] of choices.slice(1)) {
    const [sort, order] = value.split(':');
    await page.locator('#sort').selectOption(value);
    await page.waitForFunction((search) => window.location.search === search, `?sort=${sort}&order=${order}`);
    await page.locator('#grid .card[data-index="0"]').waitFor();
    await assertServiceOrder(page, kestrin, { sort, order }, label);
    assert.ok(lists.at(-1).search.includes(`sort=${sort}&order=${order}`), label);
  }
  // The longest clips first, as the durations of the filler's clips say.
  await page.locator('#sort').selectOption({ label: 'Longest first' });
  await page.locator('#grid .card[data-index="0"]').waitFor();
  await assertServiceOrder(page, kestrin, { sort: 'duration', order: 'desc' }, 'longest first again');
  const first = (await cardsInView(page))[0];
  const longest = Math.max(...Array.from({ length: ROWS }, (_, n) => clipOf(n, ROWS)).filter((clip) => clip.status !== 'pending').map((clip) => clip.duration));
  assert.equal(clipOf(parseInt(first.id, 16), ROWS).duration, longest);
  await framesInView(page);
  await screenshot(page, 'library-sorted');

  // A reload keeps the order.
  await page.reload();
  await page.locator('body[data-ready="true"]').waitFor();
  assert.equal(await page.locator('#sort option:checked').textContent(), 'Longest first');
  await assertServiceOrder(page, kestrin, { sort: 'duration', order: 'desc' }, 'after a reload');

  // A search is ranked by the service: the order waits, in the address, for
  // the search to be cleared.
  const before = lists.length;
  await page.locator('#search').fill('harbour');
  await page.waitForFunction(() => window.location.search === '?q=harbour&sort=duration&order=desc');
  await page.locator('#summary-total', { hasText: 'matches' }).waitFor();
  assert.ok(await page.locator('#sort').isDisabled());
  assert.equal(await page.locator('#sort').getAttribute('title'), 'Search results are ranked by how well they match.');
  const searched = lists.slice(before).filter((request) => request.search.includes('q=harbour'));
  assert.ok(searched.length > 0 && searched.every((request) => !request.search.includes('sort=')), 'a search is sent without an order');
  await assertServiceOrder(page, kestrin, { q: 'harbour' }, 'the search in the service\'s ranking');
  await page.locator('#search').fill('');
  await page.waitForFunction(() => window.location.search === '?sort=duration&order=desc');
  assert.ok(await page.locator('#sort').isEnabled());
  await page.locator('#grid .card[data-index="0"]').waitFor();
  await assertServiceOrder(page, kestrin, { sort: 'duration', order: 'desc' }, 'the order back once the search is cleared');
}));

test('the technical filters narrow the library with the other filters and a search, and live in the address', () => withPage({
  prepared: filledCatalogue(ROWS),
}, async ({ page, kestrin }) => {
  await page.locator('#summary-total', { hasText: '6,000 clips' }).waitFor();
  const codecs = (await (await fetch(`${kestrin.url}/api/codecs`)).json()).codecs;
  await page.locator('#filter-codec option', { hasText: 'prores' }).waitFor({ state: 'attached' });
  assert.deepEqual(await page.locator('#filter-codec option').allTextContents(),
    ['Any codec', ...codecs.map(({ codec, count }) => `${codec} (${count.toLocaleString('en')})`)]);

  // Each filter, then all of them with a location and a search: the page
  // shows the service's total and asks it with the same parameters.
  const cases = [
    { set: { codec: 'hevc' }, params: { codec: 'hevc' } },
    { set: { orientation: 'Portrait' }, params: { codec: 'hevc', orientation: 'portrait' } },
    { set: { pictureSize: 'UHD and above, 3840+' }, params: { codec: 'hevc', picture_size: 'uhd' }, unset: ['orientation'] },
    { set: { duration: '30 s to 2 min' }, params: { codec: 'hevc', picture_size: 'uhd', min_duration: '30', max_duration: '120' } },
    { set: { location: 'Coast' }, params: { location: 'Coast', codec: 'hevc', picture_size: 'uhd', min_duration: '30', max_duration: '120' } },
  ];
  const selects = { codec: '#filter-codec', orientation: '#filter-orientation', pictureSize: '#filter-picture-size', duration: '#filter-duration', location: '#filter-location' };
  for (const { set, params, unset = [] } of cases) {
    for (const name of unset) await page.locator(selects[name]).selectOption('');
    // Locations and codecs by value, the page's own choices by their words.
    for (const [name, choice] of Object.entries(set)) {
      await page.locator(selects[name]).selectOption(['location', 'codec'].includes(name) ? choice : { label: choice });
    }
    const search = `?${new URLSearchParams(params)}`;
    await page.waitForFunction((expected) => window.location.search === expected, search);
    const total = await listTotal(kestrin, params);
    assert.ok(total > 0, search);
    await page.locator('#summary-total', { hasText: `${total.toLocaleString('en')} clip` }).waitFor();
    await assertServiceOrder(page, kestrin, params, search);
  }
  // The filler's clips tell what the filters keep, and that a combination
  // no clip has leaves nothing (its prores clips are never portrait).
  const kept = (test) => Array.from({ length: ROWS }, (_, n) => clipOf(n, ROWS)).filter((clip) => clip.status !== 'pending' && test(clip)).length;
  assert.equal(await listTotal(kestrin, { codec: 'hevc', orientation: 'portrait' }), kept((clip) => clip.codec === 'hevc' && clip.height > clip.width));
  assert.equal(await listTotal(kestrin, { codec: 'prores', orientation: 'portrait' }), 0);
  assert.equal(await listTotal(kestrin, { orientation: 'square', picture_size: 'sd' }), kept((clip) => clip.width === clip.height && clip.width < 1280));
  await framesInView(page);
  await screenshot(page, 'library-filtered');

  // With a search too.
  await page.locator('#search').fill('footage');
  const searchParams = { q: 'footage', location: 'Coast', codec: 'hevc', picture_size: 'uhd', min_duration: '30', max_duration: '120' };
  await page.waitForFunction((expected) => window.location.search === expected, `?${new URLSearchParams(searchParams)}`);
  const matches = await listTotal(kestrin, searchParams);
  await page.locator('#summary-total', { hasText: matches === 1 ? '1 match' : `${matches.toLocaleString('en')} matches` }).waitFor();

  // A reload shows the same filters; Clear filters lets go of all of them
  // and keeps the search.
  await page.reload();
  await page.locator('body[data-ready="true"]').waitFor();
  const chosen = (selector) => page.locator(`${selector} option:checked`).textContent();
  assert.equal(await chosen('#filter-codec'), `hevc (${codecs.find(({ codec }) => codec === 'hevc').count.toLocaleString('en')})`);
  assert.equal(await chosen('#filter-picture-size'), 'UHD and above, 3840+');
  assert.equal(await chosen('#filter-duration'), '30 s to 2 min');
  assert.match(await chosen('#filter-location'), /^Coast \(/);
  await page.locator('#clear-filters').click();
  await page.waitForFunction(() => window.location.search === '?q=footage');
  assert.equal(await page.locator('#filter-duration option:checked').textContent(), 'Any length');

  // A range typed into the address that the choices do not have is shown
  // as it is.
  await page.goto(`${kestrin.url}/?min_duration=12&max_duration=40`);
  await page.locator('body[data-ready="true"]').waitFor();
  assert.equal(await page.locator('#filter-duration option:checked').textContent(), '12 to 40 s');
  const ranged = await listTotal(kestrin, { min_duration: '12', max_duration: '40' });
  await page.locator('#summary-total', { hasText: `${ranged.toLocaleString('en')} clips` }).waitFor();
}));

test('the card size follows every window width, is remembered, and a card\'s status shows at a glance', () => withPage({
  prepared: filledCatalogue(ROWS),
  viewport: { width: 1440, height: 900 },
}, async ({ page }) => {
  await page.locator('#summary-total', { hasText: '6,000 clips' }).waitFor();
  const sizes = ['small', 'medium', 'large'];
  const choose = async (size) => {
    await page.locator('.density label').filter({ has: page.locator(`input[value="${size}"]`) }).click();
    await page.waitForFunction((wanted) => document.documentElement.dataset.density === wanted, size);
    await cardsInView(page);
  };
  for (const width of [700, 1440, 2560]) {
    await page.setViewportSize({ width, height: 900 });
    const columns = [];
    for (const size of sizes) {
      await choose(size);
      const layout = await gridLayout(page);
      assert.ok(Math.abs(layout.pitch - (layout.cardHeight + layout.rowGap)) < 0.5, `${size} cards at ${width} px do not overlap`);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), `nothing runs off the side at ${width} px`);
      columns.push(layout.columns);
      if (width === 1440) {
        await framesInView(page);
        await screenshot(page, `library-density-${size}`);
      }
    }
    assert.ok(columns[0] > columns[1] && columns[1] > columns[2] && columns[2] >= 1, `columns at ${width} px: ${columns}`);
  }

  // Another size, or another window width, keeps the place: the first card
  // shown whole stays in the first whole row. (The size is changed where the
  // page is, as the keyboard does from the control: a click would scroll up
  // to it.)
  await page.setViewportSize({ width: 1440, height: 900 });
  await choose('medium');
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
  // The first card shown whole below the top bar.
  const firstWhole = async () => {
    await cardsInView(page);
    return page.evaluate(() => {
      const below = document.querySelector('.topbar').getBoundingClientRect().bottom;
      const whole = [...document.querySelectorAll('#grid .card')].filter((card) => card.getBoundingClientRect().top >= below - 1);
      return Math.min(...whole.map((card) => Number(card.dataset.index)));
    });
  };
  let place = await firstWhole();
  for (const [size, width] of [['large', 1440], ['small', 1440], ['small', 1000], ['medium', 1000]]) {
    await page.setViewportSize({ width, height: 900 });
    await page.evaluate((wanted) => {
      const radio = document.querySelector(`input[name="density"][value="${wanted}"]`);
      if (radio.checked) return;
      radio.checked = true;
      radio.dispatchEvent(new Event('change', { bubbles: true }));
    }, size);
    await page.waitForFunction((wanted) => document.documentElement.dataset.density === wanted, size);
    const { columns } = await gridLayout(page);
    const first = await firstWhole();
    assert.ok(place >= first && place < first + columns, `${size} at ${width} px: card ${place} is in the first whole row, from ${first}`);
    place = first;
  }

  // Remembered over a reload.
  await choose('small');
  await page.reload();
  await page.locator('body[data-ready="true"]').waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.density), 'small');
  assert.ok(await page.locator('input[name="density"][value="small"]').isChecked());

  // In the small size the marks drop their words but keep their shapes, and
  // a failed or pending card's frame has an outline of its own.
  await cardsInView(page);
  const marks = await page.evaluate(() => Object.fromEntries(['error', 'pending', 'ready'].map((status) => {
    const card = document.querySelector(`#grid .card[data-status="${status}"]`);
    const thumb = getComputedStyle(card.querySelector('.thumb'));
    const badge = card.querySelector('.badge');
    return [status, {
      icon: Boolean(badge?.querySelector('svg')),
      words: badge ? getComputedStyle(badge.querySelector('.badge-text')).display !== 'none' : false,
      edge: `${thumb.outlineStyle} ${thumb.boxShadow}`,
    }];
  })));
  const { error, pending, ready } = marks;
  assert.deepEqual([error.icon, error.words, pending.icon, pending.words, ready.icon], [true, false, true, false, false]);
  assert.equal(new Set([error.edge, pending.edge, ready.edge]).size, 3, `frame edges ${JSON.stringify(marks)}`);
}));
