'use strict';
// A stand-in for the clip routes of the service (list and search, one clip,
// favourite, edit, previews and media), answered inside the browser through
// request interception and following the API's contract: the same shapes,
// messages and refusals. It lets the library, the details and the hover
// previews be tested before the service answers those routes itself, with
// real JPEG frames and a real MP4 preview made by FFmpeg.
const fs = require('node:fs');
const path = require('node:path');
const { Program, temporaryFolder, generateClip } = require('./programs');

const LOOKS = [
  'mandelbrot=size=768x432:rate=5',
  'gradients=size=768x432:rate=5:speed=0.08',
  'testsrc2=size=768x432:rate=5',
  'life=size=768x432:rate=5:mold=10:ratio=0.2:life_color=#7cb4ff:death_color=#101418',
  'smptehdbars=size=768x432:rate=5',
  'cellauto=size=768x432:rate=5:rule=110',
];

// Five frames for each look, and one preview clip.
async function makeMedia() {
  const folder = temporaryFolder('kestrin-fake-media');
  await Promise.all(LOOKS.map(async (source, look) => {
    const program = new Program('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-f', 'lavfi',
      '-i', source, '-vf', 'select=not(mod(n\\,3))', '-vsync', 'vfr', '-frames:v', '5', '-q:v', '4',
      path.join(folder, `look-${look}-%d.jpg`)], process.env);
    const exit = await program.waitForExit(60_000);
    if (exit.code !== 0) throw new Error(`ffmpeg could not make frames: ${program.errors}`);
  }));
  const preview = await generateClip(path.join(folder, 'preview.mp4'), { duration: 2, size: '640x360' });
  return {
    folder,
    frame: (look, index) => fs.readFileSync(path.join(folder, `look-${look % LOOKS.length}-${index + 1}.jpg`)),
    preview: fs.readFileSync(preview),
    remove: () => fs.rmSync(folder, { recursive: true, force: true }),
  };
}

const PLACES = ['Aerials', 'Coast', 'Forest', 'Harbour', 'Mountains', 'City at night'];
const SUBJECTS = ['Harbour at dusk with fishing boats', 'Waves breaking on dark rocks', 'Fog rolling through pine forest',
  'Container cranes over the port', 'Snow ridge under a low sun', 'Traffic trails on a wet avenue',
  'Drone pass over salt marshes', 'Lighthouse beam in light rain'];

function clipId(n) {
  return n.toString(16).padStart(20, '0').replace(/^0/, 'a');
}

// A public clip view as the service writes it, member for member.
function clipView(n, changes = {}) {
  const location = PLACES[n % PLACES.length];
  const subject = SUBJECTS[n % SUBJECTS.length];
  const filename = `${subject.replace(/ /g, '_')}_${String(n).padStart(4, '0')}.mov`;
  const status = changes.status || 'ready';
  const described = status === 'ready';
  const sampled = status === 'ready' || status === 'sampled' || changes.frames === true;
  const ai = described ? {
    title: `${subject}`,
    description: `${subject}, seen in steady light. Colours are muted and the horizon sits low in the frame.`,
    keywords: subject.toLowerCase().split(' ').filter((word) => word.length > 3),
    shot_type: n % 3 === 0 ? 'aerial' : n % 3 === 1 ? 'ground' : 'uncertain',
  } : {};
  const view = {
    id: clipId(n),
    path: `/srv/footage/${location}/${filename}`,
    root: '/srv/footage',
    relative_path: `${location}/${filename}`,
    filename,
    location,
    size: 180_000_000 + n * 1_234_567,
    modified_ns: 1_700_000_000_000_000_000 + n * 1e9,
    fingerprint: `f${clipId(n)}`.slice(0, 24).padEnd(24, '0'),
    status,
    metadata: sampled ? { duration: 8 + (n % 40) + 0.48, width: n % 4 === 0 ? 3840 : 1920, height: n % 4 === 0 ? 2160 : 1080, fps: n % 2 ? 25 : 29.97, codec: n % 4 === 0 ? 'hevc' : 'h264', stream: 0 } : {},
    frame_times: sampled ? [0.4, 2.2, 4, 5.8, 7.6] : [],
    ai,
    overrides: {},
    favourite: false,
    error: status === 'error' ? 'ffprobe could not read this file: Invalid data found when processing input' : null,
    seconds: described ? 4.2 : null,
    updated: 1_760_000_000,
    title: ai.title || filename.replace(/\.[^.]*$/, ''),
    description: ai.description || '',
    keywords: ai.keywords || [],
    shot_type: ai.shot_type || 'uncertain',
    ...changes,
  };
  view.look = n;
  return view;
}

