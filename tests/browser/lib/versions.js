'use strict';
// A library that holds the same footage in several versions, made as the
// catalogue's own tests of duplicates make it: one shot in five versions
// (other sizes, codecs and bit rates, mirrored, trimmed), another in two,
// unrelated footage, and a clip no tool can open (never described).
const { DAMAGED } = require('./catalogue');

// Slow pans over still pictures, as most stock shots move.
const panned = (picture, dx, dy, duration) => ({ source: picture, pan: `${dx}:${dy}`, duration });
const DUNES = panned('life=size=48x27:rate=25:mold=0:ratio=0.4:seed=11:life_color=#c8d0a0:death_color=#203040,'
  + 'scale=1280:720:flags=bicubic', 30, 10, 5);
const BARS = { source: 'smptehdbars=size=640x360:rate=25', duration: 3 };
const version = (shot, options = {}) => ({ kind: 'version', shot, size: '640x360', ...options });

const VERSIONS = {
  'Masters/dunes.mov': version(DUNES, { size: '960x540', quality: 18, container: 'mov' }),
  'Web/dunes-mpeg4.avi': version(DUNES, { codec: 'mpeg4', quality: 6, container: 'avi' }),
  'Web/dunes-small.mp4': version(DUNES, { size: '480x270', quality: 35 }),
  'Web/dunes-flop.mp4': version(DUNES, { mirrored: true }),
  'Web/dunes-cut.mp4': version(DUNES, { trimStart: 0.4, trimEnd: 0.35 }),
  'Web/bars-fine.mp4': version(BARS, { quality: 12 }),
  'Masters/bars-rough.mp4': version(BARS, { quality: 40 }),
  'Web/cells.mp4': version(panned('cellauto=size=24x14:rate=25:rule=30:random_fill_ratio=0.5:seed=3,scale=1280:720', 20, 0, 3)),
  'Web/carpet.mp4': version(panned('sierpinski=size=1280x720:rate=25:type=carpet:seed=4', 0, 20, 3)),
  'Web/mandelbrot.mp4': version(panned('mandelbrot=size=1280x720:rate=25', 25, 25, 3)),
  'Studio/Broken take.mp4': DAMAGED,
};

// The groups the service finds in VERSIONS, by relative path, as the panel
// lists them: the suggested keeper first (the largest picture; between equal
// pictures the higher bit rate), then the others in the catalogue's order.
const GROUPS = [
  ['Masters/dunes.mov', 'Web/dunes-cut.mp4', 'Web/dunes-flop.mp4', 'Web/dunes-mpeg4.avi', 'Web/dunes-small.mp4'],
  ['Web/bars-fine.mp4', 'Masters/bars-rough.mp4'],
];

module.exports = { VERSIONS, GROUPS };
