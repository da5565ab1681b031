'use strict';
// The selection of clips and the export address it gives, without a browser.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const S = require('../../web/selection.js');

const ORDER = ['a', 'b', 'c', 'd', 'e'];
const QUERY = { q: '  harbour lights ', location: 'Coast', kind: '', status: 'ready', favourite: true };
const NONE = { q: '', location: '', kind: '', status: '', favourite: false };

function picked(...steps) {
  let selection = S.empty();
  for (const [kind, id] of steps) {
    selection = kind === 'toggle' ? S.toggled(selection, id) : S.withRange(selection, ORDER, id);
  }
  return selection;
}

test('checks one by one and ranges from the last card toggled', () => {
  const cases = [
    ['one', [['toggle', 'b']], ['b']],
    ['toggled twice', [['toggle', 'b'], ['toggle', 'b']], []],
    ['a range forwards', [['toggle', 'b'], ['range', 'd']], ['b', 'c', 'd']],
    ['a range backwards', [['toggle', 'd'], ['range', 'a']], ['d', 'a', 'b', 'c']],
    ['a range from an unchecked anchor checks it too', [['toggle', 'b'], ['toggle', 'b'], ['range', 'c']], ['b', 'c']],
    ['a range with no anchor is the one card', [['range', 'c']], ['c']],
    ['ranges go on from the end of the last', [['toggle', 'a'], ['range', 'b'], ['range', 'd']], ['a', 'b', 'c', 'd']],
  ];
  for (const [name, steps, ids] of cases) {
    const selection = picked(...steps);
    assert.deepEqual([...selection.ids].sort(), [...ids].sort(), name);
    assert.equal(S.count(selection, 99), ids.length, name);
  }
});

test('every result less the ones unchecked', () => {
  let selection = S.everyResult();
  assert.equal(S.count(selection, 1234), 1234);
  assert.ok(S.isSelected(selection, 'anything'));
  selection = S.toggled(selection, 'c');
  assert.equal(S.isSelected(selection, 'c'), false);
  assert.equal(S.count(selection, 1234), 1233);
  selection = S.withRange(selection, ORDER, 'e');
  assert.equal(S.count(selection, 1234), 1234, 'a range checks again');
  assert.equal(S.countText(1233, 1234), '1,233 clips of 1,234 selected');
  assert.equal(S.countText(1, 0), '1 clip selected');
  assert.equal(S.selectAllText(1234), 'Select all 1,234 results');
});

test('the export address names the ids in the grid order, or the query with its exclusions', () => {
  const byId = picked(['toggle', 'd'], ['toggle', 'z'], ['toggle', 'b']);
  assert.equal(S.exportAddress('fcpxml', byId, QUERY, ORDER), '/api/export?format=fcpxml&ids=b,d,z');

  const all = S.toggled(S.toggled(S.everyResult(), 'c'), 'a');
  assert.equal(S.exportAddress('csv', all, QUERY, ORDER),
    '/api/export?format=csv&q=harbour+lights&location=Coast&status=ready&favourite=1&exclude=c,a');
  assert.equal(S.exportAddress('edl', S.everyResult(), NONE, ORDER), '/api/export?format=edl');
  const odd = { ...NONE, q: 'a&b=c,d', location: 'Côte #1' };
  assert.equal(S.exportAddress('mlt', S.everyResult(), odd, ORDER),
    '/api/export?format=mlt&q=a%26b%3Dc,d&location=C%C3%B4te+%231');
});

test('the file name comes from the attachment header', () => {
  const cases = [
    ['attachment; filename="kestrin-selection-2-clips.csv"; filename*=UTF-8\'\'kestrin-selection-2-clips.csv',
      'kestrin-selection-2-clips.csv'],
    ['attachment; filename="kestrin-search-cte-1-clip.ale"; filename*=UTF-8\'\'kestrin-search-c%C3%B4te-1-clip.ale',
      'kestrin-search-côte-1-clip.ale'],
    ['attachment; filename="plain.edl"', 'plain.edl'],
    ['attachment; filename*=UTF-8\'\'%E0%A4%A', ''],
    [null, ''],
  ];
  for (const [header, name] of cases) assert.equal(S.fileNameOf(header), name, String(header));
});
