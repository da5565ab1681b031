'use strict';
// The library grid as the page shows it. The grid is windowed: only the
// cards near the viewport are in the document, each with its place in the
// list in data-index; a clip whose page is on its way stands as a slot.

// The clip ids of the cards in the document, in their order.
function shownIds(page) {
  return page.locator('#grid .card').evaluateAll((cards) => cards.map((card) => card.dataset.id));
}

// Waits until every place of the grid in the viewport shows its card, and
// returns them as { index, id }. The grid must be in view.
async function cardsInView(page) {
  // The page draws the grid in an animation frame after a scroll: until two
  // frames have passed, the cards in view may still be those of before it.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await page.waitForFunction(() => {
    const inView = (node) => {
      const box = node.getBoundingClientRect();
      return box.bottom > 0 && box.top < window.innerHeight;
    };
    // Right after a scroll the cards may not be drawn yet: some card is in
    // view, and no slot.
    return [...document.querySelectorAll('#grid .card')].some(inView)
      && ![...document.querySelectorAll('#grid .card-slot:not(.probe)')].some(inView);
  });
  return page.evaluate(() => [...document.querySelectorAll('#grid .card')]
    .filter((card) => {
      const box = card.getBoundingClientRect();
      return box.bottom > 0 && box.top < window.innerHeight;
    })
    .map((card) => ({ index: Number(card.dataset.index), id: card.dataset.id })));
}

// The ids of the whole list, read by scrolling through the grid a
// viewport at a time, in the list's order.
async function scrolledIds(page) {
  const ids = new Map();
  await page.evaluate(() => window.scrollTo(0, 0));
  for (;;) {
    for (const { index, id } of await cardsInView(page)) ids.set(index, id);
    const moved = await page.evaluate(() => {
      const before = window.scrollY;
      window.scrollBy(0, window.innerHeight * 0.8);
      return window.scrollY !== before;
    });
    if (!moved) break;
  }
  return [...ids.entries()].sort(([a], [b]) => a - b).map(([, id]) => id);
}

// The grid's layout as drawn: its columns, the step from one row of cards
// to the next, a card's height and the row gap, and the grid's height.
function gridLayout(page) {
  return page.evaluate(() => {
    const grid = document.getElementById('grid');
    const style = getComputedStyle(grid);
    const columns = style.gridTemplateColumns.split(' ').length;
    const first = grid.querySelector('[data-index="0"]').getBoundingClientRect();
    const below = grid.querySelector(`[data-index="${columns}"]`)?.getBoundingClientRect();
    return {
      columns,
      cardHeight: first.height,
      rowGap: parseFloat(style.rowGap),
      pitch: below ? below.top - first.top : null,
      height: grid.getBoundingClientRect().height,
      width: grid.getBoundingClientRect().width,
      cards: grid.querySelectorAll('.card').length,
    };
  });
}

// Waits until the cards in view show their frames (for a screenshot).
async function framesInView(page) {
  await cardsInView(page);
  await page.waitForFunction(() => [...document.querySelectorAll('#grid .card .thumb')].every((thumb) => {
    const box = thumb.getBoundingClientRect();
    if (box.bottom <= 0 || box.top >= window.innerHeight) return true;
    const image = thumb.querySelector('img.frame');
    return !image || (image.complete && image.naturalWidth > 0);
  }));
}

module.exports = { shownIds, cardsInView, scrolledIds, gridLayout, framesInView };
