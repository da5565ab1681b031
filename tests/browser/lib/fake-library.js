'use strict';
// A stand-in for the service's library list, for the one state the real
// service reaches only slowly: thousands of analysed clips with frames (each
// real analysis runs FFmpeg several times and takes about a second). It
// answers GET /api/clips in browse mode and the frames of /media/ inside the
// browser, through request interception, with public clip views of exactly
// the service's members, and lays a matching catalogue summary over the
// service's own /api/state. Everything else goes to the real service.
const fs = require('node:fs');
const path = require('node:path');
const { Program, temporaryFolder } = require('./programs');

const LOOKS = [
  'mandelbrot=size=768x432:rate=5',
  'gradients=size=768x432:rate=5:speed=0.08:seed=3:n=3:c0=0x1d3557:c1=0xf4a261:c2=0x2a9d8f',
  'testsrc2=size=768x432:rate=5',
  'life=size=768x432:rate=5:mold=10:ratio=0.2:seed=3:life_color=#7cb4ff:death_color=#101418',
  'smptehdbars=size=768x432:rate=5',
  'cellauto=size=768x432:rate=5:rule=110:seed=3',
];

// Five JPEG frames for each look, made by FFmpeg.
async function makeFrames() {
  const folder = temporaryFolder('kestrin-fake-frames');
  await Promise.all(LOOKS.map(async (source, look) => {
    const program = new Program('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-f', 'lavfi',
      '-i', source, '-vf', 'select=not(mod(n\\,3))', '-vsync', 'vfr', '-frames:v', '5', '-q:v', '4',
      path.join(folder, `look-${look}-%d.jpg`)], process.env);
    const exit = await program.waitForExit(60_000);
    if (exit.code !== 0) throw new Error(`ffmpeg could not make frames: ${program.errors}`);
  }));
  return {
    frame: (look, index) => fs.readFileSync(path.join(folder, `look-${look % LOOKS.length}-${index + 1}.jpg`)),
    remove: () => fs.rmSync(folder, { recursive: true, force: true }),
  };
}

const PLACES = ['Aerials', 'City at night', 'Coast', 'Forest', 'Harbour', 'Mountains'];
const SUBJECTS = ['Harbour at dusk with fishing boats', 'Waves breaking on dark rocks', 'Fog rolling through pine forest',
  'Container cranes over the port', 'Snow ridge under a low sun', 'Traffic trails on a wet avenue',
  'Drone pass over salt marshes', 'Lighthouse beam in light rain'];

function clipId(n) {
  return `c${n.toString(16).padStart(19, '0')}`;
}

// A ready clip's public clip view, member for member and in the service's
// order (the columns but `embedding`, then the merged title, description,
// keywords and shot type).
function clipView(n, location) {
  const subject = SUBJECTS[n % SUBJECTS.length];
  const filename = `${subject.replace(/ /g, '_')}_${String(n).padStart(5, '0')}.mov`;
  const ai = {
    title: subject,
    description: `${subject}, seen in steady light. Colours are muted and the horizon sits low in the frame.`,
    keywords: subject.toLowerCase().split(' ').filter((word) => word.length > 3),
    shot_type: ['aerial', 'ground', 'uncertain'][n % 3],
  };
  return {
    id: clipId(n),
    path: `/srv/footage/${location}/${filename}`,
    root: '/srv/footage',
    relative_path: `${location}/${filename}`,
    filename,
    location,
    size: 180_000_000 + n * 1_234_567,
    modified_ns: 1_700_000_000_000_000_000 + n * 1_000_000_000,
    fingerprint: clipId(n).slice(0, 20).padEnd(24, 'f'),
    status: 'ready',
    metadata: { duration: 8 + (n % 40) + 0.48, width: 1920, height: 1080, fps: 25, codec: 'h264', stream: 0 },
    frame_times: [0.4, 2.2, 4, 5.8, 7.6],
    ai,
    overrides: {},
    favourite: false,
    error: null,
    seconds: 4.2,
    updated: 1_760_000_000,
    title: ai.title,
    description: ai.description,
    keywords: ai.keywords,
    shot_type: ai.shot_type,
    offline: false,
    last_seen: 1_760_000_000,
  };
}

// `count` ready clips in the browse order (location, relative path).
function fakeCatalogue(count) {
  const perPlace = Math.ceil(count / PLACES.length);
  return Array.from({ length: count }, (_, n) => clipView(n, PLACES[Math.floor(n / perPlace)]));
}

class FakeLibrary {
  constructor(clips, frames) {
    this.clips = clips;
    this.frames = frames;
    this.requests = [];
  }

  // The catalogue summary of these clips, as /api/state begins.
  summary() {
    const counts = {};
    const locations = new Map();
    for (const clip of this.clips) {
      counts[clip.status] = (counts[clip.status] || 0) + 1;
      locations.set(clip.location, (locations.get(clip.location) || 0) + 1);
    }
    return {
      counts,
      totals: {
        total: this.clips.length,
        bytes: this.clips.reduce((sum, clip) => sum + clip.size, 0),
        favourites: this.clips.filter((clip) => clip.favourite).length,
        seconds: this.clips.reduce((sum, clip) => sum + (clip.seconds || 0), 0),
      },
      locations: [...locations].map(([location, count]) => ({ location, count })),
      roots: ['/srv/footage'],
    };
  }

  // A page of the list in browse mode.
  listAnswer(offset, pageSize) {
    return { clips: this.clips.slice(offset, offset + pageSize), total: this.clips.length, mode: 'browse', warning: '', offset };
  }

  async install(page) {
    await page.route('**/api/state', async (route) => {
      const response = await route.fetch();
      await route.fulfill({ response, json: { ...(await response.json()), ...this.summary() } });
    });
    await page.route((url) => url.pathname === '/api/clips' || url.pathname.startsWith('/media/'), (route) => this.answer(route));
  }

  answer(route) {
    const url = new URL(route.request().url());
    this.requests.push({ path: url.pathname, params: Object.fromEntries(url.searchParams) });
    if (url.pathname === '/api/clips') return this.list(route, url.searchParams);
    const [, , id, name] = url.pathname.split('/');
    const look = this.clips.findIndex((clip) => clip.id === id);
    const frame = /^frame-([0-4])\.jpg$/.exec(name);
    if (look < 0) return this.json(route, 404, { error: 'Clip not found' });
    if (!frame) return this.json(route, 404, { error: 'Preview is not available yet' });
    return route.fulfill({ status: 200, contentType: 'image/jpeg', body: this.frames.frame(look, Number(frame[1])) });
  }

  json(route, status, body) {
    return route.fulfill({ status, contentType: 'application/json; charset=utf-8', body: JSON.stringify(body) });
  }

  // Browse mode only: this stand-in is for paging through many cards, all of
  // them online, so hiding offline ones changes nothing.
  list(route, params) {
    const unknown = [...params.keys()].filter((name) => name !== 'offset' && name !== 'page_size'
      && !(name === 'offline' && params.get(name) === 'hide'));
    if (unknown.length > 0) return this.json(route, 400, { error: `This stand-in lists without ${unknown.join(', ')}.` });
    const offset = Number(params.get('offset') || 0);
    const pageSize = Number(params.get('page_size') || 60);
    if (!Number.isInteger(offset) || offset < 0 || !Number.isInteger(pageSize) || pageSize < 1 || pageSize > 500) {
      return this.json(route, 400, { error: 'Invalid results page' });
    }
    return this.json(route, 200, this.listAnswer(offset, pageSize));
  }
}

module.exports = { FakeLibrary, fakeCatalogue, makeFrames };