const codePoints = (text) => Array.from(text).length;

class FakeLibrary {
  constructor(clips, media, token) {
    this.clips = clips;
    this.media = media;
    this.token = token;
    this.requests = [];
    this.localAiDown = false;
    this.previewBusy = false;
    this.previewPolls = 2;
    this.editFailure = null;
    this.previews = new Map(); // id → polls left until ready
  }

  view(clip) {
    const { look, ...view } = clip;
    return view;
  }

  // The state's catalogue summary is laid over the service's own answer, so
  // the page's counts and location filter agree with the fake clips.
  async install(page) {
    await page.route('**/api/state', async (route) => {
      const response = await route.fetch();
      const state = await response.json();
      const counts = {};
      const locations = new Map();
      for (const clip of this.clips) {
        counts[clip.status] = (counts[clip.status] || 0) + 1;
        locations.set(clip.location, (locations.get(clip.location) || 0) + 1);
      }
      await route.fulfill({ response, json: {
        ...state,
        counts,
        totals: { total: this.clips.length, bytes: this.clips.reduce((sum, clip) => sum + clip.size, 0), favourites: this.clips.filter((clip) => clip.favourite).length, seconds: 0 },
        locations: [...locations].sort(([a], [b]) => (a < b ? -1 : 1)).map(([location, count]) => ({ location, count })),
        roots: ['/srv/footage'],
      } });
    });
    await page.route((url) => /^\/(api\/clips|api\/preview\/|media\/)/.test(url.pathname), (route) => this.answer(route));
  }

  async answer(route) {
    const request = route.request();
    const url = new URL(request.url());
    const record = { method: request.method(), path: url.pathname, params: Object.fromEntries(url.searchParams), body: null };
    if (request.method() === 'POST') {
      record.body = request.postData() ? JSON.parse(request.postData()) : {};
      const headers = request.headers();
      if (headers['x-kestrin-token'] !== this.token) return this.json(route, 403, { error: 'Refresh Kestrin before trying again' });
      if ((headers['content-type'] || '').split(';')[0] !== 'application/json') return this.json(route, 400, { error: 'Expected JSON request' });
    }
    this.requests.push(record);
    const parts = url.pathname.split('/').filter(Boolean);
    if (url.pathname === '/api/clips' && request.method() === 'GET') return this.list(route, url.searchParams);
    const clip = this.clips.find((item) => item.id === parts[2] || item.id === parts[1]);
    if (!clip) return this.json(route, 404, { error: 'Clip not found' });
    if (parts[0] === 'media') return this.file(route, clip, parts[2]);
    if (parts[1] === 'preview') return this.json(route, 200, this.previewStatus(clip));
    if (parts.length === 3) return this.json(route, 200, this.view(clip));
    return this.action(route, clip, parts[3], record.body);
  }

  json(route, status, body) {
    return route.fulfill({ status, contentType: 'application/json; charset=utf-8', body: JSON.stringify(body) });
  }

