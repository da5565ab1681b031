'use strict';
// The checks the page makes before it sends a form, as the service makes
// them: lengths in code points, white space as Unicode has it.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const page = require('../../web/app.js');

test('lengths count code points, not UTF-16 units or graphemes', () => {
  for (const [text, length] of [['', 0], ['abc', 3], ['🎞', 1], ['🎞'.repeat(180), 180], ['é', 1], ['e\u0301', 2]]) {
    assert.equal(page.codePoints(text), length, JSON.stringify(text));
  }
});

test('trimming takes the white space the service takes', () => {
  const cases = [
    ['  harbour  ', 'harbour'],
    ['\u0085boats\u0085', 'boats'],
    ['\u001c\u001f x \u3000', 'x'],
    ['\u00a0\u2028dusk\u2029\u202f', 'dusk'],
    ['\ufeff', '\ufeff'], // not white space to Unicode
    ['\u200bquay', '\u200bquay'],
    ['in  between', 'in  between'],
  ];
  for (const [text, expected] of cases) assert.equal(page.trimmed(text), expected, JSON.stringify(text));
});

test('keywords are one a line, trimmed, blank lines left out', () => {
  assert.deepEqual(page.keywordList('harbour\n  blue hour  \n\u0085\nboats\u0085\n\n'), ['harbour', 'blue hour', 'boats']);
  assert.deepEqual(page.keywordList(''), []);
});

const within = (field, value) => ({ title: 'Harbour', description: '', keywords: '', [field]: value });

test('corrections are checked field by field against their limits', () => {
  const words = (count) => Array.from({ length: count }, (_, i) => `word ${i}`).join('\n');
  const cases = [
    ['title', '🎞'.repeat(180), true],
    ['title', '🎞'.repeat(181), false],
    ['title', '', false],
    ['title', '   ', false],
    ['title', '\u0085\u3000', false],
    ['title', '\ufeff', true],
    ['description', '', true],
    ['description', 'é'.repeat(1600), true],
    ['description', '🌊'.repeat(1600), true],
    ['description', 'é'.repeat(1601), false],
    ['keywords', words(30), true],
    ['keywords', `${words(30)}\n\n\u0085\n`, true],
    ['keywords', words(31), false],
    ['keywords', `sea\n${'🌊'.repeat(60)}`, true],
    ['keywords', `sea\n${'🌊'.repeat(61)}`, false],
  ];
  for (const [field, value, ok] of cases) {
    const check = page.checkCorrections(within(field, value));
    const label = `${field} of ${page.codePoints(value)} code points`;
    assert.equal(check.ok, ok, label);
    assert.equal(check.fieldOk[field], ok, label);
    assert.deepEqual(check.problems, { title: '', description: '', keywords: '', [field]: ok ? '' : page.MESSAGES[field] }, label);
  }
});

test('the counts under the corrections say how much of each limit is used', () => {
  const check = page.checkCorrections({ title: '🎞'.repeat(12), description: 'é'.repeat(1601), keywords: 'sea\n\nsky\nfoam' });
  assert.deepEqual(check.counts, { title: '12 / 180', description: '1,601 / 1,600', keywords: '3 / 30 keywords' });
  const long = page.checkCorrections(within('keywords', `sea\n${'🌊'.repeat(61)}`));
  assert.equal(long.counts.keywords, `“${'🌊'.repeat(24)}…” has 61 of 60 characters`);
});

test('corrections are sent trimmed, one keyword a line', () => {
  assert.deepEqual(page.correctionsBody({ title: '\u0085 Harbour lights \u3000', description: ' Boats at dusk.\n', keywords: 'harbour\n  blue hour  \n\u0085' }),
    { title: 'Harbour lights', description: 'Boats at dusk.', keywords: ['harbour', 'blue hour'] });
});

test('a refusal of the service is placed beside the field it is about', () => {
  assert.equal(page.fieldOfMessage(page.MESSAGES.title), 'title');
  assert.equal(page.fieldOfMessage(page.MESSAGES.description), 'description');
  assert.equal(page.fieldOfMessage(page.MESSAGES.keywords), 'keywords');
  assert.equal(page.fieldOfMessage('Local AI returned 500: busy'), null);
});

test('the scan form needs an absolute folder and, for a sample, a size from 1 to 500', () => {
  const cases = [
    [{ root: '', limit: '100' }, { root: page.MESSAGES.root, limit: '' }],
    [{ root: '   ', limit: '100' }, { root: page.MESSAGES.root, limit: '' }],
    [{ root: 'footage/coast', limit: '100' }, { root: page.MESSAGES.absolute, limit: '' }],
    [{ root: 'C:footage', limit: '100' }, { root: page.MESSAGES.absolute, limit: '' }],
    [{ root: ' /srv/footage ', limit: '100' }, { root: '', limit: '' }],
    [{ root: '~/footage', limit: '1' }, { root: '', limit: '' }],
    [{ root: 'C:\\Footage', limit: '500' }, { root: '', limit: '' }],
    [{ root: 'd:/Footage', limit: ' 25 ' }, { root: '', limit: '' }],
    [{ root: '\\\\nas\\share', limit: '100' }, { root: '', limit: '' }],
    [{ root: '/srv', limit: '0' }, { root: '', limit: page.MESSAGES.limit }],
    [{ root: '/srv', limit: '501' }, { root: '', limit: page.MESSAGES.limit }],
    [{ root: '/srv', limit: '2.5' }, { root: '', limit: page.MESSAGES.limit }],
    [{ root: '/srv', limit: '1e2' }, { root: '', limit: page.MESSAGES.limit }],
    [{ root: '/srv', limit: '-1' }, { root: '', limit: page.MESSAGES.limit }],
    [{ root: '/srv', limit: '' }, { root: '', limit: page.MESSAGES.limit }],
    [{ root: '', limit: 'many' }, { root: page.MESSAGES.root, limit: page.MESSAGES.limit }],
  ];
  for (const [form, expected] of cases) {
    assert.deepEqual(page.checkScanForm({ ...form, full: false }), expected, JSON.stringify(form));
  }
  // A full inventory does not use the sample size.
  assert.deepEqual(page.checkScanForm({ root: '/srv', limit: '', full: true }), { root: '', limit: '' });
});

test('the cache budget is a whole number of GB from 1 to 100', () => {
  for (const text of ['1', '20', '100']) assert.equal(page.checkBudget(text), '', text);
  for (const text of ['0', '101', '2.5', '', 'ten', '-5']) assert.equal(page.checkBudget(text), page.MESSAGES.budget, text);
});

test('an exclusion is a new folder name shorter than 150 code points', () => {
  const list = ['Renders', 'Proxies'];
  const cases = [
    ['', 'Type a folder name to skip.'],
    ['Exports', ''],
    ['x'.repeat(149), ''],
    ['🌊'.repeat(149), ''],
    ['x'.repeat(150), 'Folder names must be shorter than 150 characters.'],
    ['renders', 'renders is already in the list.'],
    ['PROXIES', 'PROXIES is already in the list.'],
  ];
  for (const [name, expected] of cases) assert.equal(page.checkExclusion(name, list), expected, name.slice(0, 20));
});
