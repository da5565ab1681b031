'use strict';

// The Kestrin page: library grid, search and filters, clip details, scans and
// settings. Everything it shows comes from the loopback service; text from
// the service (titles, paths, keywords) only ever goes in through
// textContent, never as markup.
//
// The file has two halves. PageHelpers needs no browser: limits and
// messages, formatting, the checks of the forms, the scan controls table and
// the request module. Node loads it on its own for the unit tests
// (tests/web), through the module.exports below it. The page itself follows.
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
    if (STATUS_BADGES[clip.status]) parts.push(STATUS_BADGES[clip.status].toLowerCase());
    return parts.join(', ');
  }

  // Everything a card shows: a card whose key is unchanged is left alone.
  function cardKey(clip) {
    return JSON.stringify([clip.title, clip.status, clip.favourite, clip.location, clip.fingerprint,
      clip.metadata?.duration, clip.metadata?.width, clip.metadata?.height, hasFrames(clip), clip.error]);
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
      ['Location', clip.location || ''],
      ['File name', clip.filename || ''],
      ['Modified', Number(clip.modified_ns) > 0 ? formatTime(Number(clip.modified_ns) / 1e9) : ''],
      ['Analysis took', Number(clip.seconds) > 0 ? formatElapsed(clip.seconds) : ''],
    ];
  }

  // --------------------------------------------------------------- the query

  const NO_FILTERS = { location: '', kind: '', status: '', favourite: false };

  function readAddress(search) {
    const params = new URLSearchParams(search);
    return {
      q: params.get('q') || '',
      location: params.get('location') || '',
      kind: params.get('kind') || '',
      status: params.get('status') || '',
      favourite: params.get('favourite') === '1',
    };
  }

  function filtered(query) {
    return Boolean(query.location || query.kind || query.status || query.favourite);
  }

  function queryParams(query, q) {
    const params = new URLSearchParams();
    if (query.q.trim()) params.set('q', q);
    if (query.location) params.set('location', query.location);
    if (query.kind) params.set('kind', query.kind);
    if (query.status) params.set('status', query.status);
    if (query.favourite) params.set('favourite', '1');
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
    LIMITS, MESSAGES, CONTROLS, JOB_LABELS, STATUS_BADGES, SHOT_LABELS, FRAME_COUNT, NO_FILTERS, NO_MARKS,
    codePoints, trimmed, keywordList,
    formatNumber, formatCount, formatBytes, formatDuration, formatResolution, formatFps, formatElapsed, formatTime,
    hasFrames, cardLabel, cardKey, errorGist, detailsFacts,
    readAddress, filtered, addressFor, listParams,
    checkCorrections, correctionsBody, fieldOfMessage, looksAbsolute, checkScanForm, checkBudget, checkExclusion,
    jobStateOf, enabledControls, jobProgress, jobLive, jobFacts, showsInventory, jobInView, jobStripText, lastRoot, pollDelay,
    healthView, cacheUsage, aboutFacts,
    noteMark, markPending, withOwnMark, marksNotedSince,
    ApiError, isAbort, createApi,
  };
})();

