'use strict';
// How the page writes numbers, sizes, durations and times.
process.env.TZ = 'UTC';
const assert = require('node:assert/strict');
const { test } = require('node:test');
const page = require('../../web/app.js');

function table(name, format, cases) {
  test(name, () => {
    for (const [input, expected] of cases) assert.equal(format(input), expected, `${name} of ${String(input)}`);
  });
}

table('sizes are written in decimal units, with one decimal below 10', page.formatBytes, [
  [0, '0 bytes'],
  [1, '1 byte'],
  [2, '2 bytes'],
  [999, '999 bytes'],
  [1000, '1.0 KB'],
  [1500, '1.5 KB'],
  [9949, '9.9 KB'],
  [10_000, '10 KB'],
  [999_499, '999 KB'],
  [1_000_000, '1.0 MB'],
  [2_500_000_000, '2.5 GB'],
  [1e12, '1.0 TB'],
  [1e15, '1.0 PB'],
  [1e18, '1000 PB'], // no unit past petabytes
  ['2048', '2.0 KB'],
  [undefined, '0 bytes'],
  [Number.NaN, '0 bytes'],
]);

table('durations are m:ss, and h:mm:ss from an hour on', page.formatDuration, [
  [0.4, '0.4 s'], // shorter than a second: its real length
  [0.04, '0.04 s'],
  [0.996, '0:01'],
  [1, '0:01'],
  [59.4, '0:59'],
  [59.5, '1:00'],
  [61, '1:01'],
  [600, '10:00'],
  [3599.4, '59:59'],
  [3599.5, '1:00:00'],
  [3661, '1:01:01'],
  [36_000, '10:00:00'],
  ['12', '0:12'],
  [0, ''],
  [-3, ''],
  [Number.POSITIVE_INFINITY, ''],
  [undefined, ''],
  ['long', ''],
]);

test('counts are grouped by thousands and say one or many', () => {
  assert.equal(page.formatCount(1, 'clip', 'clips'), '1 clip');
  assert.equal(page.formatCount(0, 'clip', 'clips'), '0 clips');
  assert.equal(page.formatCount(1234, 'match', 'matches'), '1,234 matches');
  assert.equal(page.formatCount(undefined, 'preview', 'previews'), '0 previews');
  assert.equal(page.formatNumber(1_234_567), '1,234,567');
});

table('a resolution needs both sides', page.formatResolution, [
  [{ width: 1920, height: 1080 }, '1920×1080'],
  [{ width: '640', height: '360' }, '640×360'],
  [{ width: 1920 }, ''],
  [{ width: 0, height: 1080 }, ''],
  [null, ''],
]);

table('a picture shown taller than wide is portrait, fitted whole into its card', page.isPortrait, [
  [{ width: 1080, height: 1920 }, true],
  [{ width: 1920, height: 1080 }, false],
  [{ width: 1080, height: 1080 }, false],
  [{ width: 0, height: 1920 }, false],
  [undefined, false],
]);

table('frame rates keep up to three decimals', page.formatFps, [
  [25, '25 fps'],
  [29.97002997, '29.97 fps'],
  [23.976, '23.976 fps'],
  [0, ''],
  [-1, ''],
  [undefined, ''],
]);

table('analysis times are seconds, minutes, or hours and minutes', page.formatElapsed, [
  [0, '0.0 s'],
  [9.94, '9.9 s'],
  [12.4, '12 s'],
  [59.4, '59 s'],
  [60, '1 min'],
  [89, '1 min'],
  [90, '2 min'],
  [3570, '1 h 0 min'],
  [5400, '1 h 30 min'],
  [undefined, '0.0 s'],
]);

table('moments are a medium date and a short time', page.formatTime, [
  [1_760_000_000, '9 Oct 2025, 08:53'],
  [1_760_000_000.9, '9 Oct 2025, 08:53'],
  [0, ''],
  [null, ''],
  ['soon', ''],
]);
