'use strict';
// What the library shows of a clip, the query in the address and in the
// list requests, and the favourite marks that a read must not undo.
process.env.TZ = 'UTC';
const assert = require('node:assert/strict');
const { test } = require('node:test');
const page = require('../../web/app.js');

const READY = {
  id: 'a1b2c3d4e5f60718293a', title: 'Harbour at dusk', status: 'ready', favourite: false, location: 'Coast',
  path: '/srv/footage/Coast/Harbour at dusk.mp4', filename: 'Harbour at dusk.mp4', size: 2_400_000,
  modified_ns: 1_760_000_000_000_000_000, seconds: 12.4,
  metadata: { duration: 12.2, width: 640, height: 360, fps: 25, codec: 'h264' },
};

test('a clip has frames once sampled, or when five frame times are known', () => {
  const cases = [
    [{ status: 'ready' }, true],
    [{ status: 'sampled' }, true],
    [{ status: 'pending' }, false],
    [{ status: 'error' }, false],
    [{ status: 'pending', frame_times: [1, 2, 3, 4, 5] }, true],
    [{ status: 'error', frame_times: [1, 2, 3, 4] }, false],
  ];
  for (const [clip, frames] of cases) assert.equal(page.hasFrames(clip), frames, JSON.stringify(clip));
});

test('a card is read out with its title, duration, resolution, place, mark and status', () => {
  assert.equal(page.cardLabel(READY), 'Harbour at dusk, 0:12, 640×360, Coast');
  assert.equal(page.cardLabel({ ...READY, favourite: true, status: 'sampled' }), 'Harbour at dusk, 0:12, 640×360, Coast, favourite, not described');
  assert.equal(page.cardLabel({ title: 'Weir in spate', status: 'pending' }), 'Weir in spate, pending');
  assert.equal(page.cardLabel({ ...READY, offline: true }), 'Harbour at dusk, 0:12, 640×360, Coast, offline');
});

test('a card is drawn again only when something it shows changes', () => {
  const key = page.cardKey(READY);
  assert.equal(page.cardKey({ ...READY, seconds: 99, path: '/elsewhere' }), key);
  for (const change of [{ title: 'Quay' }, { status: 'error' }, { favourite: true }, { fingerprint: 'ff' }, { error: 'gone' }, { offline: true },
    { metadata: { ...READY.metadata, width: 1920 } }]) {
    assert.notEqual(page.cardKey({ ...READY, ...change }), key, JSON.stringify(change));
  }
});

test('a card gives the gist of a failure: the last line, without the path or the tool\'s prefix', () => {
  const path = '/srv/footage/Studio/Broken take.mp4';
  const cases = [
    [`ffprobe ran\nversion 6\n${path}: Invalid data found when processing input`, 'Invalid data found when processing input'],
    ['[mov,mp4,m4a @ 0x55d1c0a8] moov atom not found\n', 'moov atom not found'],
    ['  \n  ', 'No frames were made.'],
    [undefined, 'No frames were made.'],
  ];
  for (const [error, gist] of cases) assert.equal(page.errorGist({ path, error }), gist, JSON.stringify(error));
});

test('a failure worded for the user keeps the tool\'s own text apart, under its heading', () => {
  const sentence = 'The file looks truncated, like an incomplete copy: its end is missing. Copy it again from its source, then retry.';
  const error = `${sentence}\n\nVideo tool output:\n[mov,mp4,m4a] moov atom not found\nsecond line`;
  assert.deepEqual(page.splitFailure(error), { sentence, toolOutput: '[mov,mp4,m4a] moov atom not found\nsecond line' });
  assert.equal(page.errorGist({ error }), sentence, 'the card shows the sentence, not the tool\'s last line');
  assert.deepEqual(page.splitFailure('The file is empty (0 bytes).'), { sentence: 'The file is empty (0 bytes).', toolOutput: '' });
  assert.deepEqual(page.splitFailure(undefined), { sentence: '', toolOutput: '' });
});

