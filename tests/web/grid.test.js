'use strict';
// The windowed grid's arithmetic: the cards a window holds, the grid's
// height and its scale for huge lists, the keys that move across it, and
// the pages of clips it keeps.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const page = require('../../web/app.js');

const VIEW = { columns: 6, pitch: 200, viewport: 900, overscan: 3, maxCards: 240 };

test('a window holds the rows in view and a few on either side, whatever the list\'s length', () => {
  const top = page.gridWindow({ ...VIEW, total: 100_000, viewTop: 0 });
  assert.deepEqual([top.first, top.end, top.shift], [0, (5 + 3) * 6, 0]);
  assert.deepEqual(top.visible, { first: 0, end: 30 });
  const middle = page.gridWindow({ ...VIEW, total: 100_000, viewTop: 50_000 * 200 / 6 });
  assert.equal(middle.visible.first % 6, 0);
  assert.equal(middle.end - middle.first, (5 + 6) * 6);
  assert.ok(middle.first <= middle.visible.first && middle.end >= middle.visible.end);
  const end = page.gridWindow({ ...VIEW, total: 100_000, viewTop: Math.ceil(100_000 / 6) * 200 - 900 });
  assert.equal(end.end, 100_000);
  // A grid that starts below the top of the window.
  assert.deepEqual([page.gridWindow({ ...VIEW, total: 100, viewTop: -300 }).first, page.gridWindow({ ...VIEW, total: 100, viewTop: -300 }).end], [0, 36]);
  assert.deepEqual([page.gridWindow({ ...VIEW, total: 5, viewTop: 0 }).first, page.gridWindow({ ...VIEW, total: 5, viewTop: 0 }).end], [0, 5]);
  assert.deepEqual([page.gridWindow({ ...VIEW, total: 0, viewTop: 0 }).first, page.gridWindow({ ...VIEW, total: 0, viewTop: 0 }).end], [0, 0]);
});

test('a window never holds more cards than allowed: the rows in view come first', () => {
  for (const [columns, pitch, viewport] of [[20, 90, 2000], [1, 300, 900], [12, 40, 1200]]) {
    const window = page.gridWindow({ total: 100_000, columns, pitch, viewport, overscan: 10, maxCards: 240, viewTop: 1_000_000 });
    assert.ok(window.end - window.first <= Math.max(240, window.visible.end - window.visible.first), `${columns} columns`);
    assert.ok(window.first <= window.visible.first && window.end >= window.visible.end);
  }
});

test('a list too tall to lay out is scrolled through at a scale that still reaches its end', () => {
  const small = page.gridGeometry({ total: 6000, columns: 6, pitch: 200, viewport: 900 });
  assert.deepEqual([small.height, small.scale, small.contentAt(1234), small.viewTopFor(1234)], [200_000, 1, 1234, 1234]);
  const huge = page.gridGeometry({ total: 1_000_000, columns: 1, pitch: 300, viewport: 900 });
  assert.equal(huge.natural, 300_000_000);
  assert.ok(huge.height <= 16_000_000);
  assert.ok(huge.scale > 1);
  assert.equal(huge.contentAt(0), 0);
  assert.equal(huge.contentAt(-50), -50, 'above the grid nothing is scaled');
  assert.equal(huge.contentAt(huge.height - 900), huge.natural - 900, 'the end of the scroll bar is the end of the list');
  assert.ok(Math.abs(huge.viewTopFor(huge.contentAt(123_456)) - 123_456) < 1e-6);
  const last = page.gridWindow({ total: 1_000_000, columns: 1, pitch: 300, viewport: 900, overscan: 2, maxCards: 240, viewTop: huge.height - 900 });
  assert.equal(last.end, 1_000_000);
  assert.ok(last.height <= 16_000_000);
});

test('keys move across the grid by cards, rows and pages, and stop at its ends', () => {
  const move = (key, index) => page.cardAfterKey(key, index, 100, 6, 4);
  assert.deepEqual(['ArrowRight', 'ArrowLeft', 'ArrowDown', 'ArrowUp'].map((key) => move(key, 10)), [11, 9, 16, 4]);
  assert.deepEqual([move('ArrowLeft', 0), move('ArrowRight', 99), move('ArrowUp', 3), move('ArrowDown', 97)], [0, 99, 3, 97]);
  assert.deepEqual([move('Home', 50), move('End', 5), move('PageDown', 10), move('PageUp', 10), move('PageDown', 90)], [0, 99, 34, 0, 99]);
  assert.equal(move('a', 10), null);
});

test('the pages of a window, and a cache that forgets the least recently used', () => {
  assert.deepEqual(page.pagesOf(0, 48, 60), [0]);
  assert.deepEqual(page.pagesOf(50, 130, 60), [0, 1, 2]);
  assert.deepEqual(page.pagesOf(120, 120, 60), []);
  const cache = page.createPageCache(2, 3);
  for (const number of [0, 1, 2]) cache.put(number, [{ id: `a${number}` }, { id: `b${number}` }]);
  assert.equal(cache.clip(3).id, 'b1');
  assert.equal(cache.clip(6), undefined);
  cache.touch([0]);
  cache.put(3, [{ id: 'a3' }]);
  assert.deepEqual(cache.pages(), [2, 0, 3], 'page 1 was the least recently used');
  cache.replace({ id: 'a0', favourite: true });
  assert.deepEqual(cache.find('a0'), { id: 'a0', favourite: true });
  assert.equal(cache.find('b1'), undefined);
  cache.drop(2);
  assert.deepEqual(cache.pages(), [0, 3]);
});