  list(route, params) {
    const offset = Number(params.get('offset') || 0);
    const pageSize = Number(params.get('page_size') || 60);
    if (!Number.isInteger(offset) || offset < 0 || !Number.isInteger(pageSize) || pageSize < 1 || pageSize > 500) {
      return this.json(route, 400, { error: 'Invalid results page' });
    }
    let list = this.clips.filter((clip) => (!params.get('location') || clip.location === params.get('location'))
      && (!params.get('status') || clip.status === params.get('status'))
      && (params.get('favourite') !== '1' || clip.favourite)
      && (!params.get('kind') || (clip.ai.shot_type === params.get('kind'))));
    const query = (params.get('q') || '').trim();
    let mode = 'browse';
    let warning = '';
    if (query) {
      const words = query.toLowerCase().match(/[\p{L}\p{N}_]+/gu) || [];
      const text = (clip) => [clip.title, clip.description, clip.keywords.join(', '), clip.relative_path].join('\n').toLowerCase();
      const score = (clip) => (words.length ? words.filter((word) => text(clip).includes(word)).length / words.length : 0);
      list = list.map((clip) => ({ clip, score: score(clip) })).filter((item) => item.score > 0)
        .sort((a, b) => b.score - a.score).map((item) => item.clip);
      mode = this.localAiDown ? 'keyword' : 'semantic';
      if (this.localAiDown) warning = 'Local AI is unavailable; showing keyword matches only.';
    }
    return this.json(route, 200, {
      clips: list.slice(offset, offset + pageSize).map((clip) => this.view(clip)),
      total: list.length,
      mode,
      warning,
      offset,
    });
  }

  file(route, clip, name) {
    const frame = /^frame-([0-4])\.jpg$/.exec(name);
    const sampled = clip.frame_times.length === 5;
    if (frame && sampled) return route.fulfill({ status: 200, contentType: 'image/jpeg', body: this.media.frame(clip.look, Number(frame[1])) });
    if (name === 'preview.mp4' && this.previews.get(clip.id) === 0) {
      return route.fulfill({ status: 200, contentType: 'video/mp4', headers: { 'Accept-Ranges': 'bytes' }, body: this.media.preview });
    }
    return this.json(route, 404, { error: 'Preview is not available yet' });
  }

  previewStatus(clip) {
    const left = this.previews.get(clip.id);
    if (left === undefined) return { ready: false, working: false, error: '' };
    if (left > 0) this.previews.set(clip.id, left - 1);
    return { ready: left === 0, working: left > 0, error: '' };
  }

  action(route, clip, action, body) {
    if (action === 'favourite') {
      if (typeof body.value !== 'boolean') return this.json(route, 400, { error: 'Selection must be true or false.' });
      clip.favourite = body.value;
      return this.json(route, 200, { ok: true });
    }
    if (action === 'edit') {
      if (clip.status !== 'ready') return this.json(route, 400, { error: 'Wait until this clip has finished analysis before editing its description.' });
      const { title, description, keywords } = body;
      if (typeof title !== 'string' || !title.trim() || codePoints(title) > 180) return this.json(route, 400, { error: 'Enter a title of 1–180 characters.' });
      if (typeof description !== 'string' || codePoints(description) > 1600) return this.json(route, 400, { error: 'Description must be at most 1,600 characters.' });
      if (!Array.isArray(keywords) || keywords.length > 30 || keywords.some((k) => typeof k !== 'string' || codePoints(k) > 60)) {
        return this.json(route, 400, { error: 'Use up to 30 keywords, each at most 60 characters.' });
      }
      if (this.editFailure) return this.json(route, 400, { error: this.editFailure });
      clip.overrides = { title: title.trim(), description: description.trim(), keywords };
      Object.assign(clip, clip.overrides);
      return this.json(route, 200, { ok: true });
    }
    if (action === 'preview') {
      if (this.previews.get(clip.id) === 0) return this.json(route, 200, { ok: true, ready: true });
      if (this.previewBusy) return this.json(route, 409, { error: 'Another preview is being prepared. Try again shortly.', code: 'preview_busy' });
      if (!this.previews.has(clip.id)) this.previews.set(clip.id, this.previewPolls);
      return this.json(route, 200, { ok: true });
    }
    if (action === 'reveal' || action === 'open') return this.json(route, 400, { error: 'The original is unavailable. Reconnect the NAS and try again.' });
    return this.json(route, 404, { error: 'Not found' });
  }
}

// A catalogue of `count` clips; `statuses` maps clip numbers to a status.
function fakeCatalogue(count, statuses = {}) {
  return Array.from({ length: count }, (_, n) => clipView(n, statuses[n] ? { status: statuses[n] } : {}));
}

module.exports = { FakeLibrary, fakeCatalogue, clipView, makeMedia };
