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
    // A clip shorter than a second shows its real length, not a whole second.
    if (value < 0.995) return `${Number(value.toFixed(2))} s`;
    const whole = Math.round(value);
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

  // A picture shown taller than wide (a phone clip shot upright): its stills
  // are fitted into the landscape card whole rather than cropped to fill it.
  function isPortrait(metadata) {
    const w = Number(metadata?.width) || 0;
    const h = Number(metadata?.height) || 0;
    return w > 0 && h > w;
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
  // The heading under which a failure carries the video tool's own text,
  // after the sentence meant for the user.
  const TOOL_OUTPUT_HEADING = 'Video tool output:';

  // A clip's failure as its sentence and the tool's text ('' when none).
  function splitFailure(text) {
    const whole = String(text || '');
    const at = whole.indexOf(`\n\n${TOOL_OUTPUT_HEADING}\n`);
    if (at < 0) return { sentence: whole.trim(), toolOutput: '' };
    return { sentence: whole.slice(0, at).trim(), toolOutput: whole.slice(at + TOOL_OUTPUT_HEADING.length + 3).trim() };
  }

  function errorGist(clip) {
    const failure = splitFailure(clip.error);
    if (failure.toolOutput && failure.sentence) return failure.sentence;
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

  // A file action (reveal, open) refused: what the page says, and whether the
  // path can still be copied. Where Kestrin cannot show or open the file (no
  // desktop here, no application for its type) the path still leads to it; a
  // file that is gone has nothing to copy for.
  function fileActionFailure(message) {
    const gone = /original is unavailable/i.test(message);
    return { text: gone ? message : `${asSentence(message)} Copy its path to reach it yourself.`, offerCopy: !gone };
  }

  // ---------------------------------------------------------- similar footage

  const CLIP_ID = /^[0-9a-f]{20}$/;

  // The clip whose similar footage a history entry shows, as { id, title,
  // depth }: depth counts the lists of similar footage opened one from
  // another since the library. Anything else reads as the library.
  function similarOf(entry) {
    const similar = entry?.similar;
    if (!similar || !CLIP_ID.test(String(similar.id)) || typeof similar.title !== 'string') return null;
    const depth = Number(similar.depth);
    return { id: similar.id, title: similar.title, depth: Number.isInteger(depth) && depth > 0 ? depth : 1 };
  }

  const sameSimilar = (a, b) => (a === null || b === null ? a === b
    : a.id === b.id && a.title === b.title && a.depth === b.depth);

  // The list of similar footage asked for from a list: one step further from
  // the library when that list was similar footage too.
  const similarFrom = (current, clip) => ({ id: clip.id, title: clip.title, depth: (current?.depth || 0) + 1 });

  const similarHeading = (similar) => `More like “${similar.title}”`;

  // ------------------------------------------------------------- duplicates

  // The file's average bit rate in bits a second, from its size and
  // duration (the probe reads none of its own); 0 when either is unknown.
  function bitRate(clip) {
    const size = Number(clip?.size);
    const duration = Number(clip?.metadata?.duration);
    return size > 0 && duration > 0 ? (size * 8) / duration : 0;
  }

  // Decimal units as for sizes, with one decimal below 10; nothing for a
  // rate that is not known.
  function formatBitRate(bitsPerSecond) {
    const units = ['bit/s', 'kbit/s', 'Mbit/s', 'Gbit/s'];
    let value = Number(bitsPerSecond);
    if (!Number.isFinite(value) || value <= 0) return '';
    let unit = 0;
    while (value >= 1000 && unit < units.length - 1) {
      value /= 1000;
      unit += 1;
    }
    // 9.96 rounds to 10.0: written as 10, as values from 10 on are.
    const text = value < 9.95 && unit > 0 ? value.toFixed(1) : String(Math.round(value));
    return `${text} ${units[unit]}`;
  }

  // What the duplicates show of each version, as [term, value].
  function versionFacts(clip) {
    const metadata = clip.metadata || {};
    return [
      ['Picture', formatResolution(metadata)],
      ['Codec', metadata.codec || ''],
      ['Duration', formatDuration(metadata.duration)],
      ['Bit rate', formatBitRate(bitRate(clip))],
      ['File size', Number(clip.size) > 0 ? formatBytes(clip.size) : ''],
    ];
  }

  // A group's versions, the suggested keeper first and the others in the
  // service's order, each as { clip, keeper }.
  function groupVersions(group) {
    const clips = Array.isArray(group?.clips) ? group.clips : [];
    const keeper = clips.find((clip) => clip.id === group.keeper);
    return [...(keeper ? [keeper] : []), ...clips.filter((clip) => clip !== keeper)]
      .map((clip) => ({ clip, keeper: clip === keeper }));
  }

  // The line over the groups, or the empty state's title when there are none.
  function duplicatesSummary(answer, location) {
    const groups = Array.isArray(answer?.groups) ? answer.groups : [];
    const where = location ? ` in ${location}` : '';
    if (groups.length === 0) return `No duplicates found${where}`;
    const versions = groups.reduce((sum, group) => sum + (Array.isArray(group.clips) ? group.clips.length : 0), 0);
    const shots = formatCount(groups.length, 'shot', 'shots');
    return `${shots}${where} in more than one version: ${formatCount(versions, 'version', 'versions')} in all`;
  }

  // --------------------------------------------------------------- the query

  const NO_ORDER = { sort: '', order: '' };

  const SORTS = ['modified', 'duration', 'picture_size', 'file_size', 'title'];
  // The order each sort lists in when the address names none: the service's
  // own default.
  const defaultOrder = (sort) => (sort === 'modified' ? 'desc' : 'asc');
  // The sort box's choices as [sort, order, label].
  const SORT_CHOICES = [
    ['', '', 'Catalogue order'],
    ['modified', 'desc', 'Newest first'],
    ['modified', 'asc', 'Oldest first'],
    ['title', 'asc', 'Title A–Z'],
    ['title', 'desc', 'Title Z–A'],
    ['duration', 'desc', 'Longest first'],
    ['duration', 'asc', 'Shortest first'],
    ['picture_size', 'desc', 'Largest picture first'],
    ['picture_size', 'asc', 'Smallest picture first'],
    ['file_size', 'desc', 'Largest file first'],
    ['file_size', 'asc', 'Smallest file first'],
  ];
  const ORIENTATIONS = { landscape: 'Landscape', portrait: 'Portrait', square: 'Square' };
  // By the picture's long side, as the service classes them.
  const PICTURE_SIZES = { sd: 'SD, below 1280', hd: 'HD, 1280 to 3839', uhd: 'UHD and above, 3840+' };
  // The length box's ranges as [min, max, label], in seconds: min <= duration < max.
  const DURATION_CHOICES = [
    ['', '', 'Any length'],
    ['', '10', 'Under 10 s'],
    ['10', '30', '10 to 30 s'],
    ['30', '120', '30 s to 2 min'],
    ['120', '600', '2 to 10 min'],
    ['600', '', '10 min and longer'],
  ];
  const SECONDS = /^(\d+\.?\d*|\.\d+)$/;

  // The filters of the library, in the order of the address and of the list
  // request: the query's member, its parameter, and how its text is read
  // (any text, a flag sent as "1", one of a few words, or seconds). A value
  // the service would refuse reads as absent. A new filter is one more line.
  const FILTERS = [
    { name: 'location', param: 'location' },
    { name: 'kind', param: 'kind' },
    { name: 'status', param: 'status' },
    { name: 'favourite', param: 'favourite', flag: true },
    { name: 'codec', param: 'codec' },
    { name: 'orientation', param: 'orientation', words: Object.keys(ORIENTATIONS) },
    { name: 'pictureSize', param: 'picture_size', words: Object.keys(PICTURE_SIZES) },
    { name: 'minDuration', param: 'min_duration', seconds: true },
    { name: 'maxDuration', param: 'max_duration', seconds: true },
    // '' hides offline clips (as the page opens), 'show' or 'only'; see listParams.
    { name: 'offline', param: 'offline', words: ['show', 'only'] },
  ];
  const NO_FILTERS = Object.fromEntries(FILTERS.map((filter) => [filter.name, filter.flag ? false : '']));

  function readFilter(filter, text) {
    if (filter.flag) return text === '1';
    if (filter.words) return filter.words.includes(text) ? text : '';
    if (filter.seconds) return SECONDS.test(text) ? text : '';
    return text;
  }

  // What the address asks for; a value the service would refuse (an old or
  // mistyped bookmark) reads as absent, so the page still lists something.
  function readAddress(search) {
    const params = new URLSearchParams(search);
    const text = (name) => params.get(name) || '';
    const query = { q: text('q') };
    for (const filter of FILTERS) query[filter.name] = readFilter(filter, text(filter.param));
    // A range that ends before it starts holds nothing: neither end counts.
    if (query.minDuration && query.maxDuration && Number(query.minDuration) > Number(query.maxDuration)) {
      query.minDuration = '';
      query.maxDuration = '';
    }
    query.sort = SORTS.includes(text('sort')) ? text('sort') : '';
    query.order = query.sort ? (['asc', 'desc'].includes(text('order')) ? text('order') : defaultOrder(query.sort)) : '';
    return query;
  }

  function filtered(query) {
    return FILTERS.some((filter) => Boolean(query[filter.name]));
  }

  const searching = (query) => query.q.trim() !== '';

  // The order only counts in browse mode: a search ranks by relevance.
  function queryParams(query, q, { withOrder = true } = {}) {
    const params = new URLSearchParams();
    if (query.q.trim()) params.set('q', q);
    for (const filter of FILTERS) {
      const value = query[filter.name];
      if (value) params.set(filter.param, filter.flag ? '1' : value);
    }
    if (withOrder && query.sort) {
      params.set('sort', query.sort);
      params.set('order', query.order || defaultOrder(query.sort));
    }
    return params;
  }

  // The page's address for a query: the words as typed, once they are more
  // than white space. The order stays in it while searching, for when the
  // search is cleared.
  function addressFor(query, pathname) {
    const text = queryParams(query, query.q).toString();
    return text ? `${pathname}?${text}` : pathname;
  }

  // The list request for a query: the words trimmed.
  function listParams(query, offset, pageSize) {
    const params = queryParams(query, query.q.trim(), { withOrder: !searching(query) });
    // The service shows every clip unless told otherwise; the page hides
    // offline ones unless the user asked for them.
    params.delete('offline');
    if (query.offline === 'only') params.set('offline', 'only');
    else if (query.offline !== 'show') params.set('offline', 'hide');
    params.set('offset', String(offset));
    params.set('page_size', String(pageSize));
    return params.toString();
  }

  // The sort box's value for a query, and the order a value of it asks for.
  const sortChoice = (query) => (query.sort ? `${query.sort}:${query.order || defaultOrder(query.sort)}` : '');
  function orderOfChoice(value) {
    const [sort = '', order = ''] = String(value).split(':');
    return SORTS.includes(sort) ? { sort, order: order === 'asc' || order === 'desc' ? order : defaultOrder(sort) } : NO_ORDER;
  }

  // The length box's value for a query, with a label for a range the
  // choices do not have (one typed into the address).
  function durationChoice(query) {
    const value = `${query.minDuration}-${query.maxDuration}`;
    const known = DURATION_CHOICES.find(([min, max]) => `${min}-${max}` === value);
    if (known) return { value, label: known[2] };
    const label = !query.maxDuration ? `${query.minDuration} s and longer`
      : !query.minDuration ? `Under ${query.maxDuration} s` : `${query.minDuration} to ${query.maxDuration} s`;
    return { value, label };
  }
  function rangeOfChoice(value) {
    const [minDuration = '', maxDuration = ''] = String(value).split('-');
    return { minDuration: SECONDS.test(minDuration) ? minDuration : '', maxDuration: SECONDS.test(maxDuration) ? maxDuration : '' };
  }

  // ----------------------------------------------------------- the grid

  const DENSITIES = ['small', 'medium', 'large'];
  const densityOf = (stored) => (DENSITIES.includes(stored) ? stored : 'medium');

  // The tallest the grid is laid out: past it (a huge library in a narrow
  // window) the scroll bar moves through the rows at a scale, since browsers
  // cannot lay out boxes much taller than about 33 million pixels.
  const MAX_GRID_HEIGHT = 16_000_000;

  const rowCount = (total, columns) => Math.ceil(Math.max(0, total) / Math.max(1, columns));

  // The grid's height, and the offset in its rows shown at a scroll offset
  // into the grid (`viewTop`, negative while the grid starts lower down).
  function gridGeometry({ total, columns, pitch, viewport }) {
    const natural = rowCount(total, columns) * pitch;
    const height = Math.min(natural, MAX_GRID_HEIGHT);
    const span = Math.max(1, height - viewport);
    const scale = natural > height ? (natural - viewport) / span : 1;
    const contentAt = (viewTop) => {
      if (scale === 1 || viewTop <= 0) return viewTop;
      if (viewTop <= span) return viewTop * scale;
      return natural - viewport + (viewTop - span);
    };
    const viewTopFor = (content) => (scale === 1 || content <= 0 ? content : Math.min(content / scale, span));
    return { natural, height, scale, contentAt, viewTopFor };
  }

  // The cards the window holds: the rows in view, `overscan` rows on either
  // side, at most `maxCards` cards; `shift` is how far the rows are drawn
  // above their place in an unscaled grid.
  function gridWindow({ total, columns, pitch, viewTop, viewport, overscan, maxCards }) {
    const geometry = gridGeometry({ total, columns, pitch, viewport });
    const rows = rowCount(total, columns);
    const content = geometry.contentAt(viewTop);
    const clampRow = (row) => Math.min(Math.max(row, 0), rows);
    const topRow = clampRow(Math.floor(Math.max(0, content) / pitch));
    const bottomRow = clampRow(Math.ceil((content + viewport) / pitch));
    const spare = Math.max(0, Math.floor(maxCards / Math.max(1, columns)) - (bottomRow - topRow));
    const around = Math.min(overscan, Math.floor(spare / 2));
    const firstRow = clampRow(topRow - around);
    const endRow = clampRow(Math.max(bottomRow + around, firstRow + 1));
    return {
      first: firstRow * columns,
      end: Math.min(total, endRow * columns),
      shift: content - viewTop,
      height: geometry.height,
      visible: { first: topRow * columns, end: Math.min(total, bottomRow * columns) },
    };
  }

  // The card a key moves to from the card at `index`, or null for a key that
  // does not move; `pageRows` rows make a page.
  function cardAfterKey(key, index, total, columns, pageRows = 3) {
    const last = total - 1;
    const page = columns * Math.max(1, pageRows);
    switch (key) {
      case 'ArrowRight': return Math.min(last, index + 1);
      case 'ArrowLeft': return Math.max(0, index - 1);
      case 'ArrowDown': return index + columns <= last ? index + columns : index;
      case 'ArrowUp': return index - columns >= 0 ? index - columns : index;
      case 'Home': return 0;
      case 'End': return last;
      case 'PageDown': return Math.min(last, index + page);
      case 'PageUp': return Math.max(0, index - page);
      default: return null;
    }
  }

  // The pages of `size` clips that hold the cards from `first` to `end`.
  function pagesOf(first, end, size) {
    const pages = [];
    for (let page = Math.floor(first / size); page * size < end; page += 1) pages.push(page);
    return pages;
  }

  // The pages of one list that have been read, at most `limit` of them: the
  // least recently used goes first.
  function createPageCache(size, limit) {
    const pages = new Map(); // page → clips
    return {
      size,
      clip(index) {
        return pages.get(Math.floor(index / size))?.[index % size];
      },
      has: (page) => pages.has(page),
      put(page, clips) {
        pages.delete(page);
        pages.set(page, clips);
        while (pages.size > limit) pages.delete(pages.keys().next().value);
      },
      // Marks pages as used, most recent last.
      touch(list) {
        for (const page of list) {
          if (!pages.has(page)) continue;
          const clips = pages.get(page);
          pages.delete(page);
          pages.set(page, clips);
        }
      },
      find(id) {
        for (const clips of pages.values()) {
          const found = clips.find((known) => known.id === id);
          if (found) return found;
        }
        return undefined;
      },
      // Puts a clip read again in place of the one with its id.
      replace(clip) {
        for (const clips of pages.values()) {
          const at = clips.findIndex((known) => known.id === clip.id);
          if (at >= 0) clips[at] = clip;
        }
      },
      pages: () => [...pages.keys()],
      drop: (page) => pages.delete(page),
      clear: () => pages.clear(),
    };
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

  const inventoryReady = (job) => (Array.isArray(job.inventory) ? job.inventory : [])
    .reduce((sum, row) => sum + (Number(row.ready) || 0), 0);

  // A stopped job's message as one text of whole sentences. The analysis
  // pauses with the failure's own text followed by a general instruction;
  // a failure that ends without a stop would run into it, and one that
  // carries its own instruction would compete with it: the page keeps the
  // failure's first sentence and one instruction for its cause.
  const PAUSE_PATTERN = /^Scan paused: ([\s\S]*?)\s*Reconnect the source or local AI, then resume\.$/;
  const asSentence = (text) => (/[.!?…:]$/.test(text) ? text : `${text}.`);
  function jobMessageText(message) {
    const text = String(message || '').trim();
    const paused = text.match(PAUSE_PATTERN);
    if (!paused) return text && asSentence(text);
    const failure = paused[1].trim();
    if (/Local AI/.test(failure)) {
      const first = failure.match(/^[\s\S]*?[.!?](?=\s|$)/)?.[0] || asSentence(failure);
      return `Scan paused: ${first} Make local AI ready in Settings, then resume.`;
    }
    return `Scan paused: ${failure ? asSentence(failure) : 'The source is unavailable.'} Reconnect the source folder, then resume.`;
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
      // Before the analysis of an inventory the clips already ready are those
      // of its overview; from then on, the ones the analysis has skipped.
      state === 'review'
        ? ['Already ready', numberFormat.format(inventoryReady(job))]
        : ['Skipped, already ready', numberFormat.format(Number(job.reused) || 0)],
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

  // How a finished scan went: 'clean', 'errors', or 'all-failed' when no
  // clip came out ready; '' for a job that has not finished.
  function jobOutcome(state, job) {
    if (state !== 'complete') return '';
    if (!(Number(job.errors) > 0)) return 'clean';
    return (Number(job.done) || 0) + (Number(job.reused) || 0) === 0 ? 'all-failed' : 'errors';
  }

  // A scan whose clips failed is never shown as a plain success.
  function jobLabel(state, job) {
    const outcome = jobOutcome(state, job);
    if (outcome === 'all-failed') return 'Finished: every clip failed';
    if (outcome === 'errors') return 'Complete, with failed clips';
    return JOB_LABELS[state];
  }

  function jobStripText(state, job) {
    const label = jobLabel(state, job);
    const live = jobLive(state, job);
    const text = live ? `${label} · ${live}` : label;
    return job.message && !ACTIVE_JOB.has(state) ? `${text} — ${jobMessageText(job.message)}` : text;
  }

  // Why End scan is off while a scan is under way, or '' when nothing needs
  // saying: a scan is ended once it has paused.
  function endNote(state) {
    if (state === 'discovering' || state === 'running') return 'To end this scan, pause it first. The clips catalogued so far are kept.';
    if (state === 'pausing') return 'The scan can be ended once it has paused.';
    return '';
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

  // What the settings say of the preparation of local AI. A failure of an
  // earlier preparation is not shown once local AI is ready after all (the
  // user set it up another way, or the network came back).
  function setupView(setup, aiReady) {
    const state = setup?.state || 'idle';
    if (state === 'idle' || (state === 'failed' && aiReady)) return { state, text: '' };
    return { state, text: setup.message || state };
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
    MESSAGES, CONTROLS, JOB_LABELS, STATUS_BADGES, SHOT_LABELS, FRAME_COUNT, FILTERS, NO_FILTERS, NO_ORDER, NO_MARKS,
    SORT_CHOICES, ORIENTATIONS, PICTURE_SIZES, DURATION_CHOICES, DENSITIES,
    codePoints, trimmed, keywordList,
    formatNumber, formatCount, formatBytes, formatDuration, formatResolution, isPortrait, formatFps, formatElapsed, formatTime,
    hasFrames, cardLabel, cardKey, splitFailure, errorGist, detailsFacts, offlineSummary, cleanUpQuestion,
    fileActionFailure, similarOf, sameSimilar, similarFrom, similarHeading,
    bitRate, formatBitRate, versionFacts, groupVersions, duplicatesSummary,
    readAddress, filtered, searching, addressFor, listParams, sortChoice, orderOfChoice, durationChoice, rangeOfChoice,
    densityOf, gridGeometry, gridWindow, cardAfterKey, pagesOf, createPageCache,
    checkCorrections, correctionsBody, fieldOfMessage, checkScanForm, checkBudget, checkExclusion,
    jobStateOf, enabledControls, jobProgress, jobLive, jobFacts, jobMessageText, showsInventory, jobInView, jobOutcome, jobLabel, jobStripText, endNote, lastRoot, pollDelay,
    healthView, setupView, cacheUsage, aboutFacts, asSentence,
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
//   query          the search words, filters and order: the library
//   density        the card size, 'small', 'medium' or 'large': the library
//   codecs         [{ codec, count }] of the catalogue: the library
//   shown          id → clip of every card in the document: the grid
//   listed         { total } of the list of the current query: the library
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
//   similar        null, or { id, title, depth } of the clip whose similar
//                  footage the grid lists: the details and the keys ask for
//                  it, the history brings it back
const KestrinPage = (() => {
  const H = PageHelpers;
  const { MESSAGES, FRAME_COUNT, isAbort } = H;
  const SEARCH_DEBOUNCE_MS = 250;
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

  function svgIcon(pathData) {
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    path.setAttribute('d', pathData);
    svg.append(path);
    return svg;
  }

  const starIcon = () => svgIcon('M12 3.5l2.6 5.3 5.9.9-4.2 4.1 1 5.8L12 16.9l-5.3 2.7 1-5.8L3.5 9.7l5.9-.9z');
  // A shape for each status that is not ready, so that it shows without its
  // word and without telling colours apart: a clock, a warning sign, an
  // open circle.
  const STATUS_ICONS = {
    pending: 'M12 4a8 8 0 1 0 0 16 8 8 0 0 0 0-16zM12 8v4.5l3 2',
    error: 'M12 3.5 21.5 20h-19zM12 10v4.5M12 17.2v.1',
    sampled: 'M12 5a7 7 0 1 0 0 14 7 7 0 0 0 0-14z',
  };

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

  function statusBadge(status) {
    const badge = element('span', `badge badge-${status}`);
    badge.append(svgIcon(STATUS_ICONS[status]), element('span', 'badge-text', H.STATUS_BADGES[status]));
    return badge;
  }

  // The frames of the cards: fetched only for cards in the viewport, once the
  // scrolling has settled, so that a drag of the scroll bar across thousands
  // of cards fetches none of those it passes.
  function createFrameLoader() {
    const SETTLE_MS = 120;
    const inView = new Set();
    let timer = null;
    const observer = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (entry.isIntersecting) inView.add(entry.target);
        else inView.delete(entry.target);
      }
      if (inView.size > 0) settle();
    });

    function settle() {
      clearTimeout(timer);
      timer = setTimeout(load, SETTLE_MS);
    }

    function load() {
      timer = null;
      for (const image of inView) {
        inView.delete(image);
        observer.unobserve(image);
        if (image.isConnected && image.dataset.src) {
          image.src = image.dataset.src;
          delete image.dataset.src;
        }
      }
    }

    window.addEventListener('scroll', () => {
      if (timer) settle();
    }, { passive: true });

    return {
      watch: (image) => observer.observe(image),
      forget(image) {
        observer.unobserve(image);
        inView.delete(image);
      },
    };
  }

  // What a card shows of a clip. A card is made once per clip and filled
  // again only when something it shows changes (its key).
  function createCardRenderer() {
    function thumb(clip) {
      const box = element('div', 'thumb');
      if (H.hasFrames(clip)) {
        const image = element('img', 'frame');
        image.alt = '';
        image.decoding = 'async';
        image.draggable = false;
        image.dataset.src = frameAddress(clip, CARD_FRAME);
        image.addEventListener('error', () => image.replaceWith(placeholder({ status: 'missing' })), { once: true });
        box.append(image);
      } else {
        box.append(placeholder(clip));
      }
      if (H.STATUS_BADGES[clip.status]) box.append(statusBadge(clip.status));
      if (clip.offline) {
        const mark = element('span', 'offline-mark', 'Offline');
        mark.title = 'The last scan did not find this file';
        box.append(mark);
      }
      box.append(favouriteStar(clip));
      const duration = H.formatDuration(clip.metadata?.duration);
      if (duration) box.append(element('span', 'duration', duration));
      box.append(element('p', 'card-note'));
      return box;
    }

    function body(clip) {
      const box = element('div', 'card-body');
      box.append(element('h3', 'card-title', clip.title));
      const sub = element('p', 'card-sub');
      const resolution = H.formatResolution(clip.metadata);
      if (resolution) sub.append(element('span', 'res', resolution));
      sub.append(element('span', 'loc', clip.location || clip.relative_path || ''));
      box.append(sub);
      return box;
    }

    function fill(card, clip) {
      card.dataset.id = clip.id;
      card.dataset.status = clip.status;
      card.dataset.key = H.cardKey(clip);
      card.setAttribute('aria-label', H.cardLabel(clip));
      card.classList.toggle('is-favourite', Boolean(clip.favourite));
      card.classList.toggle('is-offline', Boolean(clip.offline));
      card.classList.toggle('portrait', H.isPortrait(clip.metadata));
      card.replaceChildren(thumb(clip), body(clip));
    }

    function card(clip) {
      const item = element('li', 'card');
      item.tabIndex = -1;
      fill(item, clip);
      return item;
    }

    // What stands in the grid for a clip whose page is on its way: the size
    // of a card, so that nothing moves when the card comes.
    function slot() {
      const item = element('li', 'card-slot');
      item.tabIndex = -1;
      item.setAttribute('aria-busy', 'true');
      const lines = element('div', 'card-body');
      lines.append(element('span', 'slot-line'), element('span', 'slot-line short'));
      item.append(element('div', 'thumb'), lines);
      return item;
    }

    return {
      card,
      slot,
      fill,
      changed: (item, clip) => item.dataset.key !== H.cardKey(clip),
      pendingFrame: (item) => item.querySelector('img.frame[data-src]'),
    };
  }

  // ------------------------------------------------------- the list source

  // A list of clips for the grid, read page by page: the library's query
  // here. A list of similar clips, of duplicates or of a selection is another
  // source of the same shape, which the grid shows the same way.
  async function readClipPage(api, favourites, address, signal, mode) {
    const since = favourites.moment();
    const answer = await api.getJson(address, { signal });
    return {
      clips: (Array.isArray(answer.clips) ? answer.clips : []).map((clip) => favourites.withOwn(clip, since)),
      total: Number(answer.total) || 0,
      mode: answer.mode || mode,
      warning: answer.warning || '',
    };
  }

  function clipListSource(api, favourites, query) {
    return {
      key: H.listParams(query, 0, 0),
      page: (offset, size, signal) => readClipPage(api, favourites, `/api/clips?${H.listParams(query, offset, size)}`, signal, 'browse'),
    };
  }

  // The clips most like one clip, paged as the library is.
  function similarListSource(api, favourites, similar) {
    return {
      key: `similar:${similar.id}`,
      page: (offset, size, signal) => readClipPage(api, favourites,
        `/api/clips/${similar.id}/similar?offset=${offset}&page_size=${size}`, signal, 'similar'),
    };
  }

  // ------------------------------------------------------ the windowed grid

  // The grid of a list of any length. Its height stands for every clip of
  // the list (so the scroll bar tells where one is in the whole), but only
  // the cards near the viewport are in the document: as the page scrolls,
  // cards that leave are put aside and the pages of clips that come into
  // view are read by offset, so End, Page Down or a drag of the scroll bar
  // go anywhere without reading what lies between. The grid is one Tab stop,
  // moved with the arrows, Home, End and the page keys; the card that has it
  // stays in the document wherever the page scrolls. The store hears of the
  // clips of the cards in the document (`shown`).
  function createWindowedGrid(store, grid, { renderer, frames, hover, open, toggleFavourite, heard }) {
    const PAGE_SIZE = 60;
    const CACHED_PAGES = 24;
    const SPARE_CARDS = 60; // cards put aside, for a quick way back
    const MAX_CARDS = 240;
    const READ_SETTLE_MS = 40;
    const SAVE_SETTLE_MS = 200;
    const TOP_GAP = 8; // between the top bar and a row scrolled to the top

    const rendered = new Map(); // index → card or slot in the document
    const spare = new Map(); // clip id → a card put aside, the least recently used first
    const reading = new Map(); // page → AbortController of its read
    let source = null;
    let generation = 0;
    let cache = H.createPageCache(PAGE_SIZE, CACHED_PAGES);
    let list = null;
    let active = 0; // the card that is the grid's Tab stop
    let focusWanted = null; // a card to take the focus once it is drawn
    let restoring = null; // the card to scroll to once the total is known
    let layout = { columns: 1, width: 0, gap: 0, pitch: 1 };
    let win = { first: 0, end: 0, shift: 0, visible: { first: 0, end: 0 } };
    let drawnLayout = null; // the columns and pitch of the last drawing of this list
    let drawQueued = false;
    let readTimer = null;
    let saveTimer = null;
    let shownKey = '';
    let settled = () => {};

    const probe = renderer.slot();
    probe.classList.add('probe');
    probe.setAttribute('aria-hidden', 'true');
    probe.removeAttribute('tabindex');

    const total = () => list?.total ?? 0;
    const indexOf = (node) => Number(node.dataset.index);

    function blankList() {
      return { total: null, mode: 'browse', warning: '', failure: '', loaded: false };
    }

    // ---- layout

    // Columns and their width come from the grid's own CSS, which follows the
    // card size and the window; a card's height from the probe.
    function measure() {
      const style = getComputedStyle(grid);
      const tracks = style.gridTemplateColumns.split(' ').filter(Boolean);
      const width = parseFloat(tracks[0]) || grid.clientWidth;
      const gap = parseFloat(style.columnGap) || 0;
      probe.style.width = `${width}px`;
      if (!probe.isConnected) grid.prepend(probe);
      const height = probe.getBoundingClientRect().height || width * 0.75;
      layout = { columns: Math.max(1, tracks.length), width, gap, pitch: height + (parseFloat(style.rowGap) || 0) };
      return layout;
    }

    let height = 0;
    function setHeight(value) {
      if (value === height) return;
      height = value;
      grid.style.height = `${value}px`;
    }

    const viewTop = () => -grid.getBoundingClientRect().top;
    const stickyTop = () => document.querySelector('.topbar')?.offsetHeight || 0;
    const rowsInView = () => Math.max(1, Math.floor((window.innerHeight - stickyTop()) / layout.pitch));

    function place(node, index) {
      const column = index % layout.columns;
      const row = Math.floor(index / layout.columns);
      const x = column * (layout.width + layout.gap);
      const y = row * layout.pitch - win.shift;
      const transform = `translate(${x}px, ${y}px)`;
      if (node.style.transform !== transform) node.style.transform = transform;
      const width = `${layout.width}px`;
      if (node.style.width !== width) node.style.width = width;
    }

    // ---- drawing

    function queueDraw() {
      if (drawQueued) return;
      drawQueued = true;
      requestAnimationFrame(() => {
        drawQueued = false;
        draw();
      });
    }

    function putAside(node) {
      node.remove();
      if (!node.classList.contains('card')) return;
      if (hover.current() === node.dataset.id) hover.stop();
      const image = renderer.pendingFrame(node);
      if (image) frames.forget(image);
      spare.delete(node.dataset.id);
      spare.set(node.dataset.id, node);
      while (spare.size > SPARE_CARDS) spare.delete(spare.keys().next().value);
    }

    // The card of a clip: the one already there, one put aside, or a new one;
    // filled again when what it shows changed.
    function cardOf(clip, here) {
      let card = here?.classList.contains('card') && here.dataset.id === clip.id ? here : spare.get(clip.id);
      spare.delete(clip.id);
      if (!card) return renderer.card(clip);
      if (renderer.changed(card, clip)) {
        // A preview playing on this card goes with its old contents.
        if (hover.current() === clip.id) hover.stop();
        renderer.fill(card, clip);
      }
      return card;
    }

    function nodeFor(index) {
      const here = rendered.get(index);
      const clip = cache.clip(index);
      if (clip) return cardOf(clip, here);
      if (here?.classList.contains('card-slot')) return here;
      const slot = renderer.slot();
      slot.setAttribute('aria-label', `Loading clip ${H.formatNumber(index + 1)} of ${H.formatNumber(total())}`);
      return slot;
    }

    function draw() {
      if (!list || list.total === null) return;
      measure();
      // A new width or card size (whichever event tells of it first) lays
      // the grid out again around the card that was first in view.
      if (drawnLayout && (layout.columns !== drawnLayout.columns || Math.abs(layout.pitch - drawnLayout.pitch) > 0.5)) {
        scrollToCard(drawnLayout.anchor, 'top');
      }
      win = H.gridWindow({
        total: total(), columns: layout.columns, pitch: layout.pitch, viewTop: viewTop(),
        viewport: window.innerHeight, overscan: Math.ceil(rowsInView() / 2) + 1, maxCards: MAX_CARDS,
      });
      // The first card whose row shows in full below the top bar.
      const content = win.shift + viewTop();
      const anchorRow = Math.max(0, Math.ceil((content + stickyTop()) / layout.pitch - 1e-6));
      drawnLayout = { columns: layout.columns, pitch: layout.pitch, anchor: Math.min(anchorRow * layout.columns, Math.max(0, total() - 1)) };
      setHeight(win.height);
      if (active >= total()) active = Math.max(0, total() - 1);

      const wanted = [];
      if (total() > 0 && (active < win.first || active >= win.end)) wanted.push(active);
      for (let index = win.first; index < win.end; index += 1) wanted.push(index);
      wanted.sort((a, b) => a - b);

      const focused = grid.contains(document.activeElement) ? document.activeElement : null;
      const next = new Map();
      for (const index of wanted) next.set(index, nodeFor(index));
      const kept = new Set(next.values());
      for (const node of rendered.values()) if (!kept.has(node)) putAside(node);
      let anchor = probe.nextElementSibling;
      for (const [index, node] of next) {
        node.dataset.index = String(index);
        node.setAttribute('aria-posinset', String(index + 1));
        node.setAttribute('aria-setsize', String(total()));
        const stop = index === active ? 0 : -1;
        if (node.tabIndex !== stop) node.tabIndex = stop;
        place(node, index);
        if (node === anchor) anchor = anchor.nextElementSibling;
        else grid.insertBefore(node, anchor);
        const image = renderer.pendingFrame(node);
        if (image) frames.watch(image);
      }
      rendered.clear();
      for (const [index, node] of next) rendered.set(index, node);

      // The focus stays on the card of the same place when a slot turns into
      // its card; a card moved to by a key takes it once drawn, unless the
      // user has gone elsewhere meanwhile.
      if (focused && !focused.isConnected) focusWanted = focusWanted ?? indexOf(focused);
      const focusFree = document.activeElement === document.body || grid.contains(document.activeElement);
      if (focusWanted !== null && !focusFree) focusWanted = null;
      if (focusWanted !== null && rendered.has(focusWanted)) {
        rendered.get(focusWanted).focus({ preventScroll: true });
        if (rendered.get(focusWanted).classList.contains('card')) focusWanted = null;
      }
      publishShown();
      queueRead();
      queueSave();
    }

    function publishShown() {
      const shown = new Map();
      for (const index of rendered.keys()) {
        const clip = cache.clip(index);
        if (clip) shown.set(clip.id, clip);
      }
      const key = [...shown.values()].map((clip) => `${clip.id}:${H.cardKey(clip)}`).join('|');
      if (key === shownKey) return;
      shownKey = key;
      store.set({ shown });
    }

    // ---- reading pages

    function queueRead() {
      clearTimeout(readTimer);
      readTimer = setTimeout(readWindow, READ_SETTLE_MS);
    }

    function readWindow() {
      readTimer = null;
      const wanted = H.pagesOf(win.first, win.end, PAGE_SIZE);
      if (rendered.has(active)) wanted.push(Math.floor(active / PAGE_SIZE));
      cache.touch(wanted);
      // Reads of pages that left the window are no longer wanted.
      for (const [page, controller] of reading) {
        if (!wanted.includes(page)) {
          controller.abort();
          reading.delete(page);
        }
      }
      for (const page of wanted) if (!cache.has(page) && !reading.has(page)) read(page);
    }

    async function read(page, { fresh = false } = {}) {
      const controller = new AbortController();
      reading.set(page, controller);
      const round = generation;
      try {
        const answer = await source.page(page * PAGE_SIZE, PAGE_SIZE, controller.signal);
        if (round !== generation) return;
        take(page, answer);
      } catch (error) {
        if (isAbort(error) || round !== generation) return;
        list.failure = error.message;
        list.loaded = true;
        heard(list, { failedPage: page, fresh });
        settled();
      } finally {
        if (reading.get(page) === controller) reading.delete(page);
      }
    }

    function take(page, answer) {
      const first = list.total === null;
      if (list.total !== answer.total) {
        // The list grew or shrank: pages past its end are gone.
        for (const cached of cache.pages()) if (cached * PAGE_SIZE >= answer.total) cache.drop(cached);
      }
      Object.assign(list, { total: answer.total, mode: answer.mode, warning: answer.warning, failure: '', loaded: true });
      cache.put(page, answer.clips);
      if (first && restoring !== null) scrollToCard(Math.min(restoring, Math.max(0, answer.total - 1)), 'top');
      restoring = null;
      draw();
      heard(list, { page });
      settled();
    }

    // ---- moving

    // Scrolls so that the card's row is in view below the top bar: at the top
    // (`edge` 'top'), or at whichever edge is nearer.
    function scrollToCard(index, edge = 'nearest') {
      measure();
      const geometry = H.gridGeometry({ total: total(), columns: layout.columns, pitch: layout.pitch, viewport: window.innerHeight });
      // The grid is as tall as the list before the page can scroll into it.
      setHeight(geometry.height);
      const rowTop = Math.floor(index / layout.columns) * layout.pitch;
      const top = stickyTop() + TOP_GAP;
      const content = geometry.contentAt(viewTop());
      let target = content;
      if (edge === 'top' || rowTop < content + top) target = rowTop - top;
      else if (rowTop + layout.pitch > content + window.innerHeight) target = rowTop + layout.pitch - window.innerHeight;
      if (target === content) return;
      const gridTop = grid.getBoundingClientRect().top + window.scrollY;
      window.scrollTo({ top: Math.max(0, gridTop + geometry.viewTopFor(target)), behavior: 'instant' });
    }

    function moveTo(index) {
      if (total() === 0) return;
      active = Math.min(Math.max(index, 0), total() - 1);
      focusWanted = null;
      scrollToCard(active);
      draw();
      // The card takes the focus now, or its slot until the card is drawn.
      const node = rendered.get(active);
      node?.focus({ preventScroll: true });
      if (!node?.classList.contains('card')) focusWanted = active;
    }

    grid.addEventListener('focusin', (event) => {
      const node = event.target.closest('[data-index]');
      if (!node || node === probe) return;
      const index = indexOf(node);
      if (index === active) return;
      rendered.get(active)?.setAttribute('tabindex', '-1');
      active = index;
      node.tabIndex = 0;
    });

    grid.addEventListener('keydown', (event) => {
      const node = event.target.closest?.('[data-index]');
      if (!node || event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        if (node.classList.contains('card')) open(node.dataset.id);
        return;
      }
      const next = H.cardAfterKey(event.key, indexOf(node), total(), layout.columns, rowsInView());
      if (next === null) return;
      event.preventDefault();
      moveTo(next);
    });

    grid.addEventListener('click', (event) => {
      const card = event.target.closest('.card');
      if (!card) return;
      if (event.target.closest('.fav-mark')) {
        event.stopPropagation();
        toggleFavourite(card.dataset.id);
        return;
      }
      active = indexOf(card);
      // A card clicked is in view already: the page stays where it is.
      card.focus({ preventScroll: true });
      draw();
      open(card.dataset.id);
    });

    window.addEventListener('scroll', queueDraw, { passive: true });
    // A new width or card size lays the grid out again around the card that
    // was first in view.
    let observedWidth = 0;
    new ResizeObserver(([entry]) => {
      if (entry.contentRect.width === observedWidth) return;
      observedWidth = entry.contentRect.width;
      queueDraw();
    }).observe(grid.parentElement);

    // ---- the place in the list, kept in the history entry

    function queueSave() {
      clearTimeout(saveTimer);
      saveTimer = setTimeout(savePlace, SAVE_SETTLE_MS);
    }

    // At once, too, before the page moves to another history entry.
    function savePlace() {
      clearTimeout(saveTimer);
      saveTimer = null;
      if (!source || list.total === null) return;
      const place = { key: source.key, index: win.visible.first, active };
      const current = window.history.state?.grid;
      if (current && current.key === place.key && current.index === place.index && current.active === place.active) return;
      window.history.replaceState({ ...(window.history.state || {}), grid: place }, '');
    }

    // ---- lists

    // Shows a list from its start, or from the place its history entry kept.
    function show(next, { restore = false, focus = false } = {}) {
      for (const controller of reading.values()) controller.abort();
      reading.clear();
      clearTimeout(readTimer);
      generation += 1;
      source = next;
      list = blankList();
      cache = H.createPageCache(PAGE_SIZE, CACHED_PAGES);
      hover.stop();
      for (const node of rendered.values()) putAside(node);
      rendered.clear();
      setHeight(0);
      drawnLayout = null;
      win = { first: 0, end: 0, shift: 0, visible: { first: 0, end: 0 } };
      focusWanted = null;
      const kept = restore ? window.history.state?.grid : null;
      const place = kept && kept.key === next.key ? kept : null;
      active = place ? Number(place.active) || 0 : 0;
      restoring = place ? Number(place.index) || 0 : null;
      if (focus) focusWanted = active;
      publishShown();
      const answered = new Promise((resolve) => { settled = resolve; });
      read(Math.floor((restoring ?? 0) / PAGE_SIZE));
      return answered;
    }

    // The pages in the window read again and patched in place; those out of
    // it are forgotten, to be read when they come back into view.
    async function refresh() {
      if (!list || !list.loaded) return;
      const wanted = H.pagesOf(win.first, win.end, PAGE_SIZE);
      for (const page of cache.pages()) if (!wanted.includes(page)) cache.drop(page);
      await Promise.all(wanted.filter((page) => !reading.has(page)).map((page) => read(page, { fresh: true })));
    }

    // A clip read on its own (or a mark changed here) shows in its card.
    function remember(clip) {
      cache.replace(clip);
      const card = [...rendered.values()].find((node) => node.dataset.id === clip.id) || spare.get(clip.id);
      if (card && renderer.changed(card, clip)) {
        if (hover.current() === clip.id) hover.stop();
        const hadFocus = card.contains(document.activeElement);
        renderer.fill(card, clip);
        if (hadFocus) card.focus({ preventScroll: true });
      }
      publishShown();
    }

    // Changes members of a clip wherever the grid holds it.
    function patch(id, change) {
      const clip = cache.find(id);
      if (clip) remember({ ...clip, ...change });
    }

    function clipById(id) {
      for (const index of rendered.keys()) {
        const clip = cache.clip(index);
        if (clip?.id === id) return clip;
      }
      return null;
    }

    function focusFirst() {
      moveTo(0);
    }

    return { show, refresh, remember, patch, clip: clipById, focusFirst, savePlace, list: () => list, relayout: queueDraw };
  }

  // ------------------------------------------------- search and filters

  // The filters shown as a select box each, by their query member: its value
  // is the filter's value. Favourites is a check box and the length box sets
  // two members; both are wired on their own below.
  const SELECT_FILTERS = ['location', 'kind', 'status', 'codec', 'orientation', 'pictureSize', 'offline'];

  const filterControls = () => ({
    location: $('filter-location'),
    kind: $('filter-kind'),
    status: $('filter-status'),
    favourite: $('filter-favourite'),
    codec: $('filter-codec'),
    orientation: $('filter-orientation'),
    pictureSize: $('filter-picture-size'),
    offline: $('filter-offline'),
    duration: $('filter-duration'),
    sort: $('sort'),
  });

  function option(value, label) {
    const item = element('option', '', label);
    item.value = value;
    return item;
  }

  function ensureOption(select, value, label) {
    if (!value) return;
    if (![...select.options].some((known) => known.value === value)) select.append(option(value, label || value));
  }

  // The choices the page knows of itself; locations and codecs come from
  // the catalogue.
  function fillChoices() {
    const filters = filterControls();
    filters.orientation.replaceChildren(option('', 'Any orientation'),
      ...Object.entries(H.ORIENTATIONS).map(([value, label]) => option(value, label)));
    filters.pictureSize.replaceChildren(option('', 'Any picture size'),
      ...Object.entries(H.PICTURE_SIZES).map(([value, label]) => option(value, label)));
    filters.duration.replaceChildren(...H.DURATION_CHOICES.map(([min, max, label]) => option(`${min}-${max}`, label)));
    filters.sort.replaceChildren(...H.SORT_CHOICES.map(([sort, order, label]) => option(sort ? `${sort}:${order}` : '', label)));
  }

  function showQueryInControls(query, similar = null) {
    const filters = filterControls();
    if ($('search').value !== query.q) $('search').value = query.q;
    for (const name of SELECT_FILTERS) {
      ensureOption(filters[name], query[name]);
      filters[name].value = query[name];
    }
    filters.favourite.checked = query.favourite;
    const duration = H.durationChoice(query);
    ensureOption(filters.duration, duration.value, duration.label);
    filters.duration.value = duration.value;
    filters.sort.value = H.sortChoice(query);
    // A search is ranked by relevance, similar footage by likeness: the
    // order waits for the library.
    const searching = H.searching(query);
    filters.sort.disabled = searching || Boolean(similar);
    filters.sort.title = similar ? 'Similar clips are ranked by how alike they are.'
      : searching ? 'Search results are ranked by how well they match.' : '';
    $('clear-filters').hidden = !H.filtered(query);
    if (similar) document.title = `${H.similarHeading(similar)} — Kestrin`;
    else document.title = searching ? `${query.q.trim()} — Kestrin` : 'Kestrin';
  }

  // The bar over a list of similar footage names its clip and leads back.
  function showSimilarBar(similar) {
    $('similar-bar').hidden = !similar;
    setText('similar-heading', similar ? H.similarHeading(similar) : '');
  }

  // Options with counts from the catalogue, keeping the one chosen.
  function showCounted(select, anyLabel, entries, chosen, name = (value) => value) {
    const options = [option('', anyLabel)];
    for (const [value, count] of entries) options.push(option(value, `${name(value)} (${H.formatNumber(count)})`));
    select.replaceChildren(...options);
    ensureOption(select, chosen);
    select.value = chosen;
  }

  // An entry of similar footage that the query leaves becomes the library's.
  function writeAddress(query, push) {
    const target = H.addressFor(query, window.location.pathname);
    const here = `${window.location.pathname}${window.location.search}`;
    const similar = Boolean(H.similarOf(window.history.state));
    if (target === here && !similar) return;
    if (push && target !== here) window.history.pushState(null, '', target);
    else window.history.replaceState(null, '', target);
  }

  // The search box, the filters and the order write the query to the store
  // and to the address. `listing` tells how the list of the current query
  // went, for Enter in the search box, and hears of a query that comes from
  // the history, whose place in the list it takes up again.
  function listenToQueryControls(store, listing) {
    let searchTimer = null;
    let searchSessionPushed = false;

    // A new query also leaves a list of similar footage for the library.
    function changeQuery(change, push) {
      const query = { ...store.get().query, ...change };
      writeAddress(query, push);
      store.set({ query, similar: null });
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
      if (q !== store.get().query.q || store.get().similar) changeQuery({ q }, !searchSessionPushed);
      else if (listing.failed()) listing.reload(); // the same search again
      searchSessionPushed = true;
      const generation = listing.generation();
      await listing.firstPage();
      if (generation === listing.generation() && document.activeElement === $('search')) listing.focusFirst();
    });
    const filters = filterControls();
    for (const name of SELECT_FILTERS) {
      filters[name].addEventListener('change', () => changeQuery({ [name]: filters[name].value }, true));
    }
    filters.favourite.addEventListener('change', () => changeQuery({ favourite: filters.favourite.checked }, true));
    filters.duration.addEventListener('change', () => changeQuery(H.rangeOfChoice(filters.duration.value), true));
    filters.sort.addEventListener('change', () => changeQuery(H.orderOfChoice(filters.sort.value), true));
    $('clear-filters').addEventListener('click', () => {
      changeQuery(H.NO_FILTERS, true);
      filters.location.focus();
    });
    window.addEventListener('popstate', () => {
      listing.fromHistory();
      store.set({ query: H.readAddress(window.location.search), similar: H.similarOf(window.history.state) });
    });
  }

  // The card size: the page remembers it.
  const DENSITY_KEY = 'kestrin.density';

  function storedDensity() {
    try {
      return H.densityOf(window.localStorage.getItem(DENSITY_KEY));
    } catch {
      return H.densityOf(null);
    }
  }

  function listenToDensity(store) {
    for (const radio of document.querySelectorAll('input[name="density"]')) {
      radio.addEventListener('change', () => {
        if (radio.checked) store.set({ density: radio.value });
      });
    }
    const show = ({ density }) => {
      document.documentElement.dataset.density = density;
      for (const radio of document.querySelectorAll('input[name="density"]')) radio.checked = radio.value === density;
      try {
        window.localStorage.setItem(DENSITY_KEY, density);
      } catch {
        // A browser that keeps nothing still shows the size chosen now.
      }
    };
    store.subscribe(['density'], show);
    show(store.get());
  }

  // ---------------------------------------------------------------- library

  function showSummary(list, query, similar) {
    if (!list || list.total === null) {
      setText('summary-total', list?.failure ? '' : 'Loading…');
      $('summary-mode').hidden = true;
      $('summary').hidden = Boolean(list?.failure);
      return;
    }
    $('summary').hidden = false;
    const searching = !similar && H.searching(query);
    let words = ['clip', 'clips'];
    if (similar) words = ['similar clip', 'similar clips'];
    else if (searching) words = ['match', 'matches'];
    setText('summary-total', H.formatCount(list.total, ...words));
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
  function emptyMessage(list, query, catalogueEmpty, similar) {
    if (similar && list.failure) return ['Similar clips could not be listed', list.failure, false];
    if (similar) return ['No other clip is described yet', 'Similar footage shows here once more clips are analysed.', false];
    const searching = H.searching(query);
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

  function showEmpty(list, { query, service, similar }) {
    const empty = $('empty');
    const nothing = list && list.loaded && (list.total === null || list.total === 0);
    if (!nothing) {
      empty.hidden = true;
      return;
    }
    empty.hidden = false;
    const [title, text, offerScan] = emptyMessage(list, query, (service?.totals?.total ?? 0) === 0, similar);
    setText('empty-title', title);
    setText('empty-text', text);
    $('empty-scan').hidden = !offerScan;
    // The sentence of a refused list of similar footage is its text already.
    setText('empty-detail', list.failure && !similar ? `Could not list clips: ${list.failure}` : '');
  }

  // The list of the current query in the windowed grid: shown from its start
  // (or from where its history entry left it), read again at a calm pace
  // while the catalogue changes.
  function createListing(store, api, favourites, grid) {
    const LIVE_REFRESH_MS = 3000;
    let generation = 0;
    let firstPage = Promise.resolve();
    let restoreNext = true; // the first list of the page takes up a reload's place
    let focusNext = false; // the next list's card that was the Tab stop takes the focus
    let liveTimer = null;
    let lastLiveRefresh = 0;
    let librarySignature = '';
    let list = null;

    const redraw = () => {
      showSummary(list, store.get().query, store.get().similar);
      showEmpty(list, store.get());
    };

    function showSearchWarning(warning) {
      const banner = $('search-warning');
      banner.textContent = warning || '';
      banner.hidden = !warning;
      // A fresh object for every answer, so that each one is heard.
      store.set({ searchWarning: { text: warning || '' } });
    }

    // What the grid tells of its list: each answer, and each page it could
    // not read.
    function heard(current, { failedPage, fresh }) {
      list = current;
      const total = Number(current.total) || 0;
      if (store.get().listed.total !== total) store.set({ listed: { total } });
      if (failedPage === undefined) {
        showSearchWarning(current.warning);
        setText('grid-status', '');
      } else if (current.total !== null) {
        setText('grid-status', fresh
          ? `Could not refresh the library: ${current.failure}`
          : `Could not load clips ${H.formatNumber(failedPage * 60 + 1)} onwards: ${current.failure}`);
      }
      redraw();
    }

    function load() {
      generation += 1;
      const restore = restoreNext;
      restoreNext = false;
      setText('grid-status', '');
      $('empty').hidden = true;
      list = null;
      const { query, similar } = store.get();
      showSummary(list, query, similar);
      const source = similar ? similarListSource(api, favourites, similar) : clipListSource(api, favourites, query);
      firstPage = grid.show(source, { restore, focus: focusNext });
      focusNext = false;
      return firstPage;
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

    function liveRefresh() {
      if (quitting()) return;
      const current = grid.list();
      if (!current?.loaded || current.total === null || current.total === 0) load();
      else grid.refresh();
    }

    // While the catalogue changes (a scan adds and finishes clips), the
    // cards in view are read again at a calm pace and patched in place.
    // `changed` hears of each change.
    function followCatalogue(service, changed) {
      const totals = service.totals || {};
      const signature = JSON.stringify([service.counts, totals.total, totals.favourites, (service.locations || []).length,
        service.offline]);
      if (signature !== librarySignature) {
        const first = librarySignature === '';
        librarySignature = signature;
        if (!first) {
          scheduleLiveRefresh();
          changed();
        }
      }
      showEmpty(list, store.get());
    }

    return {
      load,
      focusOnLoad: () => { focusNext = true; },
      followCatalogue,
      stopLiveRefresh,
      heard,
      fromHistory: () => { restoreNext = true; },
      failed: () => Boolean(list?.failure),
      generation: () => generation,
      firstPage: () => firstPage,
      showSummary: () => showSummary(list, store.get().query, store.get().similar),
    };
  }

  // The library: the windowed grid with its cards and hover previews, the
  // list of the current query, and the search box, filters, order and card
  // size that choose it.
  function createLibrary(store, api, favourites) {
    const gridElement = $('grid');
    let listing = null;
    let codecsRead = null;
    const hover = HoverPreview.attach(gridElement, {
      post: api.post,
      getJson: api.getJson,
      describe(card) {
        const clip = grid.clip(card.dataset.id);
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
    const grid = createWindowedGrid(store, gridElement, {
      renderer: createCardRenderer(),
      frames: createFrameLoader(),
      hover,
      open: (id) => store.set({ details: { id, clip: grid.clip(id), change: 'opened', fillForm: true } }),
      toggleFavourite: (id) => favourites.toggle(id),
      heard: (list, info) => listing.heard(list, info),
    });
    listing = createListing(store, api, favourites, grid);

    fillChoices();
    listenToQueryControls(store, {
      failed: listing.failed,
      reload: listing.load,
      generation: listing.generation,
      firstPage: listing.firstPage,
      fromHistory: listing.fromHistory,
      focusFirst: () => grid.focusFirst(),
    });
    listenToDensity(store);

    // The codecs the catalogue holds, read again after it changed.
    function readCodecs() {
      if (codecsRead) return;
      codecsRead = api.getJson('/api/codecs')
        .then((answer) => store.set({ codecs: Array.isArray(answer.codecs) ? answer.codecs : [] }))
        .catch(() => {}) // the filter keeps the codecs it had
        .finally(() => { codecsRead = null; });
    }

    let locationSignature = '';
    store.subscribe(['service'], ({ service, query }) => {
      const locations = service.locations || [];
      const signature = JSON.stringify(locations);
      if (signature !== locationSignature) {
        locationSignature = signature;
        showCounted($('filter-location'), 'All locations', locations.map(({ location, count }) => [location, count]),
          query.location, (location) => location || '(top folder)');
      }
      listing.followCatalogue(service, readCodecs);
    });
    store.subscribe(['codecs'], ({ codecs, query }) => {
      showCounted($('filter-codec'), 'Any codec', codecs.map(({ codec, count }) => [codec, count]), query.codec);
    });
    followQueryAndSimilar(store, grid, listing);
    store.subscribe(['density'], () => grid.relayout());
    store.subscribe(['marks'], ({ marks }, before) => {
      for (const [id, value] of H.marksNotedSince(before.marks, marks)) grid.patch(id, { favourite: value });
    });
    store.subscribe(['clipRead'], ({ clipRead }) => {
      if (clipRead) grid.remember(clipRead);
    });
    store.subscribe(['sheet'], ({ sheet }) => {
      if (sheet) hover.stop();
    });
    store.subscribe(['closing'], ({ closing }) => {
      if (!closing) return;
      hover.stop();
      listing.stopLiveRefresh();
    });

    showQueryInControls(store.get().query, store.get().similar);
    showSimilarBar(store.get().similar);
    listing.showSummary();
    return {
      start() {
        readCodecs();
        return listing.load();
      },
    };
  }

  // The clip of the details, else of the card that has the focus.
  function clipInFocus(store) {
    const { details, shown } = store.get();
    if ($('details').open && details) return details.clip || { id: details.id };
    const card = document.activeElement?.closest?.('.card');
    return card && $('grid').contains(card) ? shown.get(card.dataset.id) || null : null;
  }

  // Shows the clips most like one, from its details or its card.
  function showSimilar(store, clip) {
    if (!clip?.id) return;
    if ($('details').open) $('details').close();
    const title = clip.title || store.get().shown.get(clip.id)?.title || '';
    store.set({ similar: H.similarFrom(store.get().similar, { id: clip.id, title }) });
  }

  // The list of the query, or of the footage most like a clip. A list of
  // similar footage asked for here (not one the history holds) is a history
  // entry of its own, over the library's with its place, so that the way
  // back finds the library where it was.
  function followQueryAndSimilar(store, grid, listing) {
    store.subscribe(['query', 'similar'], ({ query, similar }, before) => {
      if (similar && !H.sameSimilar(H.similarOf(window.history.state), similar)) {
        grid.savePlace();
        window.history.pushState({ similar }, '', `${window.location.pathname}${window.location.search}`);
      }
      showQueryInControls(query, similar);
      showSimilarBar(similar);
      if (!similar && before.similar) listing.focusOnLoad();
      listing.load();
      if (similar && !before.similar) $('similar-back').focus();
    });
    $('similar-back').addEventListener('click', () => {
      const { similar } = store.get();
      if (similar) window.history.go(-similar.depth);
    });
  }

  // '/' leads to the search box; 'f' marks the clip of the details, or of
  // the card that has the focus, as a favourite; 'm' lists more like it;
  // Esc leads from similar footage back to the library.
  function listenForShortcuts(store, favourites) {
    document.addEventListener('keydown', (event) => {
      if (!isPageShortcut(event)) return;
      const dialogOpen = Boolean(document.querySelector('dialog[open]'));
      const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
      if (key === '/' && !dialogOpen) {
        event.preventDefault();
        $('search').focus();
        $('search').select();
      } else if (key === 'f' || key === 'm') {
        const clip = clipInFocus(store);
        if (!clip) return;
        event.preventDefault();
        if (key === 'f') favourites.toggle(clip.id);
        else showSimilar(store, clip);
      } else if (key === 'Escape' && !dialogOpen && store.get().similar) {
        event.preventDefault();
        $('similar-back').click();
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

  function showDetailsError(message, toolOutput = '') {
    const box = $('details-error');
    box.textContent = message;
    box.hidden = false;
    setText('details-tool-text', toolOutput);
    $('details-tool-output').hidden = !toolOutput;
  }

  function hideDetailsError() {
    $('details-error').hidden = true;
    $('details-tool-output').hidden = true;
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
      hideDetailsError();
      setText('details-action-status', '');
      $('details-copy-path').hidden = true;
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
      $('frames').classList.toggle('portrait', H.isPortrait(clip.metadata));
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
      if (clip.error) {
        const failure = H.splitFailure(clip.error);
        showDetailsError(`Analysis failed: ${failure.sentence}`, failure.toolOutput);
      } else {
        hideDetailsError();
      }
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
        const failure = H.fileActionFailure(error.message);
        status.textContent = failure.text;
        $('details-copy-path').hidden = !failure.offerCopy;
        if (failure.offerCopy) $('details-copy-path').focus();
      }
    }

    async function copyPath() {
      const path = $('details-path').textContent;
      const status = $('details-action-status');
      status.classList.remove('is-error');
      try {
        await navigator.clipboard.writeText(path);
        status.textContent = 'Path copied.';
      } catch {
        // A browser that refuses the clipboard: the path is selected for a
        // copy by hand.
        const range = document.createRange();
        range.selectNodeContents($('details-path'));
        window.getSelection().removeAllRanges();
        window.getSelection().addRange(range);
        status.textContent = 'The path is selected: copy it with Ctrl+C.';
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
    $('details-similar').addEventListener('click', () => {
      const { details } = store.get();
      if (details) showSimilar(store, details.clip || { id: details.id });
    });
    $('details-reveal').addEventListener('click', () => fileAction('reveal', 'Shown in its folder.'));
    $('details-copy-path').addEventListener('click', copyPath);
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
    // Saving what the form was filled with would store the clip's words as
    // corrections without a change: Save waits for one.
    const unchanged = JSON.stringify(correctionsTyped()) === editFilled;
    $('edit-save').disabled = $('edit-title').disabled || !check.ok || unchanged;
    $('edit-save').title = unchanged && check.ok ? 'Change a field to save your corrections.' : '';
    return check.ok ? null : check.problems;
  }

  let editFilled = ''; // what the form was filled with, as JSON text

  function fillEditForm(clip) {
    $('edit-title').value = clip.title || '';
    $('edit-description').value = clip.description || '';
    $('edit-keywords').value = (Array.isArray(clip.keywords) ? clip.keywords : []).join('\n');
    editFilled = JSON.stringify(correctionsTyped());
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

  // ------------------------------------------------------------- duplicates

  function versionStills(clip) {
    const row = element('div', 'dup-stills');
    row.classList.toggle('portrait', H.isPortrait(clip.metadata));
    if (!H.hasFrames(clip)) {
      row.append(element('p', 'muted', 'No stills'));
      return row;
    }
    for (let index = 0; index < FRAME_COUNT; index += 1) {
      const image = element('img');
      image.alt = `Still ${index + 1} of ${FRAME_COUNT}`;
      image.loading = 'lazy';
      image.decoding = 'async';
      image.src = frameAddress(clip, index);
      image.addEventListener('error', () => image.classList.add('missing'), { once: true });
      row.append(image);
    }
    return row;
  }

  function versionButton(action, label) {
    const button = element('button', 'button small ghost', label);
    button.type = 'button';
    button.dataset.action = action;
    return button;
  }

  // One version of a shot: its stills, facts and path, and the actions on
  // the original.
  function versionItem({ clip, keeper }) {
    const item = element('li', keeper ? 'dup-version is-keeper' : 'dup-version');
    item.dataset.id = clip.id;
    const head = element('div', 'dup-head');
    head.append(element('h4', 'dup-title', clip.title));
    if (keeper) head.append(element('span', 'keeper-mark', 'Suggested keeper'));
    const facts = element('dl', 'facts compact');
    fillFacts(facts, H.versionFacts(clip));
    const actions = element('div', 'path-actions');
    actions.append(versionButton('reveal', 'Show in folder'), versionButton('open', 'Open original'));
    const pathRow = element('div', 'path-row');
    pathRow.append(element('p', 'path', clip.path || ''), actions);
    const status = element('p', 'field-note dup-action-status');
    status.setAttribute('role', 'status');
    item.append(versionStills(clip), head, facts, pathRow, status);
    return item;
  }

  function groupItem(group, index) {
    const versions = H.groupVersions(group);
    const item = element('li', 'dup-group');
    const heading = element('h3', 'dup-group-title',
      `Shot ${H.formatNumber(index + 1)} · ${H.formatCount(versions.length, 'version', 'versions')}`);
    const list = element('ul', 'dup-versions');
    list.append(...versions.map(versionItem));
    item.append(heading, list);
    return item;
  }

  // The versions of the same footage, read from the service each time the
  // panel opens or its location changes: with reveal and open per version,
  // and nothing that changes a file.
  function createDuplicates(store, api, panels) {
    let controller = null;

    async function load() {
      controller?.abort();
      const mine = new AbortController();
      controller = mine;
      const location = $('duplicates-location').value;
      const groups = $('duplicates-groups');
      groups.setAttribute('aria-busy', 'true');
      setText('duplicates-error', '');
      setText('duplicates-status', 'Looking for versions of the same footage…');
      const query = location ? `?${new URLSearchParams({ location })}` : '';
      try {
        const answer = await api.getJson(`/api/duplicates${query}`, { signal: mine.signal });
        if (controller !== mine) return;
        groups.replaceChildren(...(Array.isArray(answer.groups) ? answer.groups : []).map(groupItem));
        setText('duplicates-status', H.duplicatesSummary(answer, location));
        $('duplicates-status').dataset.empty = String(groups.children.length === 0);
      } catch (error) {
        if (isAbort(error) || controller !== mine) return;
        groups.replaceChildren();
        setText('duplicates-status', '');
        setText('duplicates-error', `Could not look for duplicates: ${error.message}`);
      } finally {
        if (controller === mine) groups.removeAttribute('aria-busy');
      }
    }

    async function fileAction(item, action) {
      const status = item.querySelector('.dup-action-status');
      status.classList.remove('is-error');
      status.textContent = '';
      try {
        await api.post(`/api/clips/${item.dataset.id}/${action}`, {});
        status.textContent = action === 'reveal' ? 'Shown in its folder.' : 'Opened with its usual application.';
      } catch (error) {
        status.classList.add('is-error');
        status.textContent = H.fileActionFailure(error.message).text;
      }
    }

    $('duplicates-groups').addEventListener('click', (event) => {
      const button = event.target.closest('button[data-action]');
      const item = button?.closest('.dup-version');
      if (item) fileAction(item, button.dataset.action);
    });
    $('open-duplicates').addEventListener('click', () => {
      panels.open($('duplicates-panel'));
      load();
    });
    $('duplicates-location').addEventListener('change', load);
    $('duplicates-refresh').addEventListener('click', load);
    $('duplicates-panel').addEventListener('close', () => controller?.abort());
    listDuplicateLocations(store);
  }

  // The panel's own choice of location: every location that has a name.
  function listDuplicateLocations(store) {
    let signature = '';
    store.subscribe(['service'], ({ service }) => {
      const locations = (service.locations || []).filter(({ location }) => location);
      const next = JSON.stringify(locations);
      if (next === signature) return;
      signature = next;
      showCounted($('duplicates-location'), 'All locations', locations.map(({ location, count }) => [location, count]),
        $('duplicates-location').value);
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
    setText('job-end-note', H.endNote(state));
    // A question about ending goes once the scan can no longer be ended.
    if (!on.end && !$('job-end-confirm').hidden) {
      const hadFocus = $('job-end-confirm').contains(document.activeElement);
      $('job-end-confirm').hidden = true;
      if (hadFocus) $('job-heading').focus();
    }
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
    setText('job-state', state === 'idle' ? 'No scan has run yet.' : H.jobLabel(state, job));
    $('job-state').dataset.state = state;
    $('job-state').dataset.outcome = H.jobOutcome(state, job);
    setText('job-live', H.jobLive(state, job));
    fillFacts($('job-facts'), H.jobFacts(state, job));
    setText('job-message', H.jobMessageText(job.message));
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
    // Ending cannot be undone: the page asks first.
    $('job-end').addEventListener('click', () => {
      setText('job-error', '');
      $('job-end-confirm').hidden = false;
      $('job-end-no').focus();
    });
    $('job-end-no').addEventListener('click', () => {
      $('job-end-confirm').hidden = true;
      $('job-end').focus();
    });
    $('job-end-yes').addEventListener('click', async () => {
      $('job-end-confirm').hidden = true;
      $('job-end').disabled = true;
      try {
        await api.post('/api/end-scan', {});
      } catch (error) {
        setText('job-error', error.message);
      }
      await serviceState.poll();
      if (document.activeElement === document.body && $('scan-panel').open) $('job-heading').focus();
    });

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

  function showSetup(setup, closing, aiReady) {
    $('setup-start').disabled = setup.state === 'running' || closing;
    const view = H.setupView(setup, aiReady);
    const setupText = $('setup-state');
    setupText.dataset.state = view.state;
    setupText.textContent = view.text;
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
          const service = store.get().service;
          if (service) showSetup(service.setup || { state: 'idle', message: '' }, Boolean(service.closing), Boolean(health) && H.healthView(health).ready);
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
      showSetup(service.setup || { state: 'idle', message: '' }, closing, Boolean(health) && H.healthView(health).ready);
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
      density: storedDensity(),
      codecs: [],
      shown: new Map(),
      listed: { total: 0 },
      searchWarning: { text: '' },
      sheet: '',
      details: null,
      clipRead: null,
      marks: H.NO_MARKS,
      similar: H.similarOf(window.history.state),
    });
    let serviceState = null;
    const api = H.createApi({ refreshToken: () => serviceState.refresh() });
    serviceState = watchServiceState(store, api);
    const panels = createPanels(store);
    const favourites = createFavourites(store, api, serviceState);
    createFrame(store);
    const library = createLibrary(store, api, favourites);
    ClipSelection.attach({ grid: $('grid'), store });
    createDetails(store, api, panels, favourites);
    createEditForm(store, api, favourites);
    createDuplicates(store, api, panels);
    createScanPanel(store, api, serviceState, panels);
    const settings = createSettings(store, api, serviceState, panels);
    listenForShortcuts(store, favourites);

    // The grid keeps its place in each history entry itself.
    window.history.scrollRestoration = 'manual';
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
