'use strict';
// A library of 100,000 clips, filled through the database and served by the
// real service (lib/large-library.js): the windowed grid keeps a small,
// steady document whatever the library's size, reads only the pages in view
// (End and a drag of the scroll bar go anywhere without reading what lies
// between), fetches frames only for cards in view, patches a change into its
// one card and keeps its place over the details, Back and a reload. The
// figures of bench/README.md are written beside the screenshots; the test
// asserts what the page does, not how fast.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { withPage, screenshot, eventually } = require('./lib/session');
const { cardsInView, gridLayout, framesInView } = require('./lib/grid');
const { filledCatalogue, clipOf, clipId, writeFigures } = require('./lib/large-library');

const ROWS = 100_000;
const PAGE_SIZE = 60;

// The page's own counts of itself: nodes and JavaScript heap, from the
// browser's performance metrics after a collection.
async function pageMetrics(page, cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const metric = (name) => metrics.find((entry) => entry.name === name)?.value;
  return {
    // In the document, and alive in the page (cards put aside included).
    documentNodes: await page.evaluate(() => {
      const walker = document.createTreeWalker(document, NodeFilter.SHOW_ALL);
      let count = 0;
      while (walker.nextNode()) count += 1;
      return count;
    }),
    liveNodes: metric('Nodes'),
    heapMb: Math.round((metric('JSHeapUsedSize') / 1e6) * 10) / 10,
    cards: await page.locator('#grid > li').count(),
  };
}

// Every card in the document lies within a few viewports of the one in view.
async function assertCardsNearView(page) {
  const far = await page.evaluate(() => {
    const reach = window.innerHeight * 3;
    return [...document.querySelectorAll('#grid > li:not(.probe)')].filter((card) => {
      if (card === document.activeElement) return false;
      const box = card.getBoundingClientRect();
      return box.bottom < -reach || box.top > window.innerHeight + reach;
    }).length;
  });
  assert.equal(far, 0, 'cards far from the viewport are not in the document');
}

const offsetsOf = (requests) => requests.map((request) => Number(new URLSearchParams(request.search).get('offset')));
const frameIds = (requests) => requests.map((request) => request.path.split('/')[2]);