test('the details list the technical facts of a clip', () => {
  assert.deepEqual(page.detailsFacts(READY), [
    ['Duration', '0:12'],
    ['Resolution', '640×360'],
    ['Frame rate', '25 fps'],
    ['Codec', 'h264'],
    ['File size', '2.4 MB'],
    ['Status', 'Ready'],
    ['Offline', ''],
    ['Last seen', ''],
    ['Location', 'Coast'],
    ['File name', 'Harbour at dusk.mp4'],
    ['Modified', '9 Oct 2025, 08:53'],
    ['Analysis took', '12 s'],
  ]);
  const pending = Object.fromEntries(page.detailsFacts({ status: 'pending' }));
  assert.deepEqual(Object.entries(pending).filter(([, value]) => value !== ''), [['Status', 'Waiting for analysis']]);
  assert.equal(Object.fromEntries(page.detailsFacts({ status: 'unheard-of' })).Status, 'unheard-of');
  const offline = Object.fromEntries(page.detailsFacts({ ...READY, offline: true, last_seen: 1_760_000_000 }));
  assert.equal(offline.Offline, 'The last scan did not find the file at its path');
  assert.equal(offline['Last seen'], '9 Oct 2025, 08:53');
});

test('the query lives in the address, with the words as typed', () => {
  assert.deepEqual(page.readAddress('?q=rain&location=Coast&favourite=1'),
    { q: 'rain', ...page.NO_FILTERS, location: 'Coast', favourite: true, ...page.NO_ORDER });
  assert.deepEqual(page.readAddress(''), { q: '', ...page.NO_FILTERS, ...page.NO_ORDER });
  assert.equal(page.readAddress('?favourite=0').favourite, false);
  const query = {
    q: ' harbour at dusk ', location: 'Coast', kind: 'aerial', status: 'error', favourite: true,
    codec: 'prores', orientation: 'portrait', pictureSize: 'uhd', minDuration: '10', maxDuration: '30.5',
    offline: 'only', sort: 'duration', order: 'desc',
  };
  assert.equal(page.addressFor(query, '/'), '/?q=+harbour+at+dusk+&location=Coast&kind=aerial&status=error&favourite=1'
    + '&codec=prores&orientation=portrait&picture_size=uhd&min_duration=10&max_duration=30.5&offline=only&sort=duration&order=desc');
  assert.deepEqual(page.readAddress(page.addressFor(query, '/').slice(1)), query);
  assert.equal(page.addressFor({ q: '   ', ...page.NO_FILTERS, ...page.NO_ORDER }, '/index.html'), '/index.html');
  assert.ok(page.filtered({ ...page.NO_FILTERS, favourite: true }));
  assert.ok(page.filtered({ ...page.NO_FILTERS, maxDuration: '10' }));
  assert.ok(page.filtered({ ...page.NO_FILTERS, offline: 'show' }));
  for (const [search, offline] of [['?offline=show', 'show'], ['?offline=only', 'only'], ['?offline=hide', ''], ['?offline=1', '']])
    assert.equal(page.readAddress(search).offline, offline, search);
  assert.ok(!page.filtered({ q: 'rain', ...page.NO_FILTERS, sort: 'title', order: 'asc' }), 'an order filters nothing');
});

test('a value in the address that the service would refuse reads as absent', () => {
  const read = (search) => page.readAddress(search);
  assert.equal(read('?sort=rating').sort, '');
  assert.equal(read('?sort=rating&order=desc').order, '');
  assert.deepEqual([read('?sort=title').order, read('?sort=modified').order, read('?sort=title&order=up').order], ['asc', 'desc', 'asc']);
  assert.equal(read('?orientation=wide').orientation, '');
  assert.equal(read('?picture_size=4k').pictureSize, '');
  for (const bad of ['-1', '1e3', 'ten', '1.2.3', '.']) assert.equal(read(`?min_duration=${bad}`).minDuration, '', bad);
  assert.deepEqual([read('?min_duration=.5').minDuration, read('?max_duration=12.').maxDuration], ['.5', '12.']);
  const backwards = read('?min_duration=20&max_duration=10');
  assert.deepEqual([backwards.minDuration, backwards.maxDuration], ['', '']);
  assert.equal(read('?codec=H264').codec, 'H264', 'a codec is the service\'s to judge');
});

