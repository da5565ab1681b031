'use strict';
// The library grid as the page shows it.

// The clip ids of the cards shown, in their order.
function shownIds(page) {
  return page.locator('#grid .card').evaluateAll((cards) => cards.map((card) => card.dataset.id));
}

module.exports = { shownIds };