test('100,000 clips: a steady document, pages read for the part in view, frames for the cards in view, the place kept', () => withPage({
  prepared: filledCatalogue(ROWS),
  viewport: { width: 1440, height: 900 },
  record: { lists: '/api/clips', media: '/media/' },
}, async ({ page, kestrin, recorded: { lists, media } }) => {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const figures = { clips: ROWS, viewport: '1440x900' };

  await page.locator('#summary-total', { hasText: '100,000 clips' }).waitFor();
  let inView = await cardsInView(page);
  assert.deepEqual(inView.map((card) => card.id), inView.map((card) => clipId(card.index)), 'cards in the catalogue\'s order');
  const layout = await gridLayout(page);
  assert.ok(Math.abs(layout.pitch - (layout.cardHeight + layout.rowGap)) < 0.5, 'rows follow each other without overlap');
  assert.ok(Math.abs(layout.height - Math.ceil(ROWS / layout.columns) * layout.pitch) <= 1,
    'the grid is as tall as every clip of the list, so the scroll bar tells where one is in it');
  // The frames of the cards in view, once the page has settled.
  await eventually(() => assert.deepEqual(new Set(frameIds(media)), new Set(inView.filter((card) => clipOf(card.index, ROWS).status === 'ready').map((card) => card.id))));
  await assertCardsNearView(page);
  figures.top = await pageMetrics(page, cdp);
  figures.top.framesFetched = media.length;
  await framesInView(page);
  await screenshot(page, 'library-large');
  const pagesAtTop = new Set(offsetsOf(lists));
  assert.ok([...pagesAtTop].every((offset) => offset < 4 * PAGE_SIZE), `only the first pages are read: ${[...pagesAtTop]}`);

  // End: the last card, from the last page alone.
  await page.locator('#grid .card').first().focus();
  await page.evaluate(() => {
    window.endPressedAt = null;
    window.lastShownAt = null;
    document.addEventListener('keydown', (event) => {
      if (event.key === 'End') window.endPressedAt = performance.now();
    }, { capture: true, once: true });
    const watch = () => {
      const last = document.querySelector(`#grid .card[data-index="${99_999}"]`);
      if (last && window.endPressedAt !== null) {
        const box = last.getBoundingClientRect();
        if (box.top < window.innerHeight && box.bottom > 0) {
          window.lastShownAt = performance.now();
          return;
        }
      }
      requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  });
  const listsBeforeEnd = lists.length;
  const framesBeforeEnd = media.length;
  await page.keyboard.press('End');
  await page.waitForFunction(() => window.lastShownAt !== null);
  figures.endToLastCardMs = Math.round(await page.evaluate(() => window.lastShownAt - window.endPressedAt));
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), clipId(ROWS - 1), 'the last card has the focus');
  inView = await cardsInView(page);
  const lastPage = Math.floor((ROWS - 1) / PAGE_SIZE) * PAGE_SIZE;
  assert.ok(offsetsOf(lists.slice(listsBeforeEnd)).every((offset) => offset >= lastPage - 4 * PAGE_SIZE),
    `End reads the pages at the end, nothing between: ${offsetsOf(lists.slice(listsBeforeEnd))}`);
  await eventually(() => assert.ok(frameIds(media.slice(framesBeforeEnd)).length > 0));
  assert.deepEqual(frameIds(media.slice(framesBeforeEnd)).filter((id) => !inView.some((card) => card.id === id)), [],
    'frames are fetched for the cards in view only');
  await assertCardsNearView(page);
  figures.end = await pageMetrics(page, cdp);

  // Page Up moves by the rows in view.
  const before = Number(await page.evaluate(() => document.activeElement.dataset.index));
  await page.keyboard.press('PageUp');
  await page.waitForFunction((index) => Number(document.activeElement.dataset.index) < index, before);
  const rowsMoved = (before - Number(await page.evaluate(() => document.activeElement.dataset.index))) / layout.columns;
  assert.ok(Number.isInteger(rowsMoved) && rowsMoved >= 2, `Page Up moved ${rowsMoved} rows`);

  // A drag of the scroll bar to the middle reads the pages there alone, and
  // fetches the frames of the cards where it stops.
  const listsBeforeDrag = lists.length;
  const framesBeforeDrag = media.length;
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
  inView = await cardsInView(page);
  const middle = inView[0].index;
  assert.ok(Math.abs(middle - ROWS / 2) < ROWS / 50, `the middle of the scroll bar shows the middle of the list (${middle})`);
  assert.deepEqual(inView.map((card) => card.id), inView.map((card) => clipId(card.index)));
  assert.ok(offsetsOf(lists.slice(listsBeforeDrag)).every((offset) => Math.abs(offset - middle) < 6 * PAGE_SIZE),
    `only the pages at the middle are read: ${offsetsOf(lists.slice(listsBeforeDrag))}`);
  await eventually(() => assert.ok(media.length > framesBeforeDrag));
  assert.deepEqual(frameIds(media.slice(framesBeforeDrag)).filter((id) => !inView.some((card) => card.id === id)), []);
  figures.middle = await pageMetrics(page, cdp);
  figures.framesFetched = media.length;
  figures.listRequests = lists.length;
  assert.equal(new Set(media.map((request) => request.path)).size, media.length, 'no frame is fetched twice');

  // A change during a scan (here a favourite marked through the service) is
  // patched into its one card.
  const target = inView[Math.floor(inView.length / 2)]; // well inside the viewport
  await page.evaluate(() => document.querySelectorAll('#grid .card, #grid .card .thumb').forEach((node) => { node.kestrinMark = true; }));
  assert.equal((await kestrin.post(`/api/clips/${target.id}/favourite`, { value: true })).status, 200);
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await page.locator(`#grid .card.is-favourite[data-id="${target.id}"]`).waitFor();
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#grid .card .thumb')].filter((thumb) => !thumb.kestrinMark)
    .map((thumb) => thumb.closest('.card').dataset.id)), [target.id], 'only the changed card was filled again');

  // The place survives the details, opened and closed.
  const scrolled = await page.evaluate(() => window.scrollY);
  await page.locator(`#grid .card[data-id="${target.id}"]`).click();
  await page.locator('#details[open]').waitFor();
  assert.equal(await page.evaluate(() => window.scrollY), scrolled, 'opening leaves the place');
  await page.keyboard.press('Escape');
  await page.locator('#details:not([open])').waitFor({ state: 'attached' });
  assert.equal(await page.evaluate(() => window.scrollY), scrolled);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), target.id, 'the card opened has the focus again');

  // And Back: another order shows from its start; Back returns to this place.
  await page.locator('#sort').selectOption({ label: 'Title A–Z' });
  await page.waitForFunction(() => window.location.search === '?sort=title&order=asc');
  await page.locator('#grid .card[data-index="0"]').waitFor();
  assert.equal((await cardsInView(page))[0].index, 0);
  await framesInView(page);
  await screenshot(page, 'library-large-sorted');
  await page.goBack();
  await page.waitForFunction(() => window.location.search === '');
  await eventually(async () => {
    const back = await cardsInView(page);
    assert.ok(Math.abs(back[0].index - inView[0].index) <= layout.columns, `back at ${back[0].index}, left at ${inView[0].index}`);
  });
  assert.equal(await page.locator('#sort').inputValue(), '');
  // A reload too.
  await page.reload();
  await page.locator('body[data-ready="true"]').waitFor();
  await eventually(async () => {
    const back = await cardsInView(page);
    assert.ok(Math.abs(back[0].index - inView[0].index) <= layout.columns, `after a reload at ${back[0].index}, left at ${inView[0].index}`);
  });

  figures.file = writeFigures('large-library', figures);
  process.stdout.write(`# ${JSON.stringify(figures)}\n`);
}));