test('a list request sends the words trimmed, the filters, the order in browse mode and the page', () => {
  const none = { ...page.NO_FILTERS, ...page.NO_ORDER };
  assert.equal(page.listParams({ q: ' rain ', ...none, kind: 'ground' }, 60, 60), 'q=rain&kind=ground&offline=hide&offset=60&page_size=60');
  assert.equal(page.listParams({ q: '  ', ...none }, 0, 500), 'offline=hide&offset=0&page_size=500');
  assert.equal(page.listParams({ q: '', ...none, codec: 'h264', sort: 'title', order: 'desc' }, 0, 60),
    'codec=h264&sort=title&order=desc&offline=hide&offset=0&page_size=60');
  assert.equal(page.listParams({ q: 'rain', ...none, codec: 'h264', sort: 'title', order: 'desc' }, 0, 60),
    'q=rain&codec=h264&offline=hide&offset=0&page_size=60', 'a search is ranked, whatever the order');
});

test('a list request leaves offline clips out unless the user asked for them', () => {
  const cases = [['', 'offline=hide&'], ['show', ''], ['only', 'offline=only&']];
  for (const [offline, sent] of cases)
    assert.equal(page.listParams({ q: '', ...page.NO_FILTERS, ...page.NO_ORDER, offline }, 0, 60), `${sent}offset=0&page_size=60`, offline);
});

test('the sort box and the length box read and write the query', () => {
  for (const [sort, order, label] of page.SORT_CHOICES) {
    const value = page.sortChoice({ sort, order });
    assert.deepEqual(page.orderOfChoice(value), sort ? { sort, order } : page.NO_ORDER, label);
  }
  assert.equal(page.sortChoice({ sort: 'modified', order: '' }), 'modified:desc');
  assert.deepEqual(page.orderOfChoice('bogus:asc'), page.NO_ORDER);
  for (const [minDuration, maxDuration, label] of page.DURATION_CHOICES) {
    const choice = page.durationChoice({ minDuration, maxDuration });
    assert.equal(choice.label, label);
    assert.deepEqual(page.rangeOfChoice(choice.value), { minDuration, maxDuration });
  }
  assert.deepEqual(page.durationChoice({ minDuration: '12', maxDuration: '40' }), { value: '12-40', label: '12 to 40 s' });
  assert.equal(page.durationChoice({ minDuration: '12', maxDuration: '' }).label, '12 s and longer');
  assert.equal(page.durationChoice({ minDuration: '', maxDuration: '7.5' }).label, 'Under 7.5 s');
});

test('the card size remembered is one the page knows', () => {
  assert.deepEqual(['small', 'medium', 'large', 'huge', null, ''].map(page.densityOf), ['small', 'medium', 'large', 'medium', 'medium', 'medium']);
});

test('a read that overlapped a change of a favourite mark keeps the page\'s own mark', () => {
  const id = READY.id;
  const stale = { ...READY, favourite: false };
  const sentBefore = page.NO_MARKS.moment;
  let marks = page.noteMark(page.markPending(page.NO_MARKS, id, true), id, true);
  const sentWhilePending = marks.moment;
  assert.equal(page.withOwnMark(stale, sentBefore, marks).favourite, true, 'a read sent before the change');
  assert.equal(page.withOwnMark(stale, sentWhilePending, marks).favourite, true, 'a read sent while the change is unanswered');

  marks = page.markPending(marks, id, false);
  marks = page.noteMark(marks, id, marks.own[id].value); // the answer came
  assert.equal(page.withOwnMark(stale, sentWhilePending, marks).favourite, true, 'a read sent before the answer');
  const sentAfter = marks.moment;
  assert.equal(page.withOwnMark(stale, sentAfter, marks), stale, 'a read sent after the answer is the service\'s word');
  const other = { ...READY, id: 'ffffffffffffffffffff' };
  assert.equal(page.withOwnMark(other, sentBefore, marks), other, 'a clip whose mark this page never changed');
});

test('the marks noted since an earlier state are the ones to show', () => {
  const first = page.noteMark(page.NO_MARKS, 'a', true);
  const second = page.noteMark(page.noteMark(first, 'b', true), 'a', false);
  assert.deepEqual(page.marksNotedSince(page.NO_MARKS, first), [['a', true]]);
  assert.deepEqual(page.marksNotedSince(first, second).sort(), [['a', false], ['b', true]]);
  assert.deepEqual(page.marksNotedSince(second, page.markPending(second, 'a', true)), []);
  // The same value noted again is still a change to show.
  assert.deepEqual(page.marksNotedSince(second, page.noteMark(second, 'b', true)), [['b', true]]);
});
