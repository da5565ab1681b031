'use strict';
// Large libraries for the browser tests: a catalogue of many clip rows
// written straight to the database by tests/support/catalogue_filler (a
// state the real service reaches only after days of analysis), served by the
// real service, with real JPEG frames made by FFmpeg for the few looks the
// clips share.
//
// What the filler writes follows from a clip's number n alone: its id is n
// in 20 hex digits, its fingerprint (and so its frames) is that of look
// n % looks, and its title, status, metadata and location are those of the
// tables below.
const fs = require('node:fs');
const path = require('node:path');
const { after } = require('node:test');
const { Program, setting, temporaryFolder } = require('./programs');

const LOOKS = [
  'mandelbrot=size=768x432:rate=5',
  'gradients=size=768x432:rate=5:speed=0.08:seed=3:n=3:c0=0x1d3557:c1=0xf4a261:c2=0x2a9d8f',
  'testsrc2=size=768x432:rate=5',
  'life=size=768x432:rate=5:mold=10:ratio=0.2:seed=3:life_color=#7cb4ff:death_color=#101418',
  'smptehdbars=size=768x432:rate=5',
  'cellauto=size=768x432:rate=5:rule=110:seed=3',
];

const LOCATIONS = ['Aerials', 'City at night', 'Coast', 'Deserts', 'Forest', 'Harbour', 'Ice', 'Markets',
  'Mountains', 'Rivers', 'Studio', 'Weather'];
const CODECS = ['h264', 'h264', 'hevc', 'prores', 'h264', 'dnxhd'];
const PICTURES = [[1920, 1080], [3840, 2160], [1280, 720], [1080, 1920], [1080, 1080], [720, 576]];

const hex = (value, digits) => value.toString(16).padStart(digits, '0');
const clipId = (n) => hex(n, 20);

// What the filler wrote for clip n of `rows`.
function clipOf(n, rows) {
  const status = n % 40 === 7 ? 'pending' : n % 40 === 23 ? 'error' : 'ready';
  const [width, height] = PICTURES[Math.floor(n / 3) % PICTURES.length];
  return {
    id: clipId(n),
    status,
    location: LOCATIONS[Math.floor(n / Math.ceil(rows / LOCATIONS.length))],
    duration: 2 + ((n * 37) % 300) + 0.5,
    width,
    height,
    codec: CODECS[Math.floor(n / 2) % CODECS.length],
  };
}

async function runToEnd(command, args, what) {
  const program = new Program(command, args, process.env);
  const exit = await program.waitForExit(240_000);
  if (exit.code !== 0) throw new Error(`${what} failed (${JSON.stringify(exit)}): ${program.errors}`);
}

// A filled workspace for `rows` clips, made once per test file and removed
// when the file's tests are done; each test works on a copy of it.
const filled = new Map(); // "rows/looks" → the filled workspace
const filledFolders = [];

// Registered when the file loads, so it runs once the file's tests are done.
after(() => {
  for (const folder of filledFolders) fs.rmSync(folder, { recursive: true, force: true });
});

function filledTemplate(rows, looks) {
  const key = `${rows}/${looks}`;
  if (filled.has(key)) return filled.get(key);
  const template = (async () => {
    const workspace = temporaryFolder('kestrin-large-template');
    filledFolders.push(workspace);
    const data = path.join(workspace, 'data');
    fs.mkdirSync(data, { recursive: true });
    await runToEnd(setting('KESTRIN_CATALOGUE_FILLER'), [data, String(rows), '--looks', String(looks)], 'the catalogue filler');
    await Promise.all(Array.from({ length: looks }, async (_, look) => {
      const folder = path.join(data, 'cache', hex(look, 24));
      fs.mkdirSync(folder, { recursive: true });
      await runToEnd('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-f', 'lavfi',
        '-i', LOOKS[look % LOOKS.length], '-vf', 'select=not(mod(n\\,3))', '-vsync', 'vfr', '-frames:v', '5', '-q:v', '4',
        '-start_number', '0', path.join(folder, 'frame-%d.jpg')], 'ffmpeg');
    }));
    return workspace;
  })();
  filled.set(key, template);
  return template;
}

// withPage's `prepared` for a workspace whose catalogue holds `rows` clips
// with frames; the workspace is the test's own and is removed afterwards.
function filledCatalogue(rows, { looks = LOOKS.length } = {}) {
  return async () => {
    const template = await filledTemplate(rows, looks);
    const workspace = temporaryFolder('kestrin-large');
    fs.cpSync(template, workspace, { recursive: true, verbatimSymlinks: true });
    return { workspace, footage: null };
  };
}

// Figures of a test for bench/README.md, kept beside the screenshots.
function writeFigures(name, figures) {
  const folder = process.env.KESTRIN_BENCH_FIGURES || path.join(process.cwd(), 'figures');
  fs.mkdirSync(folder, { recursive: true });
  const file = path.join(folder, `${name}.json`);
  fs.writeFileSync(file, `${JSON.stringify(figures, null, 2)}\n`);
  return file;
}

module.exports = { filledCatalogue, clipOf, clipId, writeFigures, LOCATIONS };
