'use strict';

// The Kestrin page: library grid, search and filters, clip details, scans and
// settings. Everything it shows comes from the loopback service; text from
// the service (titles, paths, keywords) only ever goes in through
// textContent, never as markup.
//
// The file has two halves. PageHelpers needs no browser: limits and
// messages, formatting, the checks of the forms, the scan controls table,
// the state store and the request module. Node loads it on its own for the
// unit tests (tests/web), through the module.exports at the end of the file.
// KestrinPage is the page itself: one section per part of the window, each
// drawing its part from the store and writing back what the user does.
const PageHelpers = (() => {
  const LIMITS = {
    title: 180,
    description: 1600,
    keywordCount: 30,
    keyword: 60,
    exclusion: 150,
    sample: [1, 500],
    budgetGb: [1, 100],
  };

  const MESSAGES = {
    root: 'Enter a folder path',
    absolute: 'Choose an absolute folder path, including the NAS share.',
    limit: 'Choose a sample size from 1 to 500 clips.',
    budget: 'Choose a playback cache budget from 1 to 100 GB.',
    title: 'Enter a title of 1–180 characters.',
    description: 'Description must be at most 1,600 characters.',
    keywords: 'Use up to 30 keywords, each at most 60 characters.',
    offline: 'Kestrin is not answering. Start it again if it was closed.',
  };

  // Which scan control each job state accepts; retry also needs failed clips.
  const CONTROLS = {
    idle: ['start', 'retry'],
    discovering: ['pause'],
    running: ['pause'],
    pausing: [],
    paused: ['resume', 'end', 'retry'],
    review: ['resume', 'end', 'retry'],
    complete: ['start', 'retry'],
    failed: ['start', 'end', 'retry'],
    cancelled: ['start', 'retry'],
    interrupted: ['start', 'end', 'retry'],
  };
  const ACTIVE_JOB = new Set(['discovering', 'running', 'pausing']);
  const JOB_LABELS = {
    idle: 'No scan yet',
    discovering: 'Finding video files',
    running: 'Analysing clips',
    pausing: 'Pausing after the current clip',
    paused: 'Paused',
    review: 'Inventory ready for review',
    complete: 'Complete',
    failed: 'Failed',
    cancelled: 'Ended',
    interrupted: 'Interrupted',
  };
  // A retry takes the failed clips of every root; its record names no folder.
  const RETRY_ROOT = 'Retry failed clips';
  const STATUS_BADGES = { pending: 'Pending', sampled: 'Not described', error: 'Failed' };
  const STATUS_LABELS = { ready: 'Ready', sampled: 'Sampled, not yet described', pending: 'Waiting for analysis', error: 'Analysis failed' };
  const SHOT_LABELS = { aerial: 'Aerial', ground: 'Ground', uncertain: 'Uncertain' };
  const FRAME_COUNT = 5;
  const FAST_POLL_MS = 1000;
  const SLOW_POLL_MS = 5000;

  // -------------------------------------------------------------------- text

  const codePoints = (text) => Array.from(text).length;
  // White space as the service counts and trims it (Unicode's), which is not
  // quite JavaScript's: U+0085 and U+001C–U+001F are, U+FEFF is not.
  const SPACE = '\\t\\n\\v\\f\\r\\x1c-\\x20\\x85\\xa0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
  const OUTER_SPACE = new RegExp(`^[${SPACE}]+|[${SPACE}]+$`, 'g');
  const trimmed = (text) => text.replace(OUTER_SPACE, '');

  // One keyword a line, each trimmed as the service trims, blank lines left out.
  function keywordList(text) {
    return text.split('\n').map(trimmed).filter((line) => line !== '');
  }

  // -------------------------------------------------------------- formatting

  const numberFormat = new Intl.NumberFormat('en');
  const formatNumber = (value) => numberFormat.format(value);

  function formatCount(value, one, many) {
    const n = Number(value) || 0;
    return `${numberFormat.format(n)} ${n === 1 ? one : many}`;
  }

  // Decimal units, with one decimal below 10.
  function formatBytes(bytes) {
    const units = ['bytes', 'KB', 'MB', 'GB', 'TB', 'PB'];
    let value = Number(bytes) || 0;
    let unit = 0;
    while (value >= 1000 && unit < units.length - 1) {
      value /= 1000;
      unit += 1;
    }
    if (unit === 0) return `${numberFormat.format(value)} ${value === 1 ? 'byte' : 'bytes'}`;
    return `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
  }

  // m:ss, or h:mm:ss from an hour on, of the seconds rounded to a whole one
  // (at least one); nothing for a duration that is not known.
  function formatDuration(seconds) {
    const value = Number(seconds);
    if (!Number.isFinite(value) || value <= 0) return '';
    const whole = Math.max(1, Math.round(value));
    const h = Math.floor(whole / 3600);
    const m = Math.floor((whole % 3600) / 60);
    const s = String(whole % 60).padStart(2, '0');
    return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
  }

  function formatResolution(metadata) {
    const w = Number(metadata?.width) || 0;
    const h = Number(metadata?.height) || 0;
    return w > 0 && h > 0 ? `${w}×${h}` : '';
  }

  function formatFps(fps) {
    const value = Number(fps);
    if (!Number.isFinite(value) || value <= 0) return '';
    return `${Number(value.toFixed(3))} fps`;
  }

  function formatElapsed(seconds) {
    const value = Number(seconds) || 0;
    if (value < 60) return `${value.toFixed(value < 10 ? 1 : 0)} s`;
    const minutes = Math.round(value / 60);
    if (minutes < 60) return `${minutes} min`;
    return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
  }

  function formatTime(epochSeconds) {
    const value = Number(epochSeconds);
    if (!Number.isFinite(value) || value <= 0) return '';
    return new Date(value * 1000).toLocaleString('en-GB', { dateStyle: 'medium', timeStyle: 'short' });
  }

  // ------------------------------------------------------------------- clips

  function hasFrames(clip) {
    return (Array.isArray(clip.frame_times) && clip.frame_times.length >= FRAME_COUNT)
      || clip.status === 'ready' || clip.status === 'sampled';
  }

  // What a screen reader says for a card.
  function cardLabel(clip) {
    const parts = [clip.title];
    const duration = formatDuration(clip.metadata?.duration);
    if (duration) parts.push(duration);
    const resolution = formatResolution(clip.metadata);
    if (resolution) parts.push(resolution);
    if (clip.location) parts.push(clip.location);
    if (clip.favourite) parts.push('favourite');
    if (clip.offline) parts.push('offline');
    if (STATUS_BADGES[clip.status]) parts.push(STATUS_BADGES[clip.status].toLowerCase());
    return parts.join(', ');
  }

  // Everything a card shows: a card whose key is unchanged is left alone.
  function cardKey(clip) {
    return JSON.stringify([clip.title, clip.status, clip.favourite, clip.location, clip.fingerprint,
      clip.metadata?.duration, clip.metadata?.width, clip.metadata?.height, hasFrames(clip), clip.error,
      Boolean(clip.offline)]);
  }

  // The gist of an analysis failure for a card: the tools put their
  // conclusion on the last line, after their own log lines, and often begin
  // it with the file's path, which the card already shows. The details show
  // the whole text.
  function errorGist(clip) {
    const lines = String(clip.error || '').split('\n').map((line) => line.trim()).filter(Boolean);
    let gist = lines.at(-1) || '';
    if (clip.path && gist.startsWith(`${clip.path}: `)) gist = gist.slice(clip.path.length + 2);
    return gist.replace(/^\[[^\]]* @ 0x[0-9a-f]+\] /, '') || 'No frames were made.';
  }

  // The technical facts of the details, as [term, value]; empty values are
  // left out where they are shown.
  function detailsFacts(clip) {
    const metadata = clip.metadata || {};
    return [
      ['Duration', formatDuration(metadata.duration)],
      ['Resolution', formatResolution(metadata)],
      ['Frame rate', formatFps(metadata.fps)],
      ['Codec', metadata.codec || ''],
      ['File size', Number(clip.size) > 0 ? formatBytes(clip.size) : ''],
      ['Status', STATUS_LABELS[clip.status] || clip.status],
      ['Offline', clip.offline ? 'The last scan did not find the file at its path' : ''],
      ['Last seen', formatTime(clip.last_seen)],
      ['Location', clip.location || ''],
      ['File name', clip.filename || ''],
      ['Modified', Number(clip.modified_ns) > 0 ? formatTime(Number(clip.modified_ns) / 1e9) : ''],
      ['Analysis took', Number(clip.seconds) > 0 ? formatElapsed(clip.seconds) : ''],
    ];
  }

  // --------------------------------------------------------------- the query

  // `offline` is '' (offline clips hidden, as the page opens), 'show' or 'only'.
  const NO_FILTERS = { location: '', kind: '', status: '', favourite: false, offline: '' };
  const OFFLINE_CHOICES = ['show', 'only'];

  function readAddress(search) {
    const params = new URLSearchParams(search);
    return {
      q: params.get('q') || '',
      location: params.get('location') || '',
      kind: params.get('kind') || '',
      status: params.get('status') || '',
      favourite: params.get('favourite') === '1',
      offline: OFFLINE_CHOICES.includes(params.get('offline')) ? params.get('offline') : '',
    };
  }

  function filtered(query) {
    return Boolean(query.location || query.kind || query.status || query.favourite || query.offline);
  }

  function queryParams(query, q) {
    const params = new URLSearchParams();
    if (query.q.trim()) params.set('q', q);
    if (query.location) params.set('location', query.location);
    if (query.kind) params.set('kind', query.kind);
    if (query.status) params.set('status', query.status);
    if (query.favourite) params.set('favourite', '1');
    if (query.offline) params.set('offline', query.offline);
    return params;
  }

  // The page's address for a query: the words as typed, once they are more
  // than white space.
  function addressFor(query, pathname) {
    const text = queryParams(query, query.q).toString();
    return text ? `${pathname}?${text}` : pathname;
  }

  // The list request for a query: the words trimmed.
  function listParams(query, offset, pageSize) {
    const params = queryParams(query, query.q.trim());
    // The service shows every clip unless told otherwise; the page hides
    // offline ones unless the user asked for them.
    params.delete('offline');
    if (query.offline === 'only') params.set('offline', 'only');
    else if (query.offline !== 'show') params.set('offline', 'hide');
    params.set('offset', String(offset));
    params.set('page_size', String(pageSize));
    return params.toString();
  }

  // ------------------------------------------------------------------ checks

  // Checks the corrections as the service will, counting code points: the
  // message for each field that is wrong, and the count shown under each.
  function checkCorrections({ title, description, keywords: keywordText }) {
    const keywords = keywordList(keywordText);
    const titleLength = codePoints(title);
    const descriptionLength = codePoints(description);
    const longKeyword = keywords.find((keyword) => codePoints(keyword) > LIMITS.keyword);
    const ok = {
      title: trimmed(title) !== '' && titleLength <= LIMITS.title,
      description: descriptionLength <= LIMITS.description,
      keywords: keywords.length <= LIMITS.keywordCount && !longKeyword,
    };
    const counts = {
      title: `${titleLength} / ${LIMITS.title}`,
      description: `${numberFormat.format(descriptionLength)} / ${numberFormat.format(LIMITS.description)}`,
      keywords: longKeyword
        ? `“${Array.from(longKeyword).slice(0, 24).join('')}…” has ${codePoints(longKeyword)} of ${LIMITS.keyword} characters`
        : `${keywords.length} / ${LIMITS.keywordCount} keywords`,
    };
    const problems = {};
    for (const field of Object.keys(ok)) problems[field] = ok[field] ? '' : MESSAGES[field];
    return { ok: ok.title && ok.description && ok.keywords, fieldOk: ok, problems, counts };
  }

  // What the corrections send: the texts trimmed, one keyword a line.
  function correctionsBody({ title, description, keywords }) {
    return { title: trimmed(title), description: trimmed(description), keywords: keywordList(keywords) };
  }

  // The field of the corrections a message of the service is about, if any.
  function fieldOfMessage(message) {
    return ['title', 'description', 'keywords'].find((field) => MESSAGES[field] === message) || null;
  }

  function looksAbsolute(path) {
    return /^(\/|~|[A-Za-z]:[\\/]|\\\\)/.test(path);
  }

  function wholeNumberWithin(text, [low, high]) {
    const value = Number(text);
    return /^\d+$/.test(text) && value >= low && value <= high;
  }

  // The scan form's messages, '' where a field is right; the sample size
  // only counts for a sample scan.
  function checkScanForm({ root, limit, full }) {
    const folder = root.trim();
    return {
      root: !folder ? MESSAGES.root : !looksAbsolute(folder) ? MESSAGES.absolute : '',
      limit: full || wholeNumberWithin(limit.trim(), LIMITS.sample) ? '' : MESSAGES.limit,
    };
  }

  function checkBudget(text) {
    return wholeNumberWithin(text, LIMITS.budgetGb) ? '' : MESSAGES.budget;
  }

  // Why a folder name cannot join the exclusions, or '' when it can.
  function checkExclusion(name, exclusions) {
    if (!name) return 'Type a folder name to skip.';
    if (codePoints(name) >= LIMITS.exclusion) return `Folder names must be shorter than ${LIMITS.exclusion} characters.`;
    if (exclusions.some((existing) => existing.toLowerCase() === name.toLowerCase())) return `${name} is already in the list.`;
    return '';
  }

  // ---------------------------------------------------------------- the scan

  // The job's state as shown: one the page does not know reads as idle.
  const jobStateOf = (job) => (CONTROLS[job?.state] ? job.state : 'idle');

  // Which of the five scan buttons are on, for a state, the clips that
  // failed and whether Kestrin is quitting.
  function enabledControls(state, failedClips, closing) {
    const allowed = new Set(CONTROLS[state] || CONTROLS.idle);
    const on = (control) => !closing && allowed.has(control);
    return {
      start: on('start'),
      pause: on('pause'),
      resume: on('resume'),
      end: on('end'),
      retry: on('retry') && failedClips > 0,
    };
  }

  // The share of the job done, or null while it cannot be told (the walk,
  // or an active job that has no total yet).
  function jobProgress(state, job) {
    const total = Number(job.total) || 0;
    if (state === 'discovering' || (ACTIVE_JOB.has(state) && total === 0)) return null;
    const index = Number(job.index) || 0;
    return total > 0 ? Math.min(index, total) / total : (state === 'complete' ? 1 : 0);
  }

  // The line that follows the job as it goes.
  function jobLive(state, job) {
    const total = Number(job.total) || 0;
    const index = Number(job.index) || 0;
    if (state === 'discovering') {
      const found = Number(job.discovered ?? job.total) || 0;
      return job.full
        ? `${formatCount(found, 'video file', 'video files')} found${job.current ? ` · ${job.current}` : ''}`
        : (job.current || 'Reading folder structure…');
    }
    if (ACTIVE_JOB.has(state) || state === 'paused') {
      const parts = [`${numberFormat.format(Math.min(index, total))} of ${formatCount(total, 'clip', 'clips')}`];
      if (job.phase) parts.push(job.phase);
      if (job.current) parts.push(job.current);
      return parts.join(' · ');
    }
    if (state === 'review') return `${formatCount(total, 'video file', 'video files')} queued for analysis`;
    if (state === 'complete') return `${formatCount(Number(job.done) || 0, 'clip', 'clips')} analysed`;
    return '';
  }

  function jobFacts(state, job) {
    if (state === 'idle') return [];
    const retry = job.root === RETRY_ROOT;
    const count = (value) => (value !== undefined ? numberFormat.format(value) : '');
    return [
      ['Folder', retry ? '' : job.root || ''],
      ['Mode', retry ? 'Retry' : job.full ? 'Full inventory' : (job.limit ? `Sample of up to ${job.limit}` : '')],
      ['Analysed', numberFormat.format(Number(job.done) || 0)],
      ['Failed', numberFormat.format(Number(job.errors) || 0)],
      ['Already ready', numberFormat.format(Number(job.reused) || 0)],
      ['Video files found', count(job.discovered)],
      ['Folders skipped', count(job.excluded_folders)],
      ['Started', formatTime(job.started)],
      ['Finished', formatTime(job.finished)],
    ];
  }

  // The per-location overview shows while an inventory waits for review, and
  // while the analysis of its queue is paused.
  function showsInventory(state, job) {
    const inventory = Array.isArray(job.inventory) ? job.inventory : [];
    return state === 'review' || (Boolean(job.full) && inventory.length > 0 && state === 'paused' && job.stage === 'analysis');
  }

  // A scan under way, or one that waits for the user, comes first in the
  // scan panel and stays in view in the strip under the top bar.
  function jobInView(state) {
    return ACTIVE_JOB.has(state) || state === 'paused' || state === 'review';
  }

  function jobStripText(state, job) {
    const label = JOB_LABELS[state];
    const live = jobLive(state, job);
    const text = live ? `${label} · ${live}` : label;
    return job.message && !ACTIVE_JOB.has(state) ? `${text} — ${job.message}` : text;
  }

  // The last folder scanned, for the scan form; a retry names none.
  function lastRoot(job) {
    return job.root && job.root !== RETRY_ROOT ? job.root : '';
  }

  // The state is read every second while something is under way, else
  // every five.
  function pollDelay(service, closing) {
    const busy = ACTIVE_JOB.has(service?.job?.state) || service?.setup?.state === 'running'
      || Boolean(closing) || Boolean(service?.closing);
    return busy ? FAST_POLL_MS : SLOW_POLL_MS;
  }

  // ---------------------------------------------------------------- settings

  // The readiness list of the settings, as [kind, text], and the top bar's
  // chip.
  function healthView(health) {
    const ai = health?.ai || {};
    const ffmpeg = Boolean(health?.ffmpeg);
    const missing = Array.isArray(ai.missing) ? ai.missing : [];
    return {
      ready: Boolean(ai.ready) && ffmpeg,
      items: [
        ai.error ? ['bad', `Model server: ${ai.error}`] : ['good', 'Model server is running.'],
        missing.length > 0 ? ['bad', `Models missing: ${missing.join(', ')}`] : ['good', 'Models installed.'],
        ffmpeg ? ['good', 'FFmpeg tools installed.'] : ['bad', 'FFmpeg tools are missing.'],
      ],
      chip: ai.ready ? 'FFmpeg missing' : 'Local AI not ready',
    };
  }

  function cacheUsage(cache) {
    const limitGb = Number(cache.preview_limit_gb) || 0;
    const used = Number(cache.preview_bytes) || 0;
    return {
      limitGb,
      used,
      text: `${formatBytes(used)} of ${limitGb} GB used by ${formatCount(cache.preview_count, 'preview', 'previews')}. Frames take ${formatBytes(cache.frames_bytes)}.`,
    };
  }

  // The clean-up of offline clips: what the list of /api/offline says, and
  // the question asked before the chosen locations' clips are removed.
  function offlineSummary(answer) {
    const locations = Array.isArray(answer?.locations) ? answer.locations : [];
    if (!locations.length) return 'No clip is offline.';
    return `${formatCount(answer.total, 'offline clip', 'offline clips')} in ${formatCount(locations.length, 'location', 'locations')}`;
  }

  function cleanUpQuestion(answer, chosen) {
    const locations = (answer?.locations || []).filter(({ location }) => chosen.includes(location));
    const count = locations.reduce((sum, { count: n }) => sum + (Number(n) || 0), 0);
    const names = locations.map(({ location }) => location || '(top folder)').join(', ');
    return `Remove ${formatCount(count, 'offline clip', 'offline clips')} of ${names} from the catalogue? `
      + 'Their descriptions, corrections and favourite marks go with them; no file is touched, and a backup is taken first.';
  }

  function aboutFacts(service) {
    const totals = service.totals || {};
    return [
      ['Clips', numberFormat.format(Number(totals.total) || 0)],
      ['Footage size', formatBytes(totals.bytes)],
      ['Favourites', numberFormat.format(Number(totals.favourites) || 0)],
      ['Analysis time', Number(totals.seconds) > 0 ? formatElapsed(totals.seconds) : ''],
      ['Scan roots', (service.roots || []).join(', ')],
      ['Workspace', service.workspace || ''],
      ['Version', service.version || ''],
    ];
  }

  // ------------------------------------------------------- favourite marks

  // The marks changed on this page, each with the moment it was changed or
  // its change answered, and those whose change is unanswered. A read of
  // clips sent before that moment, or while the change is unanswered, may
  // have been answered by the service before it stored the change: the mark
  // the read brings is the old one.
  const NO_MARKS = Object.freeze({ moment: 0, own: Object.freeze({}), pending: Object.freeze({}) });

  function noteMark(marks, id, value) {
    const moment = marks.moment + 1;
    return { ...marks, moment, own: { ...marks.own, [id]: { value, moment } } };
  }

  function markPending(marks, id, pending) {
    const rest = { ...marks.pending };
    if (pending) rest[id] = true;
    else delete rest[id];
    return { ...marks, pending: rest };
  }

  // A clip from a read sent at `since` (the marks' moment then), with this
  // page's own mark if a change of it overlapped the read.
  function withOwnMark(clip, since, marks) {
    const own = marks.own[clip?.id];
    if (!own || (own.moment <= since && !marks.pending[clip.id]) || own.value === clip.favourite) return clip;
    return { ...clip, favourite: own.value };
  }

  // The marks noted between two states of them, as [id, value].
  function marksNotedSince(before, after) {
    return Object.entries(after.own)
      .filter(([id, own]) => before.own[id]?.moment !== own.moment)
      .map(([id, own]) => [id, own.value]);
  }

  // ------------------------------------------------------------------- store

  // The page's one shared state. Sections read it with get(), change it with
  // set({ key: value }) and hear of changes with subscribe(keys, listener):
  // a listener is called with the new state and the one it saw last, once
  // one of its keys holds another value (compared by identity). A set made
  // while listeners run is heard in the same round, after the listener that
  // made it returns, so each listener sees every state in order and is
  // never called inside itself.
  function createStore(initial) {
    let state = Object.freeze({ ...initial });
    const listeners = [];
    let notifying = false;

    function get() {
      return state;
    }

    function set(change) {
      if (Object.keys(change).every((key) => Object.is(state[key], change[key]))) return;
      state = Object.freeze({ ...state, ...change });
      notify();
    }

    function notify() {
      if (notifying) return;
      notifying = true;
      try {
        for (let heard = true; heard;) {
          heard = false;
          for (const listener of [...listeners]) heard = tell(listener) || heard;
        }
      } finally {
        notifying = false;
      }
    }

    function tell(listener) {
      const seen = listener.seen;
      if (!listener.active || !listener.keys.some((key) => !Object.is(seen[key], state[key]))) return false;
      listener.seen = state;
      listener.heard(state, seen);
      return true;
    }

    function subscribe(keys, heard) {
      const listener = { keys, heard, seen: state, active: true };
      listeners.push(listener);
      return () => {
        listener.active = false;
        listeners.splice(listeners.indexOf(listener), 1);
      };
    }

    return { get, set, subscribe };
  }

  // ---------------------------------------------------------------- requests

  class ApiError extends Error {
    constructor(message, status, code) {
      super(message);
      this.status = status;
      this.code = code;
    }
  }

  const isAbort = (error) => error?.name === 'AbortError';
  const STALE_TOKEN = 'Refresh Kestrin before trying again';

  // The service's JSON routes: every answer is a JSON object, and every
  // failure an ApiError with a sentence for the user (the service's own
  // when it gave one). An abort passes through as it is. POSTs carry the
  // access token, which the page learns from the state: `refreshToken`
  // reads the state again.
  function createApi({ send = (...args) => fetch(...args), refreshToken }) {
    let token = '';

    async function readAnswer(path, init) {
      try {
        const answer = await send(path, { cache: 'no-store', ...init });
        return { answer, text: await answer.text() };
      } catch (error) {
        if (isAbort(error)) throw error;
        throw new ApiError(MESSAGES.offline, 0);
      }
    }

    async function request(path, init) {
      const { answer, text } = await readAnswer(path, init);
      let body = null;
      try {
        body = text ? JSON.parse(text) : null;
      } catch {
        body = null;
      }
      if (!answer.ok) {
        const message = typeof body?.error === 'string' && body.error
          ? body.error
          : `Kestrin answered ${answer.status}${answer.statusText ? ` ${answer.statusText}` : ''}.`;
        throw new ApiError(message, answer.status, body?.code);
      }
      if (body === null || typeof body !== 'object') {
        throw new ApiError('Kestrin sent an answer this page cannot read.', answer.status);
      }
      return body;
    }

    function getJson(path, { signal } = {}) {
      return request(path, { signal });
    }

    async function post(path, body = {}, { signal } = {}) {
      if (!token) await refreshToken();
      const once = () => request(path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kestrin-Token': token },
        body: JSON.stringify(body),
        signal,
      });
      try {
        return await once();
      } catch (error) {
        // A restarted service has a new token: fetch it once and try again.
        if (error.status === 403 && error.message === STALE_TOKEN) {
          const before = token;
          await refreshToken();
          if (token && token !== before) return once();
        }
        throw error;
      }
    }

    // A state without a token leaves the one known.
    function useToken(value) {
      token = value || token;
    }

    return { getJson, post, useToken };
  }

  return {
    MESSAGES, CONTROLS, JOB_LABELS, STATUS_BADGES, SHOT_LABELS, FRAME_COUNT, NO_FILTERS, NO_MARKS,
    codePoints, trimmed, keywordList,
    formatNumber, formatCount, formatBytes, formatDuration, formatResolution, formatFps, formatElapsed, formatTime,
    hasFrames, cardLabel, cardKey, errorGist, detailsFacts, offlineSummary, cleanUpQuestion,
    readAddress, filtered, addressFor, listParams,
    checkCorrections, correctionsBody, fieldOfMessage, checkScanForm, checkBudget, checkExclusion,
    jobStateOf, enabledControls, jobProgress, jobLive, jobFacts, showsInventory, jobInView, jobStripText, lastRoot, pollDelay,
    healthView, cacheUsage, aboutFacts,
    noteMark, markPending, withOwnMark, marksNotedSince,
    createStore, ApiError, isAbort, createApi,
  };
})();

// The page. Each section draws its part of the window from the store and
// writes back what the user does; sections never call one another. The
// store's keys, and who writes them:
//   service        the last answer of /api/state: the state poll
//   problem        why that answer could not be had: the state poll
//   closing        '', 'closing' or 'closed': the state poll, and the quit
//   query          the search words and filters: the library
//   shown          id → clip of every card in the grid: the library
//   searchWarning  { text } of each list answer, a fresh object each time:
//                  the library
//   sheet          the id of the open panel, or '': the panels
//   details        null, or { id, clip, change, fillForm } for the clip the
//                  details show: the library opens it ('opened'), the details
//                  and the corrections put the clip they read ('read'), a
//                  favourite mark changed here patches it ('mark')
//   clipRead       the latest clip read on its own: the details, the
//                  corrections
//   marks          the favourite marks changed on this page: the favourites
const KestrinPage = (() => {
  const H = PageHelpers;
  const { MESSAGES, FRAME_COUNT, isAbort } = H;
  const PAGE_SIZE = 60;
  const REFRESH_CHUNK = 500;
  const SEARCH_DEBOUNCE_MS = 250;
  const LIVE_REFRESH_MS = 3000;
  const CARD_FRAME = 2;

  const $ = (id) => document.getElementById(id);

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function fillFacts(list, rows) {
    const nodes = [];
    for (const [term, value] of rows) {
      if (value === '' || value === null || value === undefined) continue;
      nodes.push(element('dt', '', term), element('dd', '', value));
    }
    list.replaceChildren(...nodes);
  }

  function setText(id, text) {
    const node = $(id);
    if (node.textContent !== text) node.textContent = text;
  }

  function toast(message, kind = 'error') {
    const item = element('div', `toast toast-${kind}`);
    item.append(element('p', '', message));
    const close = element('button', 'icon-button', '×');
    close.type = 'button';
    close.setAttribute('aria-label', 'Dismiss');
    close.addEventListener('click', () => item.remove());
    item.append(close);
    $('toasts').append(item);
    setTimeout(() => item.remove(), kind === 'error' ? 9000 : 4000);
  }

  const frameAddress = (clip, index) => `/media/${clip.id}/frame-${index}.jpg?v=${clip.fingerprint || ''}`;

  // A keystroke meant for the page rather than for a text field.
  function isPageShortcut(event) {
    if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return false;
    const target = event.target;
    return !(target instanceof Element && target.closest('input, textarea, select, [contenteditable="true"]') !== null);
  }

  // -------------------------------------------------------- the state poll

  function watchServiceState(store, api) {
    let request = null;
    let timer = null;

    function refresh() {
      if (!request) {
        request = api.getJson('/api/state')
          .then((value) => {
            api.useToken(value.token);
            const { closing } = store.get();
            store.set({ service: value, problem: '', closing: value.closing && !closing ? 'closing' : closing });
            return value;
          })
          .catch((error) => {
            if (store.get().closing) {
              store.set({ closing: 'closed' });
            } else {
              store.set({
                problem: error.message === MESSAGES.offline ? MESSAGES.offline : `Could not read Kestrin's state: ${error.message}`,
              });
            }
            return null;
          })
          .finally(() => {
            request = null;
          });
      }
      return request;
    }

    function schedule() {
      clearTimeout(timer);
      timer = null;
      const { service, closing } = store.get();
      if (document.hidden || closing === 'closed') return;
      timer = setTimeout(poll, H.pollDelay(service, closing));
    }

    // Also what follows a command: it changes the state, so its outcome
    // shows now, and the polls go on at the pace the new state asks for.
    async function poll() {
      await refresh();
      schedule();
    }

    document.addEventListener('visibilitychange', () => {
      if (document.hidden) {
        clearTimeout(timer);
        timer = null;
      } else {
        poll();
      }
    });

    return { refresh, poll, schedule };
  }

  // ---------------------------------------------------------------- panels

  function createPanels(store) {
    const openers = new WeakMap(); // dialog → what had the focus when it opened

    for (const dialog of document.querySelectorAll('dialog')) {
      dialog.addEventListener('click', (event) => {
        // A click on the backdrop lands on the dialog element itself.
        if (event.target === dialog) dialog.close();
        if (event.target.closest('[data-close]')) dialog.close();
      });
      // The close event comes a little after the dialog has closed, when the
      // browser may have given the focus back and the user may have moved it
      // on: only a focus left nowhere is taken back to the opener.
      dialog.addEventListener('close', () => {
        const target = openers.get(dialog);
        openers.delete(dialog);
        const active = document.activeElement;
        const lost = !active || active === document.body || dialog.contains(active);
        if (lost && target && target.isConnected && typeof target.focus === 'function') target.focus({ preventScroll: true });
        if (store.get().sheet === dialog.id) store.set({ sheet: '' });
      });
    }

    function open(dialog) {
      if (dialog.open) return;
      for (const other of document.querySelectorAll('dialog[open]')) other.close();
      openers.set(dialog, document.activeElement);
      store.set({ sheet: dialog.id });
      dialog.showModal();
    }

    return { open };
  }

  // -------------------------------------------------- top bar and footer

  function createFrame(store) {
    store.subscribe(['service'], ({ service }) => {
      const totals = service.totals || {};
      setText('facts', [
        H.formatCount(totals.total, 'clip', 'clips'),
        H.formatBytes(totals.bytes),
        H.formatCount(totals.favourites, 'favourite', 'favourites'),
        ...(Number(service.offline) > 0 ? [H.formatCount(service.offline, 'offline', 'offline')] : []),
      ].join(' · '));
      setText('workspace-line', service.workspace ? `Workspace ${service.workspace}` : '');
      setText('version', service.version ? `Kestrin ${service.version}` : '');
    });

    store.subscribe(['problem'], ({ problem }) => {
      if (problem) $('problem').textContent = problem;
      $('problem').hidden = !problem;
    });

    // Every state read while Kestrin quits closes the panels again.
    store.subscribe(['service', 'closing'], ({ closing }) => {
      if (!closing) return;
      const overlay = $('closing');
      const wasHidden = overlay.hidden;
      for (const dialog of document.querySelectorAll('dialog[open]')) dialog.close();
      overlay.hidden = false;
      document.body.classList.add('is-closing');
      if (closing === 'closed') {
        setText('closing-title', 'Kestrin has closed');
        setText('closing-text', 'You can close this window. Start Kestrin again to go on browsing.');
      } else {
        setText('closing-title', 'Kestrin is closing');
        setText('closing-text', 'Kestrin is finishing its current work and quitting.');
      }
      if (wasHidden) overlay.focus();
    });
  }

  // ------------------------------------------------------------ favourites

  function createFavourites(store, api, serviceState) {
    // The grid's record of a clip, else the details'.
    function clipOf(id) {
      const { shown, details } = store.get();
      return shown.get(id) || (details?.id === id ? details.clip : null);
    }

    async function toggle(id) {
      const clip = clipOf(id);
      if (!clip || store.get().marks.pending[id]) return;
      const value = !clip.favourite;
      store.set({ marks: H.noteMark(H.markPending(store.get().marks, id, true), id, value) });
      try {
        await api.post(`/api/clips/${id}/favourite`, { value });
        serviceState.refresh();
      } catch (error) {
        store.set({ marks: H.noteMark(store.get().marks, id, !value) });
        toast(`Could not change the favourite mark: ${error.message}`);
      } finally {
        const marks = H.markPending(store.get().marks, id, false);
        store.set({ marks: H.noteMark(marks, id, marks.own[id].value) });
      }
    }

    // A read of clips notes the moment it is sent, and passes what it
    // brings through withOwn with that moment.
    const moment = () => store.get().marks.moment;
    const withOwn = (clip, since) => H.withOwnMark(clip, since, store.get().marks);

    return { toggle, moment, withOwn };
  }

  // ---------------------------------------------------------- library cards

  function starIcon() {
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    path.setAttribute('d', 'M12 3.5l2.6 5.3 5.9.9-4.2 4.1 1 5.8L12 16.9l-5.3 2.7 1-5.8L3.5 9.7l5.9-.9z');
    svg.append(path);
    return svg;
  }

  function placeholder(clip) {
    const box = element('div', 'placeholder');
    if (clip.status === 'pending') {
      box.append(element('strong', '', 'Waiting for analysis'), element('span', '', 'No frames yet'));
    } else if (clip.status === 'error') {
      box.append(element('strong', '', 'Analysis failed'), element('span', 'clamp', H.errorGist(clip)));
    } else {
      box.append(element('strong', '', 'Frame not available'));
    }
    return box;
  }

  function favouriteStar(clip) {
    const star = element('button', 'fav-mark');
    star.type = 'button';
    star.tabIndex = -1;
    star.title = clip.favourite ? 'Remove from favourites (f)' : 'Add to favourites (f)';
    star.setAttribute('aria-label', star.title);
    star.setAttribute('aria-pressed', String(Boolean(clip.favourite)));
    star.append(starIcon());
    return star;
  }

  // The card's picture box: its middle frame, fetched once the card comes
  // near the viewport (frameObserver), or what stands in for it.
  function cardThumb(clip, frameObserver) {
    const thumb = element('div', 'thumb');
    if (H.hasFrames(clip)) {
      const image = element('img', 'frame');
      image.alt = '';
      image.loading = 'lazy';
      image.decoding = 'async';
      image.draggable = false;
      image.dataset.src = frameAddress(clip, CARD_FRAME);
      image.addEventListener('error', () => image.replaceWith(placeholder({ status: 'missing' })), { once: true });
      thumb.append(image);
      frameObserver.observe(image);
    } else {
      thumb.append(placeholder(clip));
    }
    if (H.STATUS_BADGES[clip.status]) {
      thumb.append(element('span', `badge badge-${clip.status}`, H.STATUS_BADGES[clip.status]));
    }
    if (clip.offline) {
      const mark = element('span', 'offline-mark', 'Offline');
      mark.title = 'The last scan did not find this file';
      thumb.append(mark);
    }
    thumb.append(favouriteStar(clip));
    const duration = H.formatDuration(clip.metadata?.duration);
    if (duration) thumb.append(element('span', 'duration', duration));
    thumb.append(element('p', 'card-note'));
    return thumb;
  }

  function cardBody(clip) {
    const body = element('div', 'card-body');
    body.append(element('h3', 'card-title', clip.title));
    const sub = element('p', 'card-sub');
    const resolution = H.formatResolution(clip.metadata);
    if (resolution) sub.append(element('span', 'res', resolution));
    sub.append(element('span', 'loc', clip.location || clip.relative_path || ''));
    body.append(sub);
    return body;
  }

  function fillCard(card, clip, frameObserver) {
    card.dataset.status = clip.status;
    card.dataset.key = H.cardKey(clip);
    card.setAttribute('aria-label', H.cardLabel(clip));
    card.classList.toggle('is-favourite', Boolean(clip.favourite));
    card.classList.toggle('is-offline', Boolean(clip.offline));
    card.replaceChildren(cardThumb(clip, frameObserver), cardBody(clip));
  }

  // The cards of the grid and the clips they show, kept in step: a card is
  // made once per clip and patched in place when its clip changes. The store
  // hears of the clips shown after every change.
  function createCards(store, grid, hover) {
    const clips = new Map(); // id → public clip view, for every card shown
    const cards = new Map(); // id → card element

    // A frame is fetched only when its card comes near the viewport.
    const frameObserver = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const image = entry.target;
        frameObserver.unobserve(image);
        if (image.dataset.src) {
          image.src = image.dataset.src;
          delete image.dataset.src;
        }
      }
    }, { rootMargin: '600px 0px' });

    const publish = () => store.set({ shown: new Map(clips) });

    function createCard(clip) {
      const card = element('li', 'card');
      card.dataset.id = clip.id;
      card.tabIndex = -1;
      fillCard(card, clip, frameObserver);
      return card;
    }

    function updateCard(card, clip) {
      if (card.dataset.key === H.cardKey(clip)) return;
      // A preview playing on this card goes with its old contents.
      if (hover.current() === card.dataset.id) hover.stop();
      const hadFocus = card.contains(document.activeElement);
      fillCard(card, clip, frameObserver);
      if (hadFocus) card.focus({ preventScroll: true });
    }

    // The card of a clip, made if it has none.
    function cardFor(clip) {
      clips.set(clip.id, clip);
      let card = cards.get(clip.id);
      if (card) {
        updateCard(card, clip);
        return { card, fresh: false };
      }
      card = createCard(clip);
      cards.set(clip.id, card);
      return { card, fresh: true };
    }

    function remember(clip) {
      clips.set(clip.id, clip);
      const card = cards.get(clip.id);
      if (card) updateCard(card, clip);
      publish();
    }

    function append(list) {
      const fragment = document.createDocumentFragment();
      for (const clip of list) {
        const { card, fresh } = cardFor(clip);
        if (fresh) fragment.append(card);
      }
      grid.append(fragment);
      ensureRovingStop();
      publish();
    }

    // Places the fresh list in order, reusing every card that is still there,
    // so a refresh during a scan touches only what changed.
    function reconcile(list) {
      const focused = document.activeElement;
      const seen = new Set();
      let anchor = grid.firstElementChild;
      for (const clip of list) {
        if (seen.has(clip.id)) continue;
        seen.add(clip.id);
        const { card } = cardFor(clip);
        if (card === anchor) anchor = anchor.nextElementSibling;
        else grid.insertBefore(card, anchor);
      }
      for (const [id, card] of cards) {
        if (!seen.has(id)) {
          card.remove();
          cards.delete(id);
          clips.delete(id);
        }
      }
      if (focused && focused !== document.activeElement && focused.isConnected) focused.focus({ preventScroll: true });
      ensureRovingStop();
      publish();
    }

    function clear() {
      grid.replaceChildren();
      cards.clear();
      clips.clear();
      publish();
    }

    // The grid is one Tab stop: the card that has it, else the first.
    function ensureRovingStop() {
      if (grid.querySelector('.card[tabindex="0"]')) return;
      const first = grid.firstElementChild;
      if (first) first.tabIndex = 0;
    }

    return { clip: (id) => clips.get(id), count: () => cards.size, remember, append, reconcile, clear };
  }

  // ------------------------------------------------------ grid and keyboard

  function focusCard(grid, card) {
    if (!card) return;
    for (const other of grid.querySelectorAll('.card[tabindex="0"]')) other.tabIndex = -1;
    card.tabIndex = 0;
    card.focus();
  }

  function columnCount(grid) {
    const columns = getComputedStyle(grid).gridTemplateColumns.split(' ').filter(Boolean).length;
    return Math.max(1, columns);
  }

  // The card a key moves to from the card at `index`, or -1 for a key that
  // does not move.
  function cardAfterKey(key, index, count, columns) {
    switch (key) {
      case 'ArrowRight': return index + 1;
      case 'ArrowLeft': return index - 1;
      case 'ArrowDown': return index + columns;
      case 'ArrowUp': return index - columns;
      case 'Home': return 0;
      case 'End': return count - 1;
      case 'PageDown': return Math.min(count - 1, index + columns * 3);
      case 'PageUp': return Math.max(0, index - columns * 3);
      default: return null;
    }
  }

  // The grid moved through with the arrows, Home, End and the page keys;
  // Enter, the space bar or a click opens a card, its star marks it.
  function listenToGrid(grid, { open, toggleFavourite, nearEnd }) {
    grid.addEventListener('focusin', (event) => {
      const card = event.target.closest('.card');
      if (!card) return;
      for (const other of grid.querySelectorAll('.card[tabindex="0"]')) if (other !== card) other.tabIndex = -1;
      card.tabIndex = 0;
    });

    grid.addEventListener('keydown', (event) => {
      const card = event.target.closest?.('.card');
      if (!card || event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        open(card.dataset.id);
        return;
      }
      const all = grid.children;
      const columns = columnCount(grid);
      const next = cardAfterKey(event.key, Array.prototype.indexOf.call(all, card), all.length, columns);
      if (next === null) return;
      event.preventDefault();
      if (next >= 0 && next < all.length) focusCard(grid, all[next]);
      if (next >= all.length - columns * 2) nearEnd();
    });

    grid.addEventListener('click', (event) => {
      const card = event.target.closest('.card');
      if (!card) return;
      if (event.target.closest('.fav-mark')) {
        event.stopPropagation();
        toggleFavourite(card.dataset.id);
        return;
      }
      focusCard(grid, card);
      open(card.dataset.id);
    });
  }

  // ------------------------------------------------- search and filters

  const filterControls = () => ({
    location: $('filter-location'),
    kind: $('filter-kind'),
    status: $('filter-status'),
    favourite: $('filter-favourite'),
    offline: $('filter-offline'),
  });

  function ensureOption(select, value, label) {
    if (!value) return;
    if (![...select.options].some((option) => option.value === value)) {
      const option = element('option', '', label || value);
      option.value = value;
      select.append(option);
    }
  }

  function showQueryInControls(query) {
    const filters = filterControls();
    if ($('search').value !== query.q) $('search').value = query.q;
    ensureOption(filters.location, query.location);
    ensureOption(filters.kind, query.kind);
    ensureOption(filters.status, query.status);
    filters.location.value = query.location;
    filters.kind.value = query.kind;
    filters.status.value = query.status;
    filters.favourite.checked = query.favourite;
    filters.offline.value = query.offline || '';
    $('clear-filters').hidden = !H.filtered(query);
    document.title = query.q.trim() ? `${query.q.trim()} — Kestrin` : 'Kestrin';
  }

  function showLocations(locations, query) {
    const select = filterControls().location;
    const options = [element('option', '', 'All locations')];
    options[0].value = '';
    for (const { location, count } of locations) {
      const option = element('option', '', `${location || '(top folder)'} (${H.formatNumber(count)})`);
      option.value = location;
      options.push(option);
    }
    select.replaceChildren(...options);
    ensureOption(select, query.location);
    select.value = query.location;
  }

  function writeAddress(query, push) {
    const target = H.addressFor(query, window.location.pathname);
    const here = `${window.location.pathname}${window.location.search}`;
    if (target === here) return;
    if (push) window.history.pushState(null, '', target);
    else window.history.replaceState(null, '', target);
  }

  // The search box and the filters write the query to the store and to the
  // address. `listing` tells how the list of the current query went, for
  // Enter in the search box.
  function listenToQueryControls(store, listing) {
    let searchTimer = null;
    let searchSessionPushed = false;

    function changeQuery(change, push) {
      const query = { ...store.get().query, ...change };
      writeAddress(query, push);
      store.set({ query });
    }

    $('search').addEventListener('focus', () => {
      searchSessionPushed = false;
    });
    $('search').addEventListener('input', () => {
      clearTimeout(searchTimer);
      searchTimer = setTimeout(() => {
        const q = $('search').value;
        if (q === store.get().query.q) return;
        // The first change of a typing session makes a history entry; the
        // rest of the session refines it, so Back returns to before the search.
        changeQuery({ q }, !searchSessionPushed);
        searchSessionPushed = true;
      }, SEARCH_DEBOUNCE_MS);
    });
    // Enter leads into the results, once they are there: it may come before
    // the search was even sent. After a failed search it runs it again.
    $('search-form').addEventListener('submit', async (event) => {
      event.preventDefault();
      clearTimeout(searchTimer);
      const q = $('search').value;
      if (q !== store.get().query.q) changeQuery({ q }, !searchSessionPushed);
      else if (listing.failed()) listing.reload(); // the same search again
      searchSessionPushed = true;
      const generation = listing.generation();
      await listing.firstPage();
      if (generation === listing.generation() && document.activeElement === $('search')) listing.focusFirst();
    });
    const filters = filterControls();
    filters.location.addEventListener('change', () => changeQuery({ location: filters.location.value }, true));
    filters.kind.addEventListener('change', () => changeQuery({ kind: filters.kind.value }, true));
    filters.status.addEventListener('change', () => changeQuery({ status: filters.status.value }, true));
    filters.favourite.addEventListener('change', () => changeQuery({ favourite: filters.favourite.checked }, true));
    filters.offline.addEventListener('change', () => changeQuery({ offline: filters.offline.value }, true));
    $('clear-filters').addEventListener('click', () => {
      changeQuery(H.NO_FILTERS, true);
      filters.location.focus();
    });
    window.addEventListener('popstate', () => store.set({ query: H.readAddress(window.location.search) }));
  }

  // ---------------------------------------------------------------- library

  function showSummary(list, query) {
    if (list.total === null) {
      setText('summary-total', list.failure ? '' : 'Loading…');
      $('summary-mode').hidden = true;
      $('summary').hidden = Boolean(list.failure);
      return;
    }
    $('summary').hidden = false;
    const searching = query.q.trim() !== '';
    setText('summary-total', searching
      ? H.formatCount(list.total, 'match', 'matches')
      : H.formatCount(list.total, 'clip', 'clips'));
    const mode = $('summary-mode');
    mode.hidden = !searching || list.mode === 'browse';
    mode.textContent = list.mode === 'semantic' ? 'Semantic' : 'Keyword';
    mode.dataset.mode = list.mode;
    mode.title = list.mode === 'semantic'
      ? 'Ranked by meaning and by matching words'
      : 'Ranked by matching words only';
  }

  // What the empty library says: the catalogue is empty, the list failed, or
  // the query leaves nothing.
  function emptyMessage(list, query, catalogueEmpty) {
    const searching = query.q.trim() !== '';
    if (catalogueEmpty && !((searching || H.filtered(query)) && !list.failure)) {
      return ['No clips catalogued yet', 'Scan a footage folder to build your library. Kestrin only reads your media; it never changes it.', true];
    }
    if (list.failure && searching) {
      return ['The search could not be run', 'Press Enter in the search box to try again, or change the words.', false];
    }
    if (list.failure) return ['The library could not be listed', 'Kestrin keeps trying as the catalogue changes.', false];
    const text = !searching ? 'Clear a filter to see more clips.'
      : H.filtered(query) ? 'Try other words, or clear the filters.' : 'Try other words.';
    return [searching ? 'Nothing matches this search' : 'No clips match these filters', text, false];
  }

  function showEmpty(list, query, service, cardCount) {
    const empty = $('empty');
    if ((!list.loaded && !list.failure) || cardCount > 0) {
      empty.hidden = true;
      return;
    }
    empty.hidden = false;
    const [title, text, offerScan] = emptyMessage(list, query, (service?.totals?.total ?? 0) === 0);
    setText('empty-title', title);
    setText('empty-text', text);
    $('empty-scan').hidden = !offerScan;
    setText('empty-detail', list.failure ? `Could not list clips: ${list.failure}` : '');
  }

  // The list of the current query in the grid: its first page, the next
  // ones as the user nears the end, and the cards already loaded read again
  // and patched in place while the catalogue changes.
  function createListing(store, api, favourites, cards, hover) {
    const list = {
      generation: 0,
      controller: null,
      loading: false,
      complete: false,
      total: null,
      mode: 'browse',
      failure: '',
      loaded: false,
      firstPage: Promise.resolve(), // settles once the first page of the current query is shown
    };
    let liveTimer = null;
    let lastLiveRefresh = 0;
    let librarySignature = '';
    let locationSignature = '';

    const redraw = () => {
      showSummary(list, store.get().query);
      showEmpty(list, store.get().query, store.get().service, cards.count());
    };

    function showSearchWarning(warning) {
      const banner = $('search-warning');
      banner.textContent = warning || '';
      banner.hidden = !warning;
      // A fresh object for every answer, so that each one is heard.
      store.set({ searchWarning: { text: warning || '' } });
    }

    function loadFirstPage() {
      list.firstPage = startFirstPage();
      return list.firstPage;
    }

    async function startFirstPage() {
      list.controller?.abort();
      list.generation += 1;
      list.controller = new AbortController();
      Object.assign(list, { complete: false, total: null, failure: '', loaded: false, loading: false });
      hover.stop();
      cards.clear();
      setText('grid-status', '');
      showSummary(list, store.get().query);
      $('empty').hidden = true;
      await loadNextPage();
    }

    async function loadNextPage() {
      if (list.loading || list.complete) return;
      const generation = list.generation;
      const offset = cards.count();
      list.loading = true;
      if (offset > 0) setText('grid-status', 'Loading more clips…');
      try {
        const since = favourites.moment();
        const page = await api.getJson(`/api/clips?${H.listParams(store.get().query, offset, PAGE_SIZE)}`, { signal: list.controller.signal });
        if (generation !== list.generation) return;
        showPage(page, since);
      } catch (error) {
        if (isAbort(error) || generation !== list.generation) return;
        list.failure = error.message;
        list.loaded = true;
        setText('grid-status', cards.count() > 0 ? `Could not load more clips: ${error.message}` : '');
      } finally {
        if (generation === list.generation) {
          list.loading = false;
          redraw();
        }
      }
      if (generation === list.generation && !list.complete && !list.failure && sentinelNear()) {
        loadNextPage();
      }
    }

    function showPage(page, since) {
      list.failure = '';
      list.loaded = true;
      list.total = Number(page.total) || 0;
      list.mode = page.mode || 'browse';
      const clips = (Array.isArray(page.clips) ? page.clips : []).map((clip) => favourites.withOwn(clip, since));
      cards.append(clips);
      const shown = cards.count();
      list.complete = clips.length < PAGE_SIZE || shown >= list.total;
      showSearchWarning(page.warning);
      setText('grid-status', list.complete && shown > PAGE_SIZE ? `All ${H.formatCount(shown, 'clip', 'clips')} shown` : '');
    }

    // Once Kestrin is quitting the library stays as it is: the service may be
    // gone before the refresh would ask it.
    const quitting = () => Boolean(store.get().closing);

    function scheduleLiveRefresh() {
      if (liveTimer || quitting()) return;
      const wait = Math.max(0, lastLiveRefresh + LIVE_REFRESH_MS - Date.now());
      liveTimer = setTimeout(() => {
        liveTimer = null;
        lastLiveRefresh = Date.now();
        liveRefresh();
      }, wait);
    }

    function stopLiveRefresh() {
      clearTimeout(liveTimer);
      liveTimer = null;
    }

    async function liveRefresh() {
      if (quitting()) return;
      if (list.loading) {
        scheduleLiveRefresh();
        return;
      }
      if (!list.loaded || list.failure || cards.count() === 0) {
        loadFirstPage();
        return;
      }
      const generation = list.generation;
      const since = favourites.moment();
      let fresh;
      try {
        fresh = await readLoaded(generation, since);
      } catch (error) {
        if (!isAbort(error) && generation === list.generation) {
          setText('grid-status', `Could not refresh the library: ${error.message}`);
        }
        return;
      }
      if (!fresh) return;
      cards.reconcile(fresh.clips);
      list.total = fresh.total;
      list.mode = fresh.page?.mode || list.mode;
      list.complete = cards.count() >= fresh.total;
      showSearchWarning(fresh.page?.warning);
      redraw();
    }

    // The clips already loaded, read again in chunks; null once another
    // query has taken over.
    async function readLoaded(generation, since) {
      const wanted = Math.max(cards.count(), PAGE_SIZE);
      const clips = [];
      let total = 0;
      let page = null;
      for (let offset = 0; offset < wanted; offset += REFRESH_CHUNK) {
        page = await api.getJson(`/api/clips?${H.listParams(store.get().query, offset, Math.min(REFRESH_CHUNK, wanted - offset))}`,
          { signal: list.controller.signal });
        if (generation !== list.generation) return null;
        total = Number(page.total) || 0;
        clips.push(...(page.clips || []).map((clip) => favourites.withOwn(clip, since)));
        if ((page.clips || []).length === 0) break;
      }
      return { clips, total, page };
    }

    // While the catalogue changes (a scan adds and finishes clips), the cards
    // already loaded are fetched again at a calm pace and patched in place.
    function followCatalogue(service) {
      const locations = service.locations || [];
      const locationsNow = JSON.stringify(locations);
      if (locationsNow !== locationSignature) {
        locationSignature = locationsNow;
        showLocations(locations, store.get().query);
      }
      const totals = service.totals || {};
      const signature = JSON.stringify([service.counts, totals.total, totals.favourites, locations.length, service.offline]);
      if (signature !== librarySignature) {
        const first = librarySignature === '';
        librarySignature = signature;
        if (!first) scheduleLiveRefresh();
      }
      showEmpty(list, store.get().query, service, cards.count());
    }

    return {
      loadFirstPage,
      loadNextPage,
      followCatalogue,
      stopLiveRefresh,
      failed: () => Boolean(list.failure),
      generation: () => list.generation,
      firstPage: () => list.firstPage,
      showSummary: () => showSummary(list, store.get().query),
    };
  }

  function sentinelNear() {
    const box = $('sentinel').getBoundingClientRect();
    return box.top < window.innerHeight + 800;
  }

  // The library: the grid with its hover previews, the list of the current
  // query, and the search box and filters that choose it.
  function createLibrary(store, api, favourites) {
    const grid = $('grid');
    const hover = HoverPreview.attach(grid, {
      post: api.post,
      getJson: api.getJson,
      describe(card) {
        const clip = cards.clip(card.dataset.id);
        return clip ? { id: clip.id, hasFrames: H.hasFrames(clip) } : null;
      },
      onError(card, message) {
        const note = card.querySelector('.card-note');
        if (note) note.textContent = `Preview unavailable: ${message}`;
      },
      onClear(card) {
        const note = card.querySelector('.card-note');
        if (note) note.textContent = '';
      },
    });
    const cards = createCards(store, grid, hover);
    const listing = createListing(store, api, favourites, cards, hover);

    // An entry can be stale by the time its callback runs (a page may have
    // arrived in between and pushed the sentinel far down), so the sentinel's
    // place is measured again before another page is asked for.
    new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting) && sentinelNear()) listing.loadNextPage();
    }, { rootMargin: '800px 0px' }).observe($('sentinel'));

    listenToGrid(grid, {
      open: (id) => store.set({ details: { id, clip: cards.clip(id) || null, change: 'opened', fillForm: true } }),
      toggleFavourite: (id) => favourites.toggle(id),
      nearEnd: listing.loadNextPage,
    });
    listenToQueryControls(store, {
      failed: listing.failed,
      reload: listing.loadFirstPage,
      generation: listing.generation,
      firstPage: listing.firstPage,
      focusFirst: () => focusCard(grid, grid.firstElementChild),
    });

    store.subscribe(['service'], ({ service }) => listing.followCatalogue(service));
    store.subscribe(['query'], ({ query }) => {
      showQueryInControls(query);
      listing.loadFirstPage();
    });
    store.subscribe(['marks'], ({ marks }, before) => {
      for (const [id, value] of H.marksNotedSince(before.marks, marks)) {
        const clip = cards.clip(id);
        if (clip && clip.favourite !== value) cards.remember({ ...clip, favourite: value });
      }
    });
    store.subscribe(['clipRead'], ({ clipRead }) => {
      if (clipRead) cards.remember(clipRead);
    });
    store.subscribe(['sheet'], ({ sheet }) => {
      if (sheet) hover.stop();
    });
    store.subscribe(['closing'], ({ closing }) => {
      if (!closing) return;
      hover.stop();
      listing.stopLiveRefresh();
    });

    showQueryInControls(store.get().query);
    listing.showSummary();
    return { start: listing.loadFirstPage };
  }

  // '/' leads to the search box; 'f' marks the clip of the details, or of
  // the card that has the focus, as a favourite.
  function listenForShortcuts(store, favourites) {
    document.addEventListener('keydown', (event) => {
      if (!isPageShortcut(event)) return;
      if (event.key === '/' && !document.querySelector('dialog[open]')) {
        event.preventDefault();
        $('search').focus();
        $('search').select();
      } else if (event.key === 'f' || event.key === 'F') {
        const open = $('details').open ? store.get().details?.id : null;
        const card = document.activeElement?.closest?.('.card');
        const id = open || (card && $('grid').contains(card) ? card.dataset.id : null);
        if (id) {
          event.preventDefault();
          favourites.toggle(id);
        }
      }
    });
  }

  // ---------------------------------------------------------------- details

  function frameButton(clip, index, selected, select) {
    const button = element('button', 'frame-button');
    button.type = 'button';
    button.setAttribute('aria-label', `Frame ${index + 1} of ${FRAME_COUNT}`);
    button.setAttribute('aria-pressed', String(index === selected));
    const image = element('img');
    image.alt = '';
    image.decoding = 'async';
    image.src = frameAddress(clip, index);
    image.addEventListener('error', () => button.classList.add('missing'), { once: true });
    button.append(image);
    button.addEventListener('click', () => select(index));
    return button;
  }

  function showFrameInViewer(clip, index) {
    const image = $('viewer-frame');
    image.hidden = false;
    image.alt = `Frame ${index + 1} of ${FRAME_COUNT} of ${clip.title}`;
    const source = frameAddress(clip, index);
    if (image.getAttribute('src') !== source) image.src = source;
    $('viewer-empty').hidden = true;
  }

  function showNoFrames(clip) {
    $('viewer-frame').hidden = true;
    $('viewer-frame').removeAttribute('src');
    const empty = $('viewer-empty');
    empty.hidden = false;
    empty.textContent = clip.status === 'pending'
      ? 'No frames yet: this clip is waiting for analysis.'
      : 'No frames are available for this clip.';
  }

  function showDescription(clip) {
    const ai = clip.ai || {};
    const described = Boolean(ai.title || ai.description || (ai.keywords || []).length);
    setText('ai-title', described ? (ai.title || '') : 'Not described yet.');
    setText('ai-description', ai.description || '');
    $('ai-keywords').replaceChildren(...(Array.isArray(ai.keywords) ? ai.keywords : [])
      .map((keyword) => element('li', 'keyword', keyword)));
    setText('ai-shot', described ? `Shot type: ${H.SHOT_LABELS[clip.shot_type] || clip.shot_type}` : '');
  }

  function showDetailsError(message) {
    const box = $('details-error');
    box.textContent = message;
    box.hidden = false;
  }

  function showDetailsFavourite(clip) {
    const button = $('details-favourite');
    const value = Boolean(clip?.favourite);
    button.setAttribute('aria-pressed', String(value));
    button.title = value ? 'Remove from favourites (f)' : 'Add to favourites (f)';
    button.querySelector('.visually-hidden').textContent = value ? 'Favourite (on)' : 'Favourite (off)';
  }

  // The details of one clip: its frames and preview, facts, path, the
  // model's description, and the actions on the original. Opened by the
  // library through the store; the clip is read afresh as it opens.
  function createDetails(store, api, panels, favourites) {
    let controller = null;
    let previewController = null;
    let selectedFrame = CARD_FRAME;
    const shownClip = () => store.get().details?.clip || null;

    function open({ id, clip }) {
      controller?.abort();
      controller = new AbortController();
      stopPreview();
      selectedFrame = CARD_FRAME;
      $('details-error').hidden = true;
      setText('details-action-status', '');
      setText('preview-status', '');
      if (clip) render(clip);
      else renderLoading();
      panels.open($('details'));
      read(id, Boolean(clip), controller.signal);
    }

    async function read(id, known, signal) {
      try {
        const since = favourites.moment();
        const fresh = favourites.withOwn(await api.getJson(`/api/clips/${id}`, { signal }), since);
        if (store.get().details?.id !== id) return;
        store.set({ details: { id, clip: fresh, change: 'read', fillForm: !known }, clipRead: fresh });
      } catch (error) {
        if (isAbort(error) || store.get().details?.id !== id) return;
        showDetailsError(`Could not load this clip: ${error.message}`);
      }
    }

    function renderLoading() {
      setText('details-title', 'Loading…');
      $('frames').replaceChildren();
      fillFacts($('details-facts'), []);
      setText('details-path', '');
      $('viewer-frame').hidden = true;
      $('viewer-empty').hidden = true;
    }

    function render(clip) {
      setText('details-title', clip.title);
      showDetailsFavourite(clip);
      const framesReady = H.hasFrames(clip);
      $('frames').replaceChildren(...(framesReady
        ? Array.from({ length: FRAME_COUNT }, (_, i) => frameButton(clip, i, selectedFrame, selectFrame))
        : []));
      $('play-preview').disabled = !framesReady;
      // A preview that is playing keeps playing through a refresh.
      if ($('viewer-video').hidden) {
        if (framesReady) showFrameInViewer(clip, selectedFrame);
        else showNoFrames(clip);
      }
      fillFacts($('details-facts'), H.detailsFacts(clip));
      setText('details-path', clip.path || '');
      if (clip.error) showDetailsError(`Analysis failed: ${clip.error}`);
      else $('details-error').hidden = true;
      showDescription(clip);
    }

    function selectFrame(index) {
      selectedFrame = index;
      for (const [i, button] of [...$('frames').children].entries()) {
        button.setAttribute('aria-pressed', String(i === index));
      }
      stopPreview();
      if (shownClip()) showFrameInViewer(shownClip(), index);
    }

    function stopPreview() {
      previewController?.abort();
      previewController = null;
      const video = $('viewer-video');
      video.pause();
      video.removeAttribute('src');
      video.load();
      video.hidden = true;
      $('play-preview').textContent = 'Play preview';
    }

    async function playPreview(clip) {
      previewController?.abort();
      const preview = new AbortController();
      previewController = preview;
      const status = $('preview-status');
      const fail = (text) => {
        status.classList.add('is-error');
        status.textContent = text;
      };
      status.classList.remove('is-error');
      status.textContent = 'Preparing the preview…';
      try {
        const outcome = await HoverPreview.prepare(clip.id, { post: api.post, getJson: api.getJson, signal: preview.signal });
        if (previewController !== preview) return;
        if (outcome === 'busy') {
          status.textContent = 'Another preview is being prepared. Try again shortly.';
          return;
        }
        status.textContent = '';
        const video = $('viewer-video');
        video.src = `/media/${clip.id}/preview.mp4`;
        video.hidden = false;
        $('viewer-frame').hidden = true;
        $('viewer-empty').hidden = true;
        $('play-preview').textContent = 'Show frames';
        video.play().catch((error) => {
          if (!isAbort(error) && previewController === preview) fail(`The preview could not be played: ${error.message}`);
        });
      } catch (error) {
        if (isAbort(error) || previewController !== preview) return;
        fail(`No preview: ${error.message}`);
      }
    }

    async function fileAction(action, doneText) {
      const id = store.get().details?.id;
      if (!id) return;
      const status = $('details-action-status');
      status.classList.remove('is-error');
      status.textContent = '';
      try {
        await api.post(`/api/clips/${id}/${action}`, {});
        status.textContent = doneText;
      } catch (error) {
        status.classList.add('is-error');
        status.textContent = error.message;
      }
    }

    $('viewer-frame').addEventListener('error', () => {
      if ($('viewer-frame').hidden) return;
      $('viewer-frame').hidden = true;
      $('viewer-empty').hidden = false;
      $('viewer-empty').textContent = 'This frame is not available.';
    });
    $('play-preview').addEventListener('click', () => {
      const clip = shownClip();
      if (!clip) return;
      if ($('viewer-video').hidden) {
        playPreview(clip);
        return;
      }
      stopPreview();
      showFrameInViewer(clip, selectedFrame);
    });
    $('details').addEventListener('close', () => {
      stopPreview();
      controller?.abort();
      store.set({ details: null });
    });
    $('details-favourite').addEventListener('click', () => {
      const id = store.get().details?.id;
      if (id) favourites.toggle(id);
    });
    $('details-reveal').addEventListener('click', () => fileAction('reveal', 'Shown in its folder.'));
    $('details-open').addEventListener('click', () => fileAction('open', 'Opened with its usual application.'));

    store.subscribe(['details'], ({ details }) => {
      if (!details) return;
      if (details.change === 'opened') open(details);
      else if (details.change === 'read') render(details.clip);
      else showDetailsFavourite(details.clip);
    });
    // A mark changed on this page shows at once.
    store.subscribe(['marks'], ({ marks, details }, before) => {
      if (!details?.clip) return;
      const noted = H.marksNotedSince(before.marks, marks).find(([id]) => id === details.id);
      if (noted && noted[1] !== details.clip.favourite) {
        store.set({ details: { ...details, clip: { ...details.clip, favourite: noted[1] }, change: 'mark' } });
      }
    });
  }

  // -------------------------------------------------------------- edit form

  const EDIT_FIELDS = { title: 'edit-title', description: 'edit-description', keywords: 'edit-keywords' };

  const correctionsTyped = () => ({
    title: $('edit-title').value,
    description: $('edit-description').value,
    keywords: $('edit-keywords').value,
  });

  // Each field's message beside it; a message that is not about one field
  // goes beside the buttons.
  function showEditMessages(byField, general = '') {
    for (const [field, id] of Object.entries(EDIT_FIELDS)) setText(`${id}-error`, byField[field] || '');
    setText('edit-message', general);
  }

  function showCount(id, text, over) {
    const node = $(id);
    node.textContent = text;
    node.classList.toggle('over', over);
  }

  // Shows the counts and marks the fields that are wrong; the messages, or
  // null when all is right.
  function validateEditForm() {
    const check = H.checkCorrections(correctionsTyped());
    for (const [field, id] of Object.entries(EDIT_FIELDS)) {
      showCount(`${id}-count`, check.counts[field], !check.fieldOk[field]);
      $(id).setAttribute('aria-invalid', String(!check.fieldOk[field]));
    }
    $('edit-save').disabled = $('edit-title').disabled || !check.ok;
    return check.ok ? null : check.problems;
  }

  function fillEditForm(clip) {
    $('edit-title').value = clip.title || '';
    $('edit-description').value = clip.description || '';
    $('edit-keywords').value = (Array.isArray(clip.keywords) ? clip.keywords : []).join('\n');
    validateEditForm();
  }

  // Corrections open once a clip has finished analysis; the reason shows
  // for a clip whose status is known.
  function lockEditForm(locked, status) {
    for (const id of ['edit-title', 'edit-description', 'edit-keywords', 'edit-reset']) $(id).disabled = locked;
    $('edit-locked').hidden = !locked || !status;
    if (locked) $('edit-save').disabled = true;
    else validateEditForm();
  }

  // The user's corrections of the clip in the details, checked as they are
  // typed and saved; the saved clip is read again and shown.
  function createEditForm(store, api, favourites) {
    async function save(id) {
      const body = H.correctionsBody(correctionsTyped());
      $('edit-save').disabled = true;
      showEditMessages({});
      setText('edit-saved', 'Saving…');
      try {
        await api.post(`/api/clips/${id}/edit`, body);
        if (store.get().details?.id !== id) return;
        setText('edit-saved', 'Saved. Search now finds the new words.');
        const since = favourites.moment();
        const fresh = favourites.withOwn(await api.getJson(`/api/clips/${id}`), since);
        if (store.get().details?.id !== id) return;
        store.set({ details: { id, clip: fresh, change: 'read', fillForm: true }, clipRead: fresh });
      } catch (error) {
        if (store.get().details?.id !== id) return;
        setText('edit-saved', '');
        const field = H.fieldOfMessage(error.message);
        if (field) showEditMessages({ [field]: error.message });
        else showEditMessages({}, error.message);
      } finally {
        if (store.get().details?.id === id) validateEditForm();
      }
    }

    for (const id of Object.values(EDIT_FIELDS)) {
      $(id).addEventListener('input', () => {
        showEditMessages(validateEditForm() || {});
        setText('edit-saved', '');
      });
    }
    $('edit-reset').addEventListener('click', () => {
      const clip = store.get().details?.clip;
      if (clip) fillEditForm(clip);
      showEditMessages({});
    });
    $('edit-form').addEventListener('submit', (event) => {
      event.preventDefault();
      const id = store.get().details?.id;
      const problems = validateEditForm();
      setText('edit-saved', '');
      if (!id || problems) {
        showEditMessages(problems || {});
        return;
      }
      save(id);
    });

    store.subscribe(['details'], ({ details }) => {
      if (!details || details.change === 'mark') return;
      if (details.change === 'opened') {
        showEditMessages({});
        setText('edit-saved', '');
      }
      if (!details.clip) {
        lockEditForm(true, '');
        return;
      }
      if (details.fillForm) fillEditForm(details.clip);
      lockEditForm(details.clip.status !== 'ready', details.clip.status);
    });
  }

  // ------------------------------------------------------------- scan panel

  // While a scan is under way or waits for the user it comes first in the
  // panel, before the form for the next one. It moves in the document, so
  // that the Tab order follows what is seen; a control of it keeps the focus.
  function placeJob(first) {
    const section = $('job');
    const form = $('scan-form');
    if ((section.nextElementSibling === form) !== first) {
      const focused = section.contains(document.activeElement) ? document.activeElement : null;
      if (first) form.before(section);
      else form.after(section);
      focused?.focus({ preventScroll: true });
    }
    section.classList.toggle('first', first);
  }

  function showControls(state, counts, closing) {
    const failedClips = Number(counts.error) || 0;
    const on = H.enabledControls(state, failedClips, closing);
    $('scan-start').disabled = !on.start;
    $('job-pause').disabled = !on.pause;
    $('job-resume').disabled = !on.resume;
    $('job-end').disabled = !on.end;
    $('job-retry').disabled = !on.retry;
    $('job-retry').textContent = failedClips > 0 ? `Retry ${H.formatCount(failedClips, 'failed clip', 'failed clips')}` : 'Retry failed clips';
    $('scan-start').title = H.CONTROLS[state].includes('start') ? '' : 'Pause, resume or end the current scan first.';
  }

  function showProgress(state, job) {
    const fraction = H.jobProgress(state, job);
    for (const bar of [$('job-progress'), $('jobstrip-progress')]) {
      if (fraction === null) bar.removeAttribute('value');
      else bar.value = fraction;
    }
    $('job-progress').hidden = state === 'idle';
  }

  function showJobText(state, job) {
    setText('job-state', state === 'idle' ? 'No scan has run yet.' : H.JOB_LABELS[state]);
    $('job-state').dataset.state = state;
    setText('job-live', H.jobLive(state, job));
    fillFacts($('job-facts'), H.jobFacts(state, job));
    setText('job-message', job.message || '');
    $('job-message').dataset.state = state;
    const warnings = Array.isArray(job.warnings) ? job.warnings : [];
    $('job-warnings').replaceChildren(...warnings.map((warning) => element('li', '', warning)));
    $('job-warnings').hidden = warnings.length === 0;
  }

  function inventoryRow(cells) {
    const tr = element('tr');
    tr.append(...cells);
    return tr;
  }

  function showInventory(state, job) {
    const shown = H.showsInventory(state, job);
    $('inventory').hidden = !shown;
    if (!shown) return;
    const rows = (Array.isArray(job.inventory) ? job.inventory : []).map((row) => inventoryRow([
      element('td', '', row.location || '(top folder)'),
      element('td', 'num', H.formatNumber(Number(row.count) || 0)),
      element('td', 'num', H.formatNumber(Number(row.ready) || 0)),
    ]));
    if (rows.length === 0) {
      const td = element('td', 'muted', 'No video files were found.');
      td.colSpan = 3;
      rows.push(inventoryRow([td]));
    }
    $('inventory-rows').replaceChildren(...rows);
  }

  // The strip under the top bar keeps a running or stopped scan in view.
  function showJobStrip(state, job) {
    const shown = H.jobInView(state);
    $('jobstrip').hidden = !shown;
    $('jobstrip').dataset.state = state;
    if (shown) setText('jobstrip-text', H.jobStripText(state, job));
  }

  function renderJob(service) {
    const job = service.job || { state: 'idle' };
    const state = H.jobStateOf(job);
    showControls(state, service.counts || {}, Boolean(service.closing));
    showProgress(state, job);
    showJobText(state, job);
    placeJob(H.jobInView(state));
    showInventory(state, job);
    showJobStrip(state, job);
  }

  // The exclusion list being edited, with a button to remove each name.
  function showExclusions(exclusions, remove) {
    const items = exclusions.map((name, index) => {
      const item = element('li', 'exclusion');
      item.append(element('span', '', name));
      const button = element('button', 'icon-button small');
      button.type = 'button';
      button.setAttribute('aria-label', `Remove ${name}`);
      button.textContent = '×';
      button.addEventListener('click', () => remove(index));
      item.append(button);
      return item;
    });
    if (items.length === 0) items.push(element('li', 'muted', 'No folders are skipped.'));
    $('exclusions').replaceChildren(...items);
  }

  const fullMode = () => $('scan-full').checked;

  // Says what is wrong beside each field and leads to the first one; true
  // when the scan can be sent.
  function validateScanForm() {
    const problems = H.checkScanForm({ root: $('scan-root').value, limit: $('scan-limit').value, full: fullMode() });
    for (const [field, message] of Object.entries(problems)) {
      setText(`scan-${field}-error`, message);
      $(`scan-${field}`).setAttribute('aria-invalid', String(message !== ''));
    }
    if (problems.root) $('scan-root').focus();
    else if (problems.limit) $('scan-limit').focus();
    return !problems.root && !problems.limit;
  }

  // The scan form with its folder and exclusions, and the current scan with
  // its controls, progress and inventory; the strip under the top bar.
  function createScanPanel(store, api, serviceState, panels) {
    let exclusions = null; // the list being edited, filled from the state once
    let rootTouched = false;

    function editExclusions(list) {
      exclusions = list;
      showExclusions(exclusions, (index) => {
        exclusions.splice(index, 1);
        editExclusions(exclusions);
        const rest = $('exclusions').querySelectorAll('button');
        (rest[Math.min(index, rest.length - 1)] || $('exclusion-new')).focus();
      });
    }

    function addExclusion() {
      const input = $('exclusion-new');
      const name = input.value.trim();
      const problem = H.checkExclusion(name, exclusions);
      $('exclusion-error').textContent = problem;
      if (problem) return;
      exclusions.push(name);
      input.value = '';
      editExclusions(exclusions);
      input.focus();
    }

    // The form starts from the last folder scanned, else the default one,
    // until the user types; the exclusions from the service's defaults.
    function fillDefaults(service) {
      if (exclusions === null && service.exclusions) editExclusions([...service.exclusions]);
      if (!rootTouched && !$('scan-root').value) {
        $('scan-root').value = H.lastRoot(service.job || {}) || service.default_root || '';
      }
    }

    async function startScan() {
      const body = { root: $('scan-root').value.trim(), exclusions: [...exclusions], full: fullMode() };
      if (!body.full) body.limit = Number($('scan-limit').value.trim());
      $('scan-start').disabled = true;
      try {
        await api.post('/api/scan', body);
      } catch (error) {
        setText('scan-error', error.message);
      }
      await serviceState.poll();
    }

    async function browse() {
      const button = $('scan-browse');
      const note = $('scan-root-note');
      button.disabled = true;
      note.classList.remove('is-warning');
      try {
        const answer = await api.post('/api/browse-folder', { initial: $('scan-root').value.trim() });
        if (!answer.cancelled && typeof answer.path === 'string' && answer.path) {
          $('scan-root').value = answer.path;
          rootTouched = true;
          setText('scan-root-error', '');
        }
        note.textContent = 'Type or paste the full path of a local folder or network share.';
      } catch (error) {
        note.textContent = error.message;
        note.classList.add('is-warning');
      } finally {
        button.disabled = false;
        $('scan-root').focus();
      }
    }

    function jobControl(action, path) {
      $(`job-${action}`).addEventListener('click', async () => {
        setText('job-error', '');
        $(`job-${action}`).disabled = true;
        try {
          await api.post(path, {});
        } catch (error) {
          setText('job-error', error.message);
        }
        await serviceState.poll();
      });
    }

    function openScanPanel() {
      panels.open($('scan-panel'));
      if (!$('scan-start').disabled) $('scan-root').focus();
    }

    for (const id of ['open-scan', 'empty-scan', 'jobstrip-open']) $(id).addEventListener('click', openScanPanel);
    $('scan-panel').addEventListener('close', () => {
      $('jobstrip-text').setAttribute('aria-live', 'polite');
    });
    $('scan-panel').addEventListener('toggle', () => {
      // One live region speaks at a time: the panel's while it is open.
      $('jobstrip-text').setAttribute('aria-live', $('scan-panel').open ? 'off' : 'polite');
    });
    $('scan-root').addEventListener('input', () => {
      rootTouched = true;
      setText('scan-root-error', '');
    });
    $('exclusion-add').addEventListener('click', addExclusion);
    $('exclusion-new').addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        addExclusion();
      }
    });
    $('exclusion-new').addEventListener('input', () => setText('exclusion-error', ''));
    $('exclusion-defaults').addEventListener('click', () => editExclusions([...(store.get().service?.exclusions || [])]));
    for (const radio of document.querySelectorAll('input[name="mode"]')) {
      radio.addEventListener('change', () => {
        $('scan-limit').disabled = fullMode();
        $('scan-limit-field').classList.toggle('is-disabled', fullMode());
        setText('scan-limit-error', '');
        $('scan-start').textContent = fullMode() ? 'Start inventory' : 'Start scan';
      });
    }
    $('scan-limit').addEventListener('input', () => setText('scan-limit-error', ''));
    $('scan-form').addEventListener('submit', (event) => {
      event.preventDefault();
      setText('scan-error', '');
      if (validateScanForm()) startScan();
    });
    $('scan-browse').addEventListener('click', browse);
    jobControl('pause', '/api/pause');
    jobControl('resume', '/api/resume');
    jobControl('retry', '/api/retry');
    jobControl('end', '/api/end-scan');

    store.subscribe(['service'], ({ service }) => {
      renderJob(service);
      fillDefaults(service);
    });
  }

  // ---------------------------------------------------------------- settings

  function showHealth(health) {
    const view = H.healthView(health);
    const summary = $('health-summary');
    summary.dataset.ready = String(view.ready);
    summary.textContent = view.ready
      ? 'Local AI is ready.'
      : 'Local AI is not ready yet. Scans that describe clips need it.';
    $('health-list').replaceChildren(...view.items.map(([kind, text]) => element('li', kind, text)));
    const chip = $('ai-chip');
    chip.hidden = view.ready;
    chip.textContent = view.chip;
  }

  function showSetup(setup, closing) {
    $('setup-start').disabled = setup.state === 'running' || closing;
    const setupText = $('setup-state');
    setupText.dataset.state = setup.state;
    setupText.textContent = setup.state === 'idle' ? '' : setup.message || setup.state;
  }

  function showCache(cache, keepTyped) {
    const usage = H.cacheUsage(cache);
    const limitBytes = usage.limitGb * 1e9;
    const meter = $('cache-meter');
    meter.max = limitBytes > 0 ? limitBytes : 1;
    meter.value = Math.min(usage.used, meter.max);
    meter.high = meter.max * 0.9;
    meter.optimum = 0;
    setText('cache-usage', usage.text);
    if (!keepTyped && document.activeElement !== $('budget-gb') && usage.limitGb > 0) {
      $('budget-gb').value = String(usage.limitGb);
    }
  }

  // Local AI's readiness and its preparation, the playback cache's budget,
  // the backup, the facts of the library and the quit.
  function createSettings(store, api, serviceState, panels) {
    let health = null;
    let healthRequest = null;
    let budgetTouched = false;
    let lastSetupState = '';

    function checkHealth() {
      if (healthRequest) return healthRequest;
      setText('health-summary', health ? $('health-summary').textContent : 'Checking local AI…');
      healthRequest = api.getJson('/api/health')
        .then((value) => {
          health = value;
          showHealth(health);
        })
        .catch((error) => {
          health = null;
          $('health-summary').dataset.ready = 'false';
          setText('health-summary', `Could not check local AI: ${error.message}`);
          $('health-list').replaceChildren();
        })
        .finally(() => {
          healthRequest = null;
        });
      return healthRequest;
    }

    function render(service) {
      const closing = Boolean(service.closing);
      showSetup(service.setup || { state: 'idle', message: '' }, closing);
      showCache(service.cache || {}, budgetTouched);
      fillFacts($('about-facts'), H.aboutFacts(service));
      $('quit').disabled = closing;
      $('backup-start').disabled = closing;
      updateRemove();
      // Local AI is checked again once its preparation ends.
      const setupState = service.setup?.state || '';
      if (lastSetupState === 'running' && setupState !== 'running') checkHealth();
      lastSetupState = setupState;
    }

    // A command whose button is off while it runs.
    function command(id, run, after = () => {}) {
      $(id).addEventListener('click', async () => {
        $(id).disabled = true;
        await run();
        await after();
      });
    }

    async function saveBudget(event) {
      event.preventDefault();
      const text = $('budget-gb').value.trim();
      const problem = H.checkBudget(text);
      setText('budget-saved', '');
      $('budget-gb').setAttribute('aria-invalid', String(problem !== ''));
      setText('budget-error', problem);
      if (problem) {
        $('budget-gb').focus();
        return;
      }
      const gb = Number(text);
      $('budget-save').disabled = true;
      try {
        await api.post('/api/cache-budget', { gb });
        budgetTouched = false;
        setText('budget-saved', `The playback cache now keeps up to ${gb} GB.`);
      } catch (error) {
        setText('budget-error', error.message);
      } finally {
        $('budget-save').disabled = false;
      }
      await serviceState.poll();
    }

    // The offline clips by location, read when the settings open, when the
    // number of offline clips changes and after a clean-up.
    let offline = null;
    let offlineCount = null;
    const chosenOffline = () => [...$('offline-list').querySelectorAll('input:checked')].map((box) => box.value);
    function updateRemove() {
      $('offline-remove').disabled = Boolean(store.get().service?.closing) || chosenOffline().length === 0;
    }
    function showOffline(answer) {
      const kept = new Set(chosenOffline());
      offline = answer;
      setText('offline-summary', H.offlineSummary(answer));
      $('offline-list').replaceChildren(...(answer.locations || []).map(({ location, count }) => {
        const box = element('input');
        box.type = 'checkbox';
        box.value = location;
        box.checked = kept.has(location);
        box.addEventListener('change', updateRemove);
        const label = element('label');
        label.append(box, element('span', '', `${location || '(top folder)'} (${H.formatNumber(count)})`));
        const item = element('li');
        item.append(label);
        return item;
      }));
      updateRemove();
    }
    async function loadOffline() {
      try {
        showOffline(await api.getJson('/api/offline'));
        setText('offline-error', '');
      } catch (error) {
        setText('offline-error', `Could not list the offline clips: ${error.message}`);
      }
    }
    $('offline-remove').addEventListener('click', async () => {
      const locations = chosenOffline();
      if (!locations.length || !window.confirm(H.cleanUpQuestion(offline, locations))) return;
      $('offline-remove').disabled = true;
      setText('offline-error', '');
      setText('offline-result', '');
      try {
        const answer = await api.post('/api/offline/remove', { locations });
        setText('offline-result', `Removed ${H.formatCount(answer.removed, 'clip', 'clips')} from the catalogue. `
          + `The backup taken first is at ${answer.backup}`);
      } catch (error) {
        setText('offline-error', error.message);
      }
      await loadOffline();
      await serviceState.poll();
    });
    store.subscribe(['service'], ({ service }) => {
      const count = Number(service?.offline) || 0;
      if (count !== offlineCount && offlineCount !== null && $('settings-panel').open) loadOffline();
      offlineCount = count;
    });

    for (const id of ['open-settings', 'ai-chip']) {
      $(id).addEventListener('click', () => {
        panels.open($('settings-panel'));
        checkHealth();
        loadOffline();
      });
    }
    $('health-check').addEventListener('click', () => checkHealth());
    command('setup-start', async () => {
      setText('setup-error', '');
      try {
        await api.post('/api/setup', {});
      } catch (error) {
        setText('setup-error', error.message);
      }
    }, serviceState.poll);
    $('budget-gb').addEventListener('input', () => {
      budgetTouched = true;
      setText('budget-error', '');
      setText('budget-saved', '');
    });
    $('budget-form').addEventListener('submit', saveBudget);
    command('backup-start', async () => {
      setText('backup-error', '');
      setText('backup-result', '');
      try {
        const answer = await api.post('/api/backup', {});
        setText('backup-result', `Saved a copy at ${answer.path}`);
      } catch (error) {
        setText('backup-error', error.message);
      } finally {
        $('backup-start').disabled = Boolean(store.get().service?.closing);
      }
    });
    command('quit', async () => {
      setText('quit-error', '');
      try {
        await api.post('/api/quit', {});
        store.set({ closing: store.get().closing || 'closing' });
        serviceState.poll();
      } catch (error) {
        setText('quit-error', error.message);
        $('quit').disabled = false;
      }
    });

    store.subscribe(['service'], ({ service }) => render(service));
    // The service found local AI gone: the top bar should say so too.
    store.subscribe(['searchWarning'], ({ searchWarning }) => {
      if (searchWarning.text && health?.ai?.ready) checkHealth();
    });

    // Local AI is checked once as the page opens, unless something has
    // checked it already.
    return { checkHealthOnce: () => (health ? null : checkHealth()) };
  }

  // ------------------------------------------------------------------- start

  function start() {
    const store = H.createStore({
      service: null,
      problem: '',
      closing: '',
      query: H.readAddress(window.location.search),
      shown: new Map(),
      searchWarning: { text: '' },
      sheet: '',
      details: null,
      clipRead: null,
      marks: H.NO_MARKS,
    });
    let serviceState = null;
    const api = H.createApi({ refreshToken: () => serviceState.refresh() });
    serviceState = watchServiceState(store, api);
    const panels = createPanels(store);
    const favourites = createFavourites(store, api, serviceState);
    createFrame(store);
    const library = createLibrary(store, api, favourites);
    createDetails(store, api, panels, favourites);
    createEditForm(store, api, favourites);
    createScanPanel(store, api, serviceState, panels);
    const settings = createSettings(store, api, serviceState, panels);
    listenForShortcuts(store, favourites);

    serviceState.refresh().then(() => {
      document.body.dataset.ready = 'true';
      serviceState.schedule();
      settings.checkHealthOnce();
    });
    library.start();
  }

  return { start };
})();

// Under Node (the unit tests) the helpers are all there is.
if (typeof module === 'object' && module.exports) module.exports = PageHelpers;
else KestrinPage.start();
