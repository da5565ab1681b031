'use strict';
// What the page shows of similar footage and of the versions of one shot:
// the history entry of a list of similar clips, the bar's words, bit rates,
// each version's facts, the keeper first, and a refused reveal or open.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const page = require('../../web/app.js');

const ID = 'a1b2c3d4e5f60718293a';
const OTHER = '0f1e2d3c4b5a69788796';

test('a history entry of similar footage is read back only when it names a clip', () => {
  const cases = [
    [{ similar: { id: ID, title: 'Dunes', depth: 2 } }, { id: ID, title: 'Dunes', depth: 2 }],
    [{ similar: { id: ID, title: '' } }, { id: ID, title: '', depth: 1 }], // an old entry without a depth
    [{ similar: { id: ID, title: 'Dunes', depth: 0 } }, { id: ID, title: 'Dunes', depth: 1 }],
    [{ similar: { id: ID, title: 'Dunes', depth: 1.5 } }, { id: ID, title: 'Dunes', depth: 1 }],
    [{ similar: { id: ID.toUpperCase(), title: 'Dunes' } }, null],
    [{ similar: { id: `${ID}0`, title: 'Dunes' } }, null],
    [{ similar: { id: ID } }, null],
    [{ grid: { key: 'x', index: 3 } }, null], // the library's own entry
    [null, null],
    [undefined, null],
  ];
  for (const [entry, expected] of cases) assert.deepEqual(page.similarOf(entry), expected, JSON.stringify(entry));
});

test('similar footage asked for from similar footage is one step further from the library', () => {
  const first = page.similarFrom(null, { id: ID, title: 'Dunes' });
  assert.deepEqual(first, { id: ID, title: 'Dunes', depth: 1 });
  const second = page.similarFrom(first, { id: OTHER, title: 'Bars' });
  assert.deepEqual(second, { id: OTHER, title: 'Bars', depth: 2 });
  assert.ok(page.sameSimilar(first, { ...first }));
  assert.ok(page.sameSimilar(null, null));
  for (const other of [second, { ...first, depth: 2 }, { ...first, title: 'Dune' }, null]) {
    assert.ok(!page.sameSimilar(first, other), JSON.stringify(other));
  }
  assert.equal(page.similarHeading(first), 'More like “Dunes”');
});

test('bit rates come from the file size and duration, in decimal units', () => {
  const cases = [
    [{ size: 1_000_000, metadata: { duration: 8 } }, 1_000_000, '1.0 Mbit/s'],
    [{ size: 125, metadata: { duration: 1 } }, 1000, '1.0 kbit/s'],
    [{ size: 100, metadata: { duration: 1 } }, 800, '800 bit/s'],
    [{ size: 12_450_000, metadata: { duration: 10 } }, 9_960_000, '10 Mbit/s'], // rounds up to the next width
    [{ size: 12_437_500, metadata: { duration: 10 } }, 9_950_000, '10 Mbit/s'],
    [{ size: 12_375_000, metadata: { duration: 10 } }, 9_900_000, '9.9 Mbit/s'],
    [{ size: 30_000_000, metadata: { duration: 2 } }, 120_000_000, '120 Mbit/s'],
    [{ size: 5e12, metadata: { duration: 1 } }, 4e13, '40000 Gbit/s'], // no unit past gigabits
    [{ size: 1000, metadata: {} }, 0, ''],
    [{ size: 1000, metadata: { duration: 0 } }, 0, ''],
    [{ size: 0, metadata: { duration: 3 } }, 0, ''],
    [{ metadata: { duration: 3 } }, 0, ''],
    [{}, 0, ''],
  ];
  for (const [clip, rate, text] of cases) {
    assert.equal(page.bitRate(clip), rate, JSON.stringify(clip));
    assert.equal(page.formatBitRate(page.bitRate(clip)), text, JSON.stringify(clip));
  }
  for (const odd of [Number.NaN, -5, Infinity, 'x', undefined]) assert.equal(page.formatBitRate(odd), '', String(odd));
});

test('each version shows its picture, codec, duration, bit rate and file size', () => {
  const clip = { size: 2_500_000, metadata: { width: 960, height: 540, codec: 'h264', duration: 5 } };
  assert.deepEqual(page.versionFacts(clip), [
    ['Picture', '960×540'],
    ['Codec', 'h264'],
    ['Duration', '0:05'],
    ['Bit rate', '4.0 Mbit/s'],
    ['File size', '2.5 MB'],
  ]);
  // A version not probed yet shows what is known and leaves the rest empty.
  assert.deepEqual(page.versionFacts({ size: 0 }), [['Picture', ''], ['Codec', ''], ['Duration', ''], ['Bit rate', ''], ['File size', '']]);
});

test('a group lists its suggested keeper first, the others in the service\'s order', () => {
  const a = { id: 'a' };
  const b = { id: 'b' };
  const c = { id: 'c' };
  const order = (group) => page.groupVersions(group).map(({ clip, keeper }) => `${clip.id}${keeper ? '*' : ''}`);
  const cases = [
    [{ clips: [a, b, c], keeper: 'b' }, ['b*', 'a', 'c']],
    [{ clips: [a, b, c], keeper: 'a' }, ['a*', 'b', 'c']],
    [{ clips: [a, b, c], keeper: 'c' }, ['c*', 'a', 'b']],
    [{ clips: [a, b], keeper: 'z' }, ['a', 'b']], // a keeper that is not listed marks none
    [{ keeper: 'a' }, []],
  ];
  for (const [group, expected] of cases) assert.deepEqual(order(group), expected, JSON.stringify(group));
});

test('the duplicates say how many shots come in more than one version, or that none do', () => {
  const group = (n) => ({ clips: Array.from({ length: n }, (_, i) => ({ id: String(i) })), keeper: '0' });
  const cases = [
    [{ groups: [group(5), group(2)], total: 2 }, '', '2 shots in more than one version: 7 versions in all'],
    [{ groups: [group(2)], total: 1 }, 'Web', '1 shot in Web in more than one version: 2 versions in all'],
    [{ groups: [], total: 0 }, '', 'No duplicates found'],
    [{ groups: [], total: 0 }, 'Web', 'No duplicates found in Web'],
    [{}, '', 'No duplicates found'],
  ];
  for (const [answer, location, text] of cases) assert.equal(page.duplicatesSummary(answer, location), text, JSON.stringify([answer, location]));
});

test('a refused reveal or open offers the path, unless the file is gone', () => {
  assert.deepEqual(page.fileActionFailure('Kestrin runs without a desktop session here'), {
    text: 'Kestrin runs without a desktop session here. Copy its path to reach it yourself.', offerCopy: true,
  });
  assert.deepEqual(page.fileActionFailure('No application opens this file.'), {
    text: 'No application opens this file. Copy its path to reach it yourself.', offerCopy: true,
  });
  assert.deepEqual(page.fileActionFailure('The original is unavailable. Reconnect the NAS and try again.'), {
    text: 'The original is unavailable. Reconnect the NAS and try again.', offerCopy: false,
  });
});
