'use strict';
// What the settings say of local AI, the playback cache and the library.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const page = require('../../web/app.js');

test('local AI is ready with the model server up, its models in and the FFmpeg tools there', () => {
  const cases = [
    // The chip is hidden then; its text is the one for local AI alone.
    [{ ai: { ready: true, missing: [] }, ffmpeg: true }, true, 'FFmpeg missing',
      [['good', 'Model server is running.'], ['good', 'Models installed.'], ['good', 'FFmpeg tools installed.']]],
    [{ ai: { ready: false, error: 'Local AI is not running.' }, ffmpeg: true }, false, 'Local AI not ready',
      [['bad', 'Model server: Local AI is not running.'], ['good', 'Models installed.'], ['good', 'FFmpeg tools installed.']]],
    [{ ai: { ready: false, missing: ['gemma3:4b', 'embeddinggemma:latest'] }, ffmpeg: true }, false, 'Local AI not ready',
      [['good', 'Model server is running.'], ['bad', 'Models missing: gemma3:4b, embeddinggemma:latest'], ['good', 'FFmpeg tools installed.']]],
    [{ ai: { ready: true, missing: [] }, ffmpeg: false }, false, 'FFmpeg missing',
      [['good', 'Model server is running.'], ['good', 'Models installed.'], ['bad', 'FFmpeg tools are missing.']]],
    [null, false, 'Local AI not ready',
      [['good', 'Model server is running.'], ['good', 'Models installed.'], ['bad', 'FFmpeg tools are missing.']]],
  ];
  for (const [health, ready, chip, items] of cases) {
    assert.deepEqual(page.healthView(health), { ready, chip, items }, JSON.stringify(health));
  }
});

test('a failed preparation of local AI is not shown once local AI is ready', () => {
  const failed = { state: 'failed', message: 'Could not resolve host: registry.ollama.ai' };
  assert.deepEqual(page.setupView(failed, false), { state: 'failed', text: failed.message });
  assert.deepEqual(page.setupView(failed, true), { state: 'failed', text: '' });
  assert.deepEqual(page.setupView({ state: 'running', message: 'Downloading' }, true), { state: 'running', text: 'Downloading' });
  assert.deepEqual(page.setupView({ state: 'complete', message: '' }, true), { state: 'complete', text: 'complete' });
  assert.deepEqual(page.setupView({ state: 'idle', message: 'x' }, false), { state: 'idle', text: '' });
  assert.deepEqual(page.setupView(undefined, false), { state: 'idle', text: '' });
});

test('the playback cache says what its previews and frames take of the budget', () => {
  assert.deepEqual(page.cacheUsage({ preview_limit_gb: 20, preview_bytes: 1_500_000, preview_count: 1, frames_bytes: 120_000 }),
    { limitGb: 20, used: 1_500_000, text: '1.5 MB of 20 GB used by 1 preview. Frames take 120 KB.' });
  assert.deepEqual(page.cacheUsage({}), { limitGb: 0, used: 0, text: '0 bytes of 0 GB used by 0 previews. Frames take 0 bytes.' });
});

test('the facts of the library come from the state', () => {
  const service = {
    totals: { total: 1234, bytes: 9_600_000_000, favourites: 1, seconds: 5400 },
    roots: ['/srv/footage', '/mnt/nas/Aerials'], workspace: '/home/k/.kestrin', version: '0.2.1',
  };
  assert.deepEqual(page.aboutFacts(service), [
    ['Clips', '1,234'],
    ['Footage size', '9.6 GB'],
    ['Favourites', '1'],
    ['Analysis time', '1 h 30 min'],
    ['Scan roots', '/srv/footage, /mnt/nas/Aerials'],
    ['Workspace', '/home/k/.kestrin'],
    ['Version', '0.2.1'],
  ]);
  assert.deepEqual(Object.fromEntries(page.aboutFacts({}))['Analysis time'], '');
});

test('the clean-up of offline clips tells how many there are and asks before removing the chosen locations', () => {
  const answer = { total: 4, locations: [{ location: '', count: 1 }, { location: 'City', count: 1 }, { location: 'Coast', count: 2 }] };
  assert.equal(page.offlineSummary(answer), '4 offline clips in 3 locations');
  assert.equal(page.offlineSummary({ total: 0, locations: [] }), 'No clip is offline.');
  assert.equal(page.cleanUpQuestion(answer, ['Coast', '']),
    'Remove 3 offline clips of (top folder), Coast from the catalogue? Their descriptions, corrections and favourite marks '
    + 'go with them; no file is touched, and a backup is taken first.');
  assert.match(page.cleanUpQuestion(answer, ['City']), /^Remove 1 offline clip of City from/);
});