// Under Node (the unit tests) the helpers are all there is.
if (typeof module === 'object' && module.exports) {
  module.exports = PageHelpers;
} else (() => {
  const PAGE_SIZE = 60;
  const REFRESH_CHUNK = 500;
  const FAST_POLL_MS = 1000;
  const SLOW_POLL_MS = 5000;
  const SEARCH_DEBOUNCE_MS = 250;
  const LIVE_REFRESH_MS = 3000;
  const FRAME_COUNT = 5;
  const CARD_FRAME = 2;
  const TITLE_LIMIT = 180;
  const DESCRIPTION_LIMIT = 1600;
  const KEYWORD_COUNT_LIMIT = 30;
  const KEYWORD_LIMIT = 60;
  const EXCLUSION_LIMIT = 150;
  const ACTIVE_JOB = new Set(['discovering', 'running', 'pausing']);
  const {
    MESSAGES, CONTROLS, JOB_LABELS, STATUS_BADGES, SHOT_LABELS, isAbort, codePoints, trimmed,
    formatCount, formatBytes, formatDuration, formatResolution, formatFps, formatElapsed, formatTime,
    hasFrames, cardLabel, cardKey, errorGist, looksAbsolute,
  } = PageHelpers;

  const $ = (id) => document.getElementById(id);

  // ---------------------------------------------------------------- requests

  const api = PageHelpers.createApi({ refreshToken: () => refreshState() });
  const { getJson, post } = api;

  // -------------------------------------------------------------- formatting

  const numberFormat = new Intl.NumberFormat('en');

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

  // ------------------------------------------------------------------ toasts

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

  // ------------------------------------------------------------------- state

  let state = null;
  let stateRequest = null;
  let closingRequested = false;
  let closed = false;
  let offline = false;

  function refreshState() {
    if (!stateRequest) {
      stateRequest = getJson('/api/state')
        .then((value) => {
          offline = false;
          api.useToken(value.token);
          state = value;
          $('problem').hidden = true;
          renderState();
          return value;
        })
        .catch((error) => {
          offline = true;
          if (closingRequested || state?.closing) {
            showClosing(true);
          } else {
            $('problem').textContent = error.message === MESSAGES.offline
              ? MESSAGES.offline
              : `Could not read Kestrin's state: ${error.message}`;
            $('problem').hidden = false;
          }
          return null;
        })
        .finally(() => {
          stateRequest = null;
        });
    }
    return stateRequest;
  }

  let pollTimer = null;

  function busy() {
    return ACTIVE_JOB.has(state?.job?.state) || state?.setup?.state === 'running'
      || closingRequested || Boolean(state?.closing);
  }

  function schedulePoll() {
    clearTimeout(pollTimer);
    pollTimer = null;
    if (document.hidden || closed) return;
    pollTimer = setTimeout(poll, busy() ? FAST_POLL_MS : SLOW_POLL_MS);
  }

  async function poll() {
    await refreshState();
    schedulePoll();
  }

  // A command changes the state: show its outcome now, then poll at the
  // pace that the new state asks for.
  async function afterCommand() {
    await refreshState();
    schedulePoll();
  }

  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      clearTimeout(pollTimer);
      pollTimer = null;
    } else {
      poll();
    }
  });

  let lastLibrarySignature = '';
  let lastSetupState = '';

  function renderState() {
    const s = state;
    const totals = s.totals || {};
    setText('facts', [
      formatCount(totals.total, 'clip', 'clips'),
      formatBytes(totals.bytes),
      formatCount(totals.favourites, 'favourite', 'favourites'),
    ].join(' · '));
    setText('workspace-line', s.workspace ? `Workspace ${s.workspace}` : '');
    setText('version', s.version ? `Kestrin ${s.version}` : '');
    renderLocations(s.locations || []);
    renderJob(s.job || { state: 'idle' }, s.counts || {});
    renderSettings(s);
    if (s.closing) showClosing(false);

    const setupState = s.setup?.state || '';
    if (lastSetupState === 'running' && setupState !== 'running') checkHealth();
    lastSetupState = setupState;

    const signature = JSON.stringify([s.counts, totals.total, totals.favourites, (s.locations || []).length]);
    if (signature !== lastLibrarySignature) {
      const first = lastLibrarySignature === '';
      lastLibrarySignature = signature;
      if (!first) scheduleLiveRefresh();
    }
    renderEmpty();
  }

  // --------------------------------------------------------------- the query

  const filters = {
    location: $('filter-location'),
    kind: $('filter-kind'),
    status: $('filter-status'),
    favourite: $('filter-favourite'),
  };

  function readAddress() {
    const params = new URLSearchParams(window.location.search);
    return {
      q: params.get('q') || '',
      location: params.get('location') || '',
      kind: params.get('kind') || '',
      status: params.get('status') || '',
      favourite: params.get('favourite') === '1',
    };
  }

  let query = readAddress();

  function addressFor(q) {
    const params = new URLSearchParams();
    if (q.q.trim()) params.set('q', q.q);
    if (q.location) params.set('location', q.location);
    if (q.kind) params.set('kind', q.kind);
    if (q.status) params.set('status', q.status);
    if (q.favourite) params.set('favourite', '1');
    const text = params.toString();
    return text ? `${window.location.pathname}?${text}` : window.location.pathname;
  }

  function writeAddress(push) {
    const target = addressFor(query);
    const here = `${window.location.pathname}${window.location.search}`;
    if (target === here) return;
    if (push) window.history.pushState(null, '', target);
    else window.history.replaceState(null, '', target);
  }

  function ensureOption(select, value, label) {
    if (!value) return;
    if (![...select.options].some((option) => option.value === value)) {
      const option = element('option', '', label || value);
      option.value = value;
      select.append(option);
    }
  }

  function showQueryInControls() {
    if ($('search').value !== query.q) $('search').value = query.q;
    ensureOption(filters.location, query.location);
    ensureOption(filters.kind, query.kind);
    ensureOption(filters.status, query.status);
    filters.location.value = query.location;
    filters.kind.value = query.kind;
    filters.status.value = query.status;
    filters.favourite.checked = query.favourite;
    $('clear-filters').hidden = !(query.location || query.kind || query.status || query.favourite);
    document.title = query.q.trim() ? `${query.q.trim()} — Kestrin` : 'Kestrin';
  }

  let locationSignature = '';

  function renderLocations(locations) {
    const signature = JSON.stringify(locations);
    if (signature === locationSignature) return;
    locationSignature = signature;
    const select = filters.location;
    const options = [element('option', '', 'All locations')];
    options[0].value = '';
    for (const { location, count } of locations) {
      const option = element('option', '', `${location || '(top folder)'} (${numberFormat.format(count)})`);
      option.value = location;
      options.push(option);
    }
    select.replaceChildren(...options);
    ensureOption(select, query.location);
    select.value = query.location;
  }

  function changeQuery(change, push) {
    query = { ...query, ...change };
    writeAddress(push);
    showQueryInControls();
    loadFirstPage();
  }

  let searchTimer = null;
  let searchSessionPushed = false;

  $('search').addEventListener('focus', () => {
    searchSessionPushed = false;
  });
  $('search').addEventListener('input', () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => {
      const q = $('search').value;
      if (q === query.q) return;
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
    if (q !== query.q) changeQuery({ q }, !searchSessionPushed);
    else if (library.failure) loadFirstPage(); // the same search again
    searchSessionPushed = true;
    const generation = library.generation;
    await library.firstPage;
    if (generation === library.generation && document.activeElement === $('search')) focusFirstCard();
  });
  filters.location.addEventListener('change', () => changeQuery({ location: filters.location.value }, true));
  filters.kind.addEventListener('change', () => changeQuery({ kind: filters.kind.value }, true));
  filters.status.addEventListener('change', () => changeQuery({ status: filters.status.value }, true));
  filters.favourite.addEventListener('change', () => changeQuery({ favourite: filters.favourite.checked }, true));
  $('clear-filters').addEventListener('click', () => {
    changeQuery({ location: '', kind: '', status: '', favourite: false }, true);
    filters.location.focus();
  });
  window.addEventListener('popstate', () => {
    query = readAddress();
    showQueryInControls();
    loadFirstPage();
  });

  // ----------------------------------------------------------------- library

  const grid = $('grid');
  const clips = new Map(); // id → public clip view, for every card shown
  const cards = new Map(); // id → card element
  const library = {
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

  function listParams(offset, pageSize) {
    const params = new URLSearchParams();
    if (query.q.trim()) params.set('q', query.q.trim());
    if (query.location) params.set('location', query.location);
    if (query.kind) params.set('kind', query.kind);
    if (query.status) params.set('status', query.status);
    if (query.favourite) params.set('favourite', '1');
    params.set('offset', String(offset));
    params.set('page_size', String(pageSize));
    return params.toString();
  }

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

  function placeholder(clip) {
    const box = element('div', 'placeholder');
    if (clip.status === 'pending') {
      box.append(element('strong', '', 'Waiting for analysis'), element('span', '', 'No frames yet'));
    } else if (clip.status === 'error') {
      box.append(element('strong', '', 'Analysis failed'), element('span', 'clamp', errorGist(clip)));
    } else {
      box.append(element('strong', '', 'Frame not available'));
    }
    return box;
  }

  function fillCard(card, clip) {
    card.dataset.status = clip.status;
    card.dataset.key = cardKey(clip);
    card.setAttribute('aria-label', cardLabel(clip));
    card.classList.toggle('is-favourite', Boolean(clip.favourite));

    const thumb = element('div', 'thumb');
    if (hasFrames(clip)) {
      const image = element('img', 'frame');
      image.alt = '';
      image.loading = 'lazy';
      image.decoding = 'async';
      image.draggable = false;
      image.dataset.src = `/media/${clip.id}/frame-${CARD_FRAME}.jpg?v=${clip.fingerprint || ''}`;
      image.addEventListener('error', () => image.replaceWith(placeholder({ status: 'missing' })), { once: true });
      thumb.append(image);
      frameObserver.observe(image);
    } else {
      thumb.append(placeholder(clip));
    }
    if (STATUS_BADGES[clip.status]) {
      thumb.append(element('span', `badge badge-${clip.status}`, STATUS_BADGES[clip.status]));
    }
    const star = element('button', 'fav-mark');
    star.type = 'button';
    star.tabIndex = -1;
    star.title = clip.favourite ? 'Remove from favourites (f)' : 'Add to favourites (f)';
    star.setAttribute('aria-label', star.title);
    star.setAttribute('aria-pressed', String(Boolean(clip.favourite)));
    star.append(starIcon());
    thumb.append(star);
    const duration = formatDuration(clip.metadata?.duration);
    if (duration) thumb.append(element('span', 'duration', duration));
    thumb.append(element('p', 'card-note'));

    const body = element('div', 'card-body');
    body.append(element('h3', 'card-title', clip.title));
    const sub = element('p', 'card-sub');
    const resolution = formatResolution(clip.metadata);
    if (resolution) sub.append(element('span', 'res', resolution));
    sub.append(element('span', 'loc', clip.location || clip.relative_path || ''));
    body.append(sub);
    card.replaceChildren(thumb, body);
  }

  function starIcon() {
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    path.setAttribute('d', 'M12 3.5l2.6 5.3 5.9.9-4.2 4.1 1 5.8L12 16.9l-5.3 2.7 1-5.8L3.5 9.7l5.9-.9z');
    svg.append(path);
    return svg;
  }

  function createCard(clip) {
    const card = element('li', 'card');
    card.dataset.id = clip.id;
    card.tabIndex = -1;
    fillCard(card, clip);
    return card;
  }

  function updateCard(card, clip) {
    if (card.dataset.key === cardKey(clip)) return;
    // A preview playing on this card goes with its old contents.
    if (hover.current() === card.dataset.id) hover.stop();
    const hadFocus = card.contains(document.activeElement);
    fillCard(card, clip);
    if (hadFocus) card.focus({ preventScroll: true });
  }

  function rememberClip(clip) {
    clips.set(clip.id, clip);
    const card = cards.get(clip.id);
    if (card) updateCard(card, clip);
  }

  function appendClips(list) {
    const fragment = document.createDocumentFragment();
    for (const clip of list) {
      clips.set(clip.id, clip);
      let card = cards.get(clip.id);
      if (card) {
        updateCard(card, clip);
        continue;
      }
      card = createCard(clip);
      cards.set(clip.id, card);
      fragment.append(card);
    }
    grid.append(fragment);
    ensureRovingStop();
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
      clips.set(clip.id, clip);
      let card = cards.get(clip.id);
      if (card) updateCard(card, clip);
      else {
        card = createCard(clip);
        cards.set(clip.id, card);
      }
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
  }

  function showSummary() {
    if (library.total === null) {
      setText('summary-total', library.failure ? '' : 'Loading…');
      $('summary-mode').hidden = true;
      $('summary').hidden = Boolean(library.failure);
      return;
    }
    $('summary').hidden = false;
    const searching = query.q.trim() !== '';
    setText('summary-total', searching
      ? formatCount(library.total, 'match', 'matches')
      : formatCount(library.total, 'clip', 'clips'));
    const mode = $('summary-mode');
    mode.hidden = !searching || library.mode === 'browse';
    mode.textContent = library.mode === 'semantic' ? 'Semantic' : 'Keyword';
    mode.dataset.mode = library.mode;
    mode.title = library.mode === 'semantic'
      ? 'Ranked by meaning and by matching words'
      : 'Ranked by matching words only';
  }

  function renderEmpty() {
    const empty = $('empty');
    if (!library.loaded && !library.failure) {
      empty.hidden = true;
      return;
    }
    const nothingShown = cards.size === 0;
    const catalogueEmpty = (state?.totals?.total ?? 0) === 0;
    const narrowed = query.q.trim() || query.location || query.kind || query.status || query.favourite;
    if (!nothingShown) {
      empty.hidden = true;
      return;
    }
    empty.hidden = false;
    const detail = library.failure ? `Could not list clips: ${library.failure}` : '';
    if (catalogueEmpty && !(narrowed && !library.failure)) {
      setText('empty-title', 'No clips catalogued yet');
      setText('empty-text', 'Scan a footage folder to build your library. Kestrin only reads your media; it never changes it.');
      $('empty-scan').hidden = false;
    } else if (library.failure && query.q.trim()) {
      setText('empty-title', 'The search could not be run');
      setText('empty-text', 'Press Enter in the search box to try again, or change the words.');
      $('empty-scan').hidden = true;
    } else if (library.failure) {
      setText('empty-title', 'The library could not be listed');
      setText('empty-text', 'Kestrin keeps trying as the catalogue changes.');
      $('empty-scan').hidden = true;
    } else {
      const filtered = query.location || query.kind || query.status || query.favourite;
      setText('empty-title', query.q.trim() ? 'Nothing matches this search' : 'No clips match these filters');
      setText('empty-text', !query.q.trim() ? 'Clear a filter to see more clips.'
        : filtered ? 'Try other words, or clear the filters.' : 'Try other words.');
      $('empty-scan').hidden = true;
    }
    setText('empty-detail', detail);
  }

  function showSearchWarning(warning) {
    const banner = $('search-warning');
    banner.textContent = warning || '';
    banner.hidden = !warning;
    // The service found local AI gone: the top bar should say so too.
    if (warning && health?.ai?.ready) checkHealth();
  }

  function loadFirstPage() {
    library.firstPage = startFirstPage();
    return library.firstPage;
  }

  async function startFirstPage() {
    library.controller?.abort();
    library.generation += 1;
    library.controller = new AbortController();
    library.complete = false;
    library.total = null;
    library.failure = '';
    library.loaded = false;
    library.loading = false;
    hover.stop();
    grid.replaceChildren();
    cards.clear();
    clips.clear();
    setText('grid-status', '');
    showSummary();
    $('empty').hidden = true;
    await loadNextPage();
  }

  async function loadNextPage() {
    if (library.loading || library.complete) return;
    const generation = library.generation;
    const offset = cards.size;
    library.loading = true;
    if (offset > 0) setText('grid-status', 'Loading more clips…');
    try {
      const since = favouriteMoment;
      const page = await getJson(`/api/clips?${listParams(offset, PAGE_SIZE)}`, { signal: library.controller.signal });
      if (generation !== library.generation) return;
      library.failure = '';
      library.loaded = true;
      library.total = Number(page.total) || 0;
      library.mode = page.mode || 'browse';
      const list = (Array.isArray(page.clips) ? page.clips : []).map((clip) => withOwnFavourite(clip, since));
      appendClips(list);
      library.complete = list.length < PAGE_SIZE || cards.size >= library.total;
      showSearchWarning(page.warning);
      setText('grid-status', library.complete && cards.size > PAGE_SIZE ? `All ${formatCount(cards.size, 'clip', 'clips')} shown` : '');
    } catch (error) {
      if (isAbort(error) || generation !== library.generation) return;
      library.failure = error.message;
      library.loaded = true;
      setText('grid-status', cards.size > 0 ? `Could not load more clips: ${error.message}` : '');
    } finally {
      if (generation === library.generation) {
        library.loading = false;
        showSummary();
        renderEmpty();
      }
    }
    if (generation === library.generation && !library.complete && !library.failure && sentinelNear()) {
      loadNextPage();
    }
  }

  function sentinelNear() {
    const box = $('sentinel').getBoundingClientRect();
    return box.top < window.innerHeight + 800;
  }

  // An entry can be stale by the time its callback runs (a page may have
  // arrived in between and pushed the sentinel far down), so the sentinel's
  // place is measured again before another page is asked for.
  new IntersectionObserver((entries) => {
    if (entries.some((entry) => entry.isIntersecting) && sentinelNear()) loadNextPage();
  }, { rootMargin: '800px 0px' }).observe($('sentinel'));

  // While the catalogue changes (a scan adds and finishes clips), the cards
  // already loaded are fetched again at a calm pace and patched in place.
  let liveTimer = null;
  let lastLiveRefresh = 0;

  // Once Kestrin is quitting the library stays as it is: the service may be
  // gone before the refresh would ask it.
  function quitting() {
    return closingRequested || closed || Boolean(state?.closing);
  }

  function scheduleLiveRefresh() {
    if (liveTimer || quitting()) return;
    const wait = Math.max(0, lastLiveRefresh + LIVE_REFRESH_MS - Date.now());
    liveTimer = setTimeout(() => {
      liveTimer = null;
      lastLiveRefresh = Date.now();
      liveRefresh();
    }, wait);
  }

  async function liveRefresh() {
    if (quitting()) return;
    if (library.loading) {
      scheduleLiveRefresh();
      return;
    }
    if (!library.loaded || library.failure || cards.size === 0) {
      loadFirstPage();
      return;
    }
    const generation = library.generation;
    const wanted = Math.max(cards.size, PAGE_SIZE);
    const list = [];
    let total = 0;
    let page = null;
    const since = favouriteMoment;
    try {
      for (let offset = 0; offset < wanted; offset += REFRESH_CHUNK) {
        page = await getJson(`/api/clips?${listParams(offset, Math.min(REFRESH_CHUNK, wanted - offset))}`,
          { signal: library.controller.signal });
        if (generation !== library.generation) return;
        total = Number(page.total) || 0;
        list.push(...(page.clips || []).map((clip) => withOwnFavourite(clip, since)));
        if ((page.clips || []).length === 0) break;
      }
    } catch (error) {
      if (!isAbort(error) && generation === library.generation) {
        setText('grid-status', `Could not refresh the library: ${error.message}`);
      }
      return;
    }
    reconcile(list);
    library.total = total;
    library.mode = page?.mode || library.mode;
    library.complete = cards.size >= total;
    showSearchWarning(page?.warning);
    showSummary();
    renderEmpty();
  }

  // ------------------------------------------------------ grid and keyboard

  function ensureRovingStop() {
    if (grid.querySelector('.card[tabindex="0"]')) return;
    const first = grid.firstElementChild;
    if (first) first.tabIndex = 0;
  }

  function focusCard(card) {
    if (!card) return;
    for (const other of grid.querySelectorAll('.card[tabindex="0"]')) other.tabIndex = -1;
    card.tabIndex = 0;
    card.focus();
  }

  function focusFirstCard() {
    const first = grid.firstElementChild;
    if (first) focusCard(first);
  }

  function columnCount() {
    const columns = getComputedStyle(grid).gridTemplateColumns.split(' ').filter(Boolean).length;
    return Math.max(1, columns);
  }

  grid.addEventListener('focusin', (event) => {
    const card = event.target.closest('.card');
    if (!card) return;
    for (const other of grid.querySelectorAll('.card[tabindex="0"]')) if (other !== card) other.tabIndex = -1;
    card.tabIndex = 0;
  });

  grid.addEventListener('keydown', (event) => {
    const card = event.target.closest?.('.card');
    if (!card || event.altKey || event.ctrlKey || event.metaKey) return;
    const all = grid.children;
    const index = Array.prototype.indexOf.call(all, card);
    const columns = columnCount();
    let next = -1;
    switch (event.key) {
      case 'ArrowRight': next = index + 1; break;
      case 'ArrowLeft': next = index - 1; break;
      case 'ArrowDown': next = index + columns; break;
      case 'ArrowUp': next = index - columns; break;
      case 'Home': next = 0; break;
      case 'End': next = all.length - 1; break;
      case 'PageDown': next = Math.min(all.length - 1, index + columns * 3); break;
      case 'PageUp': next = Math.max(0, index - columns * 3); break;
      case 'Enter':
      case ' ':
        event.preventDefault();
        openDetails(card.dataset.id);
        return;
      default:
        return;
    }
    event.preventDefault();
    if (next >= 0 && next < all.length) focusCard(all[next]);
    if (next >= all.length - columns * 2) loadNextPage();
  });

  grid.addEventListener('click', (event) => {
    const card = event.target.closest('.card');
    if (!card) return;
    if (event.target.closest('.fav-mark')) {
      event.stopPropagation();
      toggleFavourite(card.dataset.id);
      return;
    }
    focusCard(card);
    openDetails(card.dataset.id);
  });

  const hover = HoverPreview.attach(grid, {
    post,
    getJson,
    describe(card) {
      const clip = clips.get(card.dataset.id);
      return clip ? { id: clip.id, hasFrames: hasFrames(clip) } : null;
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

  function editableTarget(target) {
    return target instanceof Element
      && (target.closest('input, textarea, select, [contenteditable="true"]') !== null);
  }

  document.addEventListener('keydown', (event) => {
    if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
    if (editableTarget(event.target)) return;
    if (event.key === '/' && !document.querySelector('dialog[open]')) {
      event.preventDefault();
      $('search').focus();
      $('search').select();
    } else if (event.key === 'f' || event.key === 'F') {
      const open = $('details').open ? detailsClipId : null;
      const card = document.activeElement?.closest?.('.card');
      const id = open || (card && grid.contains(card) ? card.dataset.id : null);
      if (id) {
        event.preventDefault();
        toggleFavourite(id);
      }
    }
  });

  // -------------------------------------------------------------- favourites

  const pendingFavourites = new Set();

  // The marks changed on this page, each with the moment it was changed or
  // its change answered. A read of clips sent before that moment, or while
  // the change is unanswered, may have been answered by the service before
  // it stored the change: the mark the read brings is the old one.
  let favouriteMoment = 0;
  const ownFavourites = new Map(); // id → { value, moment }

  function noteFavourite(id, value) {
    favouriteMoment += 1;
    ownFavourites.set(id, { value, moment: favouriteMoment });
  }

  // A clip from a read sent at `since` (favouriteMoment then), with this
  // page's own mark if a change of it overlapped the read.
  function withOwnFavourite(clip, since) {
    const own = ownFavourites.get(clip?.id);
    if (!own || (own.moment <= since && !pendingFavourites.has(clip.id)) || own.value === clip.favourite) return clip;
    return { ...clip, favourite: own.value };
  }

  async function toggleFavourite(id) {
    const clip = clips.get(id) || (detailsClip?.id === id ? detailsClip : null);
    if (!clip || pendingFavourites.has(id)) return;
    const value = !clip.favourite;
    pendingFavourites.add(id);
    applyFavourite(id, value);
    try {
      await post(`/api/clips/${id}/favourite`, { value });
      refreshState();
    } catch (error) {
      applyFavourite(id, !value);
      toast(`Could not change the favourite mark: ${error.message}`);
    } finally {
      pendingFavourites.delete(id);
      noteFavourite(id, ownFavourites.get(id).value);
    }
  }

  function applyFavourite(id, value) {
    noteFavourite(id, value);
    const clip = clips.get(id);
    if (clip) rememberClip({ ...clip, favourite: value });
    if (detailsClip?.id === id) {
      detailsClip = { ...detailsClip, favourite: value };
      showDetailsFavourite();
    }
  }

  // ----------------------------------------------------------------- dialogs

  const openers = new WeakMap(); // dialog → what had the focus when it opened

  function openSheet(dialog) {
    if (dialog.open) return;
    for (const other of document.querySelectorAll('dialog[open]')) other.close();
    openers.set(dialog, document.activeElement);
    hover.stop();
    dialog.showModal();
  }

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
    });
  }

  // ----------------------------------------------------------------- details

  let detailsClipId = null;
  let detailsClip = null;
  let detailsController = null;
  let previewController = null;
  let selectedFrame = CARD_FRAME;

  async function openDetails(id) {
    const known = clips.get(id);
    detailsClipId = id;
    detailsClip = known || null;
    detailsController?.abort();
    detailsController = new AbortController();
    stopDetailsPreview();
    selectedFrame = CARD_FRAME;
    $('details-error').hidden = true;
    setText('details-action-status', '');
    showEditMessages({});
    setText('edit-saved', '');
    setText('preview-status', '');
    if (known) renderDetails(known, true);
    else renderDetailsLoading();
    openSheet($('details'));
    try {
      const since = favouriteMoment;
      const fresh = withOwnFavourite(await getJson(`/api/clips/${id}`, { signal: detailsController.signal }), since);
      if (detailsClipId !== id) return;
      detailsClip = fresh;
      rememberClip(fresh);
      renderDetails(fresh, !known);
    } catch (error) {
      if (isAbort(error) || detailsClipId !== id) return;
      showDetailsError(`Could not load this clip: ${error.message}`);
    }
  }

  function showDetailsError(message) {
    const box = $('details-error');
    box.textContent = message;
    box.hidden = false;
  }

  function renderDetailsLoading() {
    setText('details-title', 'Loading…');
    $('frames').replaceChildren();
    fillFacts($('details-facts'), []);
    setText('details-path', '');
    $('viewer-frame').hidden = true;
    $('viewer-empty').hidden = true;
    lockEditForm(true, '');
  }

  function renderDetails(clip, resetForm) {
    setText('details-title', clip.title);
    showDetailsFavourite();

    const framesReady = hasFrames(clip);
    const strip = $('frames');
    const buttons = [];
    if (framesReady) {
      for (let i = 0; i < FRAME_COUNT; i += 1) {
        const button = element('button', 'frame-button');
        button.type = 'button';
        button.setAttribute('aria-label', `Frame ${i + 1} of ${FRAME_COUNT}`);
        button.setAttribute('aria-pressed', String(i === selectedFrame));
        const image = element('img');
        image.alt = '';
        image.decoding = 'async';
        image.src = `/media/${clip.id}/frame-${i}.jpg?v=${clip.fingerprint || ''}`;
        image.addEventListener('error', () => button.classList.add('missing'), { once: true });
        button.append(image);
        button.addEventListener('click', () => selectFrame(i));
        buttons.push(button);
      }
    }
    strip.replaceChildren(...buttons);
    $('play-preview').disabled = !framesReady;
    if (!$('viewer-video').hidden) {
      // A preview that is playing keeps playing through a refresh.
    } else if (framesReady) {
      showFrameInViewer(clip, selectedFrame);
    } else {
      $('viewer-frame').hidden = true;
      $('viewer-frame').removeAttribute('src');
      const empty = $('viewer-empty');
      empty.hidden = false;
      empty.textContent = clip.status === 'pending'
        ? 'No frames yet: this clip is waiting for analysis.'
        : 'No frames are available for this clip.';
    }

    const metadata = clip.metadata || {};
    fillFacts($('details-facts'), [
      ['Duration', formatDuration(metadata.duration)],
      ['Resolution', formatResolution(metadata)],
      ['Frame rate', formatFps(metadata.fps)],
      ['Codec', metadata.codec || ''],
      ['File size', Number(clip.size) > 0 ? formatBytes(clip.size) : ''],
      ['Status', { ready: 'Ready', sampled: 'Sampled, not yet described', pending: 'Waiting for analysis', error: 'Analysis failed' }[clip.status] || clip.status],
      ['Location', clip.location || ''],
      ['File name', clip.filename || ''],
      ['Modified', Number(clip.modified_ns) > 0 ? formatTime(Number(clip.modified_ns) / 1e9) : ''],
      ['Analysis took', Number(clip.seconds) > 0 ? formatElapsed(clip.seconds) : ''],
    ]);
    setText('details-path', clip.path || '');

    if (clip.error) showDetailsError(`Analysis failed: ${clip.error}`);
    else $('details-error').hidden = true;

    const ai = clip.ai || {};
    const described = Boolean(ai.title || ai.description || (ai.keywords || []).length);
    setText('ai-title', described ? (ai.title || '') : 'Not described yet.');
    setText('ai-description', ai.description || '');
    $('ai-keywords').replaceChildren(...(Array.isArray(ai.keywords) ? ai.keywords : [])
      .map((keyword) => element('li', 'keyword', keyword)));
    setText('ai-shot', described ? `Shot type: ${SHOT_LABELS[clip.shot_type] || clip.shot_type}` : '');

    if (resetForm) fillEditForm(clip);
    lockEditForm(clip.status !== 'ready', clip.status);
  }

  function showDetailsFavourite() {
    const button = $('details-favourite');
    const value = Boolean(detailsClip?.favourite);
    button.setAttribute('aria-pressed', String(value));
    button.title = value ? 'Remove from favourites (f)' : 'Add to favourites (f)';
    button.querySelector('.visually-hidden').textContent = value ? 'Favourite (on)' : 'Favourite (off)';
  }

  function selectFrame(index) {
    selectedFrame = index;
    for (const [i, button] of [...$('frames').children].entries()) {
      button.setAttribute('aria-pressed', String(i === index));
    }
    stopDetailsPreview();
    if (detailsClip) showFrameInViewer(detailsClip, index);
  }

  function showFrameInViewer(clip, index) {
    const image = $('viewer-frame');
    image.hidden = false;
    image.alt = `Frame ${index + 1} of ${FRAME_COUNT} of ${clip.title}`;
    const source = `/media/${clip.id}/frame-${index}.jpg?v=${clip.fingerprint || ''}`;
    if (image.getAttribute('src') !== source) image.src = source;
    $('viewer-empty').hidden = true;
  }

  function stopDetailsPreview() {
    previewController?.abort();
    previewController = null;
    const video = $('viewer-video');
    video.pause();
    video.removeAttribute('src');
    video.load();
    video.hidden = true;
    $('play-preview').textContent = 'Play preview';
  }

  $('viewer-frame').addEventListener('error', () => {
    if ($('viewer-frame').hidden) return;
    $('viewer-frame').hidden = true;
    $('viewer-empty').hidden = false;
    $('viewer-empty').textContent = 'This frame is not available.';
  });

  $('play-preview').addEventListener('click', async () => {
    const clip = detailsClip;
    if (!clip) return;
    if (!$('viewer-video').hidden) {
      stopDetailsPreview();
      showFrameInViewer(clip, selectedFrame);
      return;
    }
    previewController?.abort();
    const controller = new AbortController();
    previewController = controller;
    const status = $('preview-status');
    status.classList.remove('is-error');
    status.textContent = 'Preparing the preview…';
    try {
      const outcome = await HoverPreview.prepare(clip.id, { post, getJson, signal: controller.signal });
      if (previewController !== controller) return;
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
        if (!isAbort(error) && previewController === controller) {
          status.classList.add('is-error');
          status.textContent = `The preview could not be played: ${error.message}`;
        }
      });
    } catch (error) {
      if (isAbort(error) || previewController !== controller) return;
      status.classList.add('is-error');
      status.textContent = `No preview: ${error.message}`;
    }
  });

  $('details').addEventListener('close', () => {
    stopDetailsPreview();
    detailsController?.abort();
    detailsClipId = null;
    detailsClip = null;
  });

  $('details-favourite').addEventListener('click', () => {
    if (detailsClipId) toggleFavourite(detailsClipId);
  });

  async function fileAction(action, doneText) {
    const id = detailsClipId;
    if (!id) return;
    const status = $('details-action-status');
    status.classList.remove('is-error');
    status.textContent = '';
    try {
      await post(`/api/clips/${id}/${action}`, {});
      status.textContent = doneText;
    } catch (error) {
      status.classList.add('is-error');
      status.textContent = error.message;
    }
  }

  $('details-reveal').addEventListener('click', () => fileAction('reveal', 'Shown in its folder.'));
  $('details-open').addEventListener('click', () => fileAction('open', 'Opened with its usual application.'));

  // --------------------------------------------------------------- edit form

  function keywordList() {
    return $('edit-keywords').value.split('\n').map(trimmed).filter((line) => line !== '');
  }

  const EDIT_FIELDS = { title: 'edit-title', description: 'edit-description', keywords: 'edit-keywords' };

  // Each field's message beside it; a message that is not about one field
  // goes beside the buttons.
  function showEditMessages(byField, general = '') {
    for (const [field, id] of Object.entries(EDIT_FIELDS)) setText(`${id}-error`, byField[field] || '');
    setText('edit-message', general);
  }

  // The field a message of the service is about, if any.
  function fieldOfMessage(message) {
    return Object.keys(EDIT_FIELDS).find((field) => MESSAGES[field] === message) || null;
  }

  function fillEditForm(clip) {
    $('edit-title').value = clip.title || '';
    $('edit-description').value = clip.description || '';
    $('edit-keywords').value = (Array.isArray(clip.keywords) ? clip.keywords : []).join('\n');
    validateEditForm();
  }

  function lockEditForm(locked, status) {
    for (const id of ['edit-title', 'edit-description', 'edit-keywords', 'edit-reset']) $(id).disabled = locked;
    $('edit-locked').hidden = !locked || !status;
    if (locked) $('edit-save').disabled = true;
    else validateEditForm();
  }

  // Checks the three fields as the service will, counting code points, and
  // says what is wrong next to the field.
  function validateEditForm() {
    const title = $('edit-title').value;
    const description = $('edit-description').value;
    const keywords = keywordList();
    const titleLength = codePoints(title);
    const titleOk = trimmed(title) !== '' && titleLength <= TITLE_LIMIT;
    const descriptionLength = codePoints(description);
    const descriptionOk = descriptionLength <= DESCRIPTION_LIMIT;
    const longKeyword = keywords.find((keyword) => codePoints(keyword) > KEYWORD_LIMIT);
    const keywordsOk = keywords.length <= KEYWORD_COUNT_LIMIT && !longKeyword;

    showCount('edit-title-count', `${titleLength} / ${TITLE_LIMIT}`, !titleOk);
    showCount('edit-description-count', `${numberFormat.format(descriptionLength)} / ${numberFormat.format(DESCRIPTION_LIMIT)}`, !descriptionOk);
    showCount('edit-keywords-count', longKeyword
      ? `“${Array.from(longKeyword).slice(0, 24).join('')}…” has ${codePoints(longKeyword)} of ${KEYWORD_LIMIT} characters`
      : `${keywords.length} / ${KEYWORD_COUNT_LIMIT} keywords`, !keywordsOk);
    $('edit-title').setAttribute('aria-invalid', String(!titleOk));
    $('edit-description').setAttribute('aria-invalid', String(!descriptionOk));
    $('edit-keywords').setAttribute('aria-invalid', String(!keywordsOk));

    const problems = {
      title: titleOk ? '' : MESSAGES.title,
      description: descriptionOk ? '' : MESSAGES.description,
      keywords: keywordsOk ? '' : MESSAGES.keywords,
    };
    const locked = $('edit-title').disabled;
    const ok = titleOk && descriptionOk && keywordsOk;
    $('edit-save').disabled = locked || !ok;
    return ok ? null : problems;
  }

  function showCount(id, text, over) {
    const node = $(id);
    node.textContent = text;
    node.classList.toggle('over', over);
  }

  for (const id of Object.values(EDIT_FIELDS)) {
    $(id).addEventListener('input', () => {
      showEditMessages(validateEditForm() || {});
      setText('edit-saved', '');
    });
  }

  $('edit-reset').addEventListener('click', () => {
    if (detailsClip) fillEditForm(detailsClip);
    showEditMessages({});
  });

  $('edit-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const id = detailsClipId;
    const problems = validateEditForm();
    setText('edit-saved', '');
    if (!id || problems) {
      showEditMessages(problems || {});
      return;
    }
    const body = {
      title: trimmed($('edit-title').value),
      description: trimmed($('edit-description').value),
      keywords: keywordList(),
    };
    $('edit-save').disabled = true;
    showEditMessages({});
    setText('edit-saved', 'Saving…');
    try {
      await post(`/api/clips/${id}/edit`, body);
      if (detailsClipId !== id) return;
      setText('edit-saved', 'Saved. Search now finds the new words.');
      const since = favouriteMoment;
      const fresh = withOwnFavourite(await getJson(`/api/clips/${id}`), since);
      if (detailsClipId !== id) return;
      detailsClip = fresh;
      rememberClip(fresh);
      renderDetails(fresh, true);
    } catch (error) {
      if (detailsClipId !== id) return;
      setText('edit-saved', '');
      const field = fieldOfMessage(error.message);
      if (field) showEditMessages({ [field]: error.message });
      else showEditMessages({}, error.message);
    } finally {
      if (detailsClipId === id) validateEditForm();
    }
  });

  // -------------------------------------------------------------- scan panel

  let exclusions = null; // the list being edited, filled from the state once
  let rootTouched = false;

  function openScanPanel() {
    openSheet($('scan-panel'));
    const root = $('scan-root');
    if (!$('scan-start').disabled) root.focus();
  }

  $('open-scan').addEventListener('click', openScanPanel);
  $('empty-scan').addEventListener('click', openScanPanel);
  $('jobstrip-open').addEventListener('click', openScanPanel);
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

  function renderExclusions() {
    const items = exclusions.map((name, index) => {
      const item = element('li', 'exclusion');
      item.append(element('span', '', name));
      const remove = element('button', 'icon-button small');
      remove.type = 'button';
      remove.setAttribute('aria-label', `Remove ${name}`);
      remove.textContent = '×';
      remove.addEventListener('click', () => {
        exclusions.splice(index, 1);
        renderExclusions();
        const rest = $('exclusions').querySelectorAll('button');
        (rest[Math.min(index, rest.length - 1)] || $('exclusion-new')).focus();
      });
      item.append(remove);
      return item;
    });
    if (items.length === 0) items.push(element('li', 'muted', 'No folders are skipped.'));
    $('exclusions').replaceChildren(...items);
  }

  function addExclusion() {
    const input = $('exclusion-new');
    const name = input.value.trim();
    const error = $('exclusion-error');
    if (!name) {
      error.textContent = 'Type a folder name to skip.';
      return;
    }
    if (codePoints(name) >= EXCLUSION_LIMIT) {
      error.textContent = `Folder names must be shorter than ${EXCLUSION_LIMIT} characters.`;
      return;
    }
    if (exclusions.some((existing) => existing.toLowerCase() === name.toLowerCase())) {
      error.textContent = `${name} is already in the list.`;
      return;
    }
    exclusions.push(name);
    input.value = '';
    error.textContent = '';
    renderExclusions();
    input.focus();
  }

  $('exclusion-add').addEventListener('click', addExclusion);
  $('exclusion-new').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      addExclusion();
    }
  });
  $('exclusion-new').addEventListener('input', () => setText('exclusion-error', ''));
  $('exclusion-defaults').addEventListener('click', () => {
    exclusions = [...(state?.exclusions || [])];
    renderExclusions();
  });

  function fullMode() {
    return $('scan-full').checked;
  }

  for (const radio of document.querySelectorAll('input[name="mode"]')) {
    radio.addEventListener('change', () => {
      $('scan-limit').disabled = fullMode();
      $('scan-limit-field').classList.toggle('is-disabled', fullMode());
      setText('scan-limit-error', '');
      $('scan-start').textContent = fullMode() ? 'Start inventory' : 'Start scan';
    });
  }

  function validateScanForm() {
    let ok = true;
    const root = $('scan-root').value.trim();
    const rootError = !root ? MESSAGES.root : !looksAbsolute(root) ? MESSAGES.absolute : '';
    setText('scan-root-error', rootError);
    $('scan-root').setAttribute('aria-invalid', String(rootError !== ''));
    if (rootError) ok = false;
    let limitError = '';
    if (!fullMode()) {
      const text = $('scan-limit').value.trim();
      const limit = Number(text);
      if (!/^\d+$/.test(text) || limit < 1 || limit > 500) limitError = MESSAGES.limit;
    }
    setText('scan-limit-error', limitError);
    $('scan-limit').setAttribute('aria-invalid', String(limitError !== ''));
    if (limitError) ok = false;
    if (!ok) (rootError ? $('scan-root') : $('scan-limit')).focus();
    return ok;
  }

  $('scan-limit').addEventListener('input', () => setText('scan-limit-error', ''));

  $('scan-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    setText('scan-error', '');
    if (!validateScanForm()) return;
    const body = {
      root: $('scan-root').value.trim(),
      exclusions: [...exclusions],
      full: fullMode(),
    };
    if (!body.full) body.limit = Number($('scan-limit').value.trim());
    const button = $('scan-start');
    button.disabled = true;
    try {
      await post('/api/scan', body);
    } catch (error) {
      setText('scan-error', error.message);
    }
    await afterCommand();
  });

  $('scan-browse').addEventListener('click', async () => {
    const button = $('scan-browse');
    const note = $('scan-root-note');
    button.disabled = true;
    note.classList.remove('is-warning');
    try {
      const answer = await post('/api/browse-folder', { initial: $('scan-root').value.trim() });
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
  });

  function jobControl(action, path) {
    $(`job-${action}`).addEventListener('click', async () => {
      setText('job-error', '');
      $(`job-${action}`).disabled = true;
      try {
        await post(path, {});
      } catch (error) {
        setText('job-error', error.message);
      }
      await afterCommand();
    });
  }

  jobControl('pause', '/api/pause');
  jobControl('resume', '/api/resume');
  jobControl('retry', '/api/retry');
  jobControl('end', '/api/end-scan');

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

  function renderJob(job, counts) {
    const name = CONTROLS[job.state] ? job.state : 'idle';
    // A retry takes the failed clips of every root; its record names no folder.
    const retry = job.root === 'Retry failed clips';
    const allowed = new Set(CONTROLS[name]);
    const failedClips = Number(counts.error) || 0;
    const closing = Boolean(state?.closing);
    $('scan-start').disabled = closing || !allowed.has('start');
    $('job-pause').disabled = closing || !allowed.has('pause');
    $('job-resume').disabled = closing || !allowed.has('resume');
    $('job-end').disabled = closing || !allowed.has('end');
    $('job-retry').disabled = closing || !allowed.has('retry') || failedClips === 0;
    $('job-retry').textContent = failedClips > 0 ? `Retry ${formatCount(failedClips, 'failed clip', 'failed clips')}` : 'Retry failed clips';
    $('scan-start').title = allowed.has('start') ? '' : 'Pause, resume or end the current scan first.';

    if (exclusions === null && state?.exclusions) {
      exclusions = [...state.exclusions];
      renderExclusions();
    }
    if (!rootTouched && !$('scan-root').value) {
      const lastRoot = job.root && !retry ? job.root : '';
      $('scan-root').value = lastRoot || state?.default_root || '';
    }

    const total = Number(job.total) || 0;
    const index = Number(job.index) || 0;
    const progress = $('job-progress');
    const strip = $('jobstrip-progress');
    const discovering = name === 'discovering';
    if (discovering || (ACTIVE_JOB.has(name) && total === 0)) {
      progress.removeAttribute('value');
      strip.removeAttribute('value');
    } else {
      const fraction = total > 0 ? Math.min(index, total) / total : (name === 'complete' ? 1 : 0);
      progress.value = fraction;
      strip.value = fraction;
    }
    progress.hidden = name === 'idle';

    const label = JOB_LABELS[name];
    setText('job-state', name === 'idle' ? 'No scan has run yet.' : label);
    $('job-state').dataset.state = name;
    placeJob(ACTIVE_JOB.has(name) || name === 'paused' || name === 'review');

    let live = '';
    if (discovering) {
      const found = Number(job.discovered ?? job.total) || 0;
      live = job.full
        ? `${formatCount(found, 'video file', 'video files')} found${job.current ? ` · ${job.current}` : ''}`
        : (job.current || 'Reading folder structure…');
    } else if (ACTIVE_JOB.has(name) || name === 'paused') {
      const parts = [`${numberFormat.format(Math.min(index, total))} of ${formatCount(total, 'clip', 'clips')}`];
      if (job.phase) parts.push(job.phase);
      if (job.current) parts.push(job.current);
      live = parts.join(' · ');
    } else if (name === 'review') {
      live = `${formatCount(total, 'video file', 'video files')} queued for analysis`;
    } else if (name === 'complete') {
      live = `${formatCount(Number(job.done) || 0, 'clip', 'clips')} analysed`;
    }
    setText('job-live', live);

    fillFacts($('job-facts'), name === 'idle' ? [] : [
      ['Folder', retry ? '' : job.root || ''],
      ['Mode', retry ? 'Retry' : job.full ? 'Full inventory' : (job.limit ? `Sample of up to ${job.limit}` : '')],
      ['Analysed', numberFormat.format(Number(job.done) || 0)],
      ['Failed', numberFormat.format(Number(job.errors) || 0)],
      ['Already ready', numberFormat.format(Number(job.reused) || 0)],
      ['Video files found', job.discovered !== undefined ? numberFormat.format(job.discovered) : ''],
      ['Folders skipped', job.excluded_folders !== undefined ? numberFormat.format(job.excluded_folders) : ''],
      ['Started', formatTime(job.started)],
      ['Finished', formatTime(job.finished)],
    ]);
    setText('job-message', job.message || '');
    $('job-message').dataset.state = name;

    const warnings = Array.isArray(job.warnings) ? job.warnings : [];
    $('job-warnings').replaceChildren(...warnings.map((warning) => element('li', '', warning)));
    $('job-warnings').hidden = warnings.length === 0;

    const inventory = Array.isArray(job.inventory) ? job.inventory : [];
    const showInventory = name === 'review' || (job.full && inventory.length > 0 && name === 'paused' && job.stage === 'analysis');
    $('inventory').hidden = !showInventory;
    if (showInventory) {
      const rows = inventory.map((row) => {
        const tr = element('tr');
        tr.append(element('td', '', row.location || '(top folder)'),
          element('td', 'num', numberFormat.format(Number(row.count) || 0)),
          element('td', 'num', numberFormat.format(Number(row.ready) || 0)));
        return tr;
      });
      if (rows.length === 0) {
        const tr = element('tr');
        const td = element('td', 'muted', 'No video files were found.');
        td.colSpan = 3;
        tr.append(td);
        rows.push(tr);
      }
      $('inventory-rows').replaceChildren(...rows);
    }

    // The strip under the top bar keeps a running or stopped scan in view.
    const stripShown = ACTIVE_JOB.has(name) || name === 'paused' || name === 'review';
    $('jobstrip').hidden = !stripShown;
    $('jobstrip').dataset.state = name;
    if (stripShown) {
      const text = live ? `${label} · ${live}` : label;
      setText('jobstrip-text', job.message && !ACTIVE_JOB.has(name) ? `${text} — ${job.message}` : text);
    }
  }

  // ---------------------------------------------------------------- settings

  let health = null;
  let healthRequest = null;
  let budgetTouched = false;

  $('open-settings').addEventListener('click', () => {
    openSheet($('settings-panel'));
    checkHealth();
  });
  $('ai-chip').addEventListener('click', () => {
    openSheet($('settings-panel'));
    checkHealth();
  });
  $('health-check').addEventListener('click', () => checkHealth());

  function checkHealth() {
    if (healthRequest) return healthRequest;
    setText('health-summary', health ? $('health-summary').textContent : 'Checking local AI…');
    healthRequest = getJson('/api/health')
      .then((value) => {
        health = value;
        renderHealth();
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

  function renderHealth() {
    const ai = health?.ai || {};
    const ffmpeg = Boolean(health?.ffmpeg);
    const ready = Boolean(ai.ready) && ffmpeg;
    const summary = $('health-summary');
    summary.dataset.ready = String(ready);
    summary.textContent = ready
      ? 'Local AI is ready.'
      : 'Local AI is not ready yet. Scans that describe clips need it.';
    const items = [];
    const missing = Array.isArray(ai.missing) ? ai.missing : [];
    if (ai.error) items.push(['bad', `Model server: ${ai.error}`]);
    else items.push(['good', 'Model server is running.']);
    if (missing.length > 0) items.push(['bad', `Models missing: ${missing.join(', ')}`]);
    else items.push(['good', 'Models installed.']);
    items.push(ffmpeg ? ['good', 'FFmpeg tools installed.'] : ['bad', 'FFmpeg tools are missing.']);
    $('health-list').replaceChildren(...items.map(([kind, text]) => element('li', kind, text)));
    const chip = $('ai-chip');
    chip.hidden = ready;
    chip.textContent = ai.ready ? 'FFmpeg missing' : 'Local AI not ready';
  }

  $('setup-start').addEventListener('click', async () => {
    setText('setup-error', '');
    $('setup-start').disabled = true;
    try {
      await post('/api/setup', {});
    } catch (error) {
      setText('setup-error', error.message);
    }
    await afterCommand();
  });

  function renderSettings(s) {
    const setup = s.setup || { state: 'idle', message: '' };
    const running = setup.state === 'running';
    $('setup-start').disabled = running || Boolean(s.closing);
    const setupText = $('setup-state');
    setupText.dataset.state = setup.state;
    setupText.textContent = setup.state === 'idle' ? '' : setup.message || setup.state;

    const cache = s.cache || {};
    const limitGb = Number(cache.preview_limit_gb) || 0;
    const limitBytes = limitGb * 1e9;
    const used = Number(cache.preview_bytes) || 0;
    const meter = $('cache-meter');
    meter.max = limitBytes > 0 ? limitBytes : 1;
    meter.value = Math.min(used, meter.max);
    meter.high = meter.max * 0.9;
    meter.optimum = 0;
    setText('cache-usage', `${formatBytes(used)} of ${limitGb} GB used by ${formatCount(cache.preview_count, 'preview', 'previews')}. Frames take ${formatBytes(cache.frames_bytes)}.`);
    if (!budgetTouched && document.activeElement !== $('budget-gb') && limitGb > 0) {
      $('budget-gb').value = String(limitGb);
    }

    const totals = s.totals || {};
    fillFacts($('about-facts'), [
      ['Clips', numberFormat.format(Number(totals.total) || 0)],
      ['Footage size', formatBytes(totals.bytes)],
      ['Favourites', numberFormat.format(Number(totals.favourites) || 0)],
      ['Analysis time', Number(totals.seconds) > 0 ? formatElapsed(totals.seconds) : ''],
      ['Scan roots', (s.roots || []).join(', ')],
      ['Workspace', s.workspace || ''],
      ['Version', s.version || ''],
    ]);
    $('quit').disabled = Boolean(s.closing);
    $('backup-start').disabled = Boolean(s.closing);
  }

  $('budget-gb').addEventListener('input', () => {
    budgetTouched = true;
    setText('budget-error', '');
    setText('budget-saved', '');
  });

  $('budget-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const text = $('budget-gb').value.trim();
    const gb = Number(text);
    setText('budget-saved', '');
    if (!/^\d+$/.test(text) || gb < 1 || gb > 100) {
      setText('budget-error', MESSAGES.budget);
      $('budget-gb').setAttribute('aria-invalid', 'true');
      $('budget-gb').focus();
      return;
    }
    $('budget-gb').setAttribute('aria-invalid', 'false');
    setText('budget-error', '');
    $('budget-save').disabled = true;
    try {
      await post('/api/cache-budget', { gb });
      budgetTouched = false;
      setText('budget-saved', `The playback cache now keeps up to ${gb} GB.`);
    } catch (error) {
      setText('budget-error', error.message);
    } finally {
      $('budget-save').disabled = false;
    }
    await afterCommand();
  });

  $('backup-start').addEventListener('click', async () => {
    setText('backup-error', '');
    setText('backup-result', '');
    $('backup-start').disabled = true;
    try {
      const answer = await post('/api/backup', {});
      setText('backup-result', `Saved a copy at ${answer.path}`);
    } catch (error) {
      setText('backup-error', error.message);
    } finally {
      $('backup-start').disabled = Boolean(state?.closing);
    }
  });

  $('quit').addEventListener('click', async () => {
    setText('quit-error', '');
    $('quit').disabled = true;
    try {
      await post('/api/quit', {});
      closingRequested = true;
      showClosing(false);
      poll();
    } catch (error) {
      setText('quit-error', error.message);
      $('quit').disabled = false;
    }
  });

  function showClosing(gone) {
    const overlay = $('closing');
    const wasHidden = overlay.hidden;
    for (const dialog of document.querySelectorAll('dialog[open]')) dialog.close();
    hover.stop();
    clearTimeout(liveTimer);
    liveTimer = null;
    overlay.hidden = false;
    document.body.classList.add('is-closing');
    if (gone) {
      closed = true;
      setText('closing-title', 'Kestrin has closed');
      setText('closing-text', 'You can close this window. Start Kestrin again to go on browsing.');
    } else {
      setText('closing-title', 'Kestrin is closing');
      setText('closing-text', 'Kestrin is finishing its current work and quitting.');
    }
    if (wasHidden) overlay.focus();
  }

  // ------------------------------------------------------------------- start

  showQueryInControls();
  showSummary();
  refreshState().then(() => {
    document.body.dataset.ready = 'true';
    schedulePoll();
    if (!health) checkHealth();
  });
  loadFirstPage();
})();
