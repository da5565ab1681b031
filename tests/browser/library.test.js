'use strict';
// The library grid against the real service: a card for every clip status
// with real frames, real metadata and the stand-in's titles; pages of 60 as
// the user scrolls; cards patched in place while a scan analyses them; and
// the filters kept in the address.
const assert = require('node:assert/strict');
const path = require('node:path');
const { test } = require('node:test');
const { withPage, screenshot, eventually, BOTH_MODELS } = require('./lib/session');
const { linkFfmpegTools } = require('./lib/programs');
const { FOOTAGE, DAMAGED, waitForJob, scan, allClips, analysed } = require('./lib/catalogue');
const { clock } = require('./lib/formats');

const BADGES = { pending: 'Pending', sampled: 'Not described', error: 'Failed' };

// A first root analysed to the end (one clip fails), then a second one
// inventoried whose analysis stops at its first clip: the vision model
// fails, so that clip keeps its frames without a description. Every status
// is in the catalogue, as during real work.
const LIBRARY = {
  standIn: { models: BOTH_MODELS },
  footage: {
    ...Object.fromEntries(Object.entries(FOOTAGE).map(([relative, clip]) => [`First/${relative}`, clip])),
    'First/Aerials/Dunes at noon.mp4': { duration: 5, size: '1280x720', pattern: 'gradients' },
    'First/City/Night traffic.mp4': { duration: 3, size: '1280x720', pattern: 'testsrc2' },
    'First/Studio/Colour bars.mp4': { duration: 2, size: '1920x1080', pattern: 'smptehdbars' },
    'First/Studio/Broken take.mp4': DAMAGED,
    'Second/Rivers/Bend at first light.mp4': { duration: 2, size: '640x360', pattern: 'life' },
    'Second/Rivers/Weir in spate.mp4': { duration: 2, size: '640x360', pattern: 'mandelbrot' },
  },
  async beforePage({ kestrin, standIn, footage }) {
    linkFfmpegTools(kestrin.workspace);
    const first = await scan(kestrin, path.join(footage, 'First'));
    assert.equal(first.job.message, 'Scan finished with errors. You can retry failed clips.');
    await scan(kestrin, path.join(footage, 'Second'), { full: true });
    await standIn.control({ fail: 'error-status', scope: ['/api/generate'] });
    assert.equal((await kestrin.post('/api/resume')).status, 200);
    await waitForJob(kestrin, ['paused']);
    await standIn.control({ fail: 'none', scope: null });
  },
};

test('the grid shows a card for every status, with real frames, metadata and titles', () => withPage({
  ...LIBRARY, record: { media: '/media/' },
}, async ({ page, kestrin, recorded: { media } }) => {
  const clips = await allClips(kestrin);
  assert.deepEqual([...new Set(clips.map((clip) => clip.status))].sort(), ['error', 'pending', 'ready', 'sampled']);
  await page.locator('#summary-total', { hasText: `${clips.length} clips` }).waitFor();
  assert.deepEqual(await page.locator('#grid .card').evaluateAll((cards) => cards.map((card) => card.dataset.id)),
    clips.map((clip) => clip.id), 'the cards in the order of the service');

  for (const clip of clips) {
    const card = page.locator(`#grid .card[data-id="${clip.id}"]`);
    assert.equal(await card.getAttribute('data-status'), clip.status);
    assert.equal(await card.locator('.card-title').textContent(), clip.title);
    assert.deepEqual(await card.locator('.badge').allTextContents(), BADGES[clip.status] ? [BADGES[clip.status]] : []);
    if (clip.status === 'ready' || clip.status === 'sampled') {
      const { duration, width, height } = clip.metadata;
      assert.equal(await card.locator('.duration').textContent(), clock(duration));
      assert.equal(await card.locator('.res').textContent(), `${width}×${height}`);
      assert.ok((await card.getAttribute('aria-label')).startsWith(`${clip.title}, ${clock(duration)}, ${width}×${height}, ${clip.location}`));
      // The frame the card shows is the clip's own, loaded from the service.
      const frame = card.locator('img.frame');
      await eventually(async () => assert.ok(await frame.evaluate((image) => image.complete && image.naturalWidth > 0)));
      assert.match(await frame.getAttribute('src'), new RegExp(`^/media/${clip.id}/frame-2\\.jpg`));
    } else {
      assert.equal(await card.locator('img').count(), 0, `${clip.status}: no frame to load`);
      // FFmpeg's conclusion about the damaged file, without its log lines.
      const expected = clip.status === 'pending' ? ['Waiting for analysis', 'No frames yet']
        : ['Analysis failed', 'Invalid data found when processing input'];
      assert.deepEqual(await card.locator('.placeholder > *').allTextContents(), expected);
    }
  }
  const ready = clips.find((clip) => clip.status === 'ready');
  assert.notEqual(ready.title, ready.filename.replace(/\.mp4$/, ''), 'a ready clip carries the stand-in\'s title');
  const withFrames = new Set(clips.filter((clip) => clip.frame_times.length === 5).map((clip) => clip.id));
  assert.deepEqual(media.filter((request) => !withFrames.has(request.path.split('/')[2])), [], 'frames are asked for only where they exist');

  // The paused analysis stays in view above the library.
  const { job } = await kestrin.state();
  await page.locator('#jobstrip-text', { hasText: job.message }).waitFor();
  assert.match(job.message, /^Scan paused: Local AI returned 500/);
  await page.mouse.move(0, 0);
  await screenshot(page, 'library');
  await page.setViewportSize({ width: 2560, height: 1440 });
  await screenshot(page, 'library-large-monitor');
}));

test('pages of 60 cards load as the user scrolls', () => withPage({
  footage: {
    'Bulk/clip 000.mp4': { duration: 1, size: '160x90' },
    ...Object.fromEntries(Array.from({ length: 129 }, (_, i) => [`Bulk/clip ${String(i + 1).padStart(3, '0')}.mp4`, { copyOf: 'Bulk/clip 000.mp4' }])),
  },
  // A full inventory registers every file without analysing it.
  beforePage: ({ kestrin, footage }) => scan(kestrin, footage, { full: true }),
  record: { lists: '/api/clips', media: '/media/' },
}, async ({ page, kestrin, recorded: { lists, media } }) => {
  await page.locator('#grid .card').nth(59).waitFor();
  await page.locator('#summary-total', { hasText: '130 clips' }).waitFor();
  assert.equal(await page.locator('#grid .card').count(), 60);
  await page.locator('#grid .card').nth(59).scrollIntoViewIfNeeded();
  await page.locator('#grid .card').nth(119).waitFor();
  await page.locator('#grid .card').nth(119).scrollIntoViewIfNeeded();
  await page.locator('#grid .card').nth(129).waitFor();
  await page.locator('#grid-status', { hasText: 'All 130 clips shown' }).waitFor();
  assert.deepEqual(lists.map((request) => request.search), ['?offset=0&page_size=60', '?offset=60&page_size=60', '?offset=120&page_size=60']);
  const ids = await page.locator('#grid .card').evaluateAll((cards) => cards.map((card) => card.dataset.id));
  assert.deepEqual(ids, (await allClips(kestrin)).map((clip) => clip.id), 'every clip once, in the service\'s order');
  assert.deepEqual(media, [], 'pending clips have no frames to ask for');
}));

// The cards already shown stay the same elements: only what changed is
// touched.
test('cards change in place while a scan analyses them', () => withPage({
  standIn: { models: BOTH_MODELS },
  footage: FOOTAGE,
  async beforePage({ kestrin, footage }) {
    linkFfmpegTools(kestrin.workspace);
    await scan(kestrin, footage, { full: true });
  },
}, async ({ page, kestrin }) => {
  await page.locator('#grid .card[data-status="pending"]').nth(3).waitFor();
  await page.evaluate(() => document.querySelectorAll('#grid .card').forEach((card) => { card.kestrinMark = true; }));
  await page.locator('#jobstrip-open').click();
  await page.locator('#job-resume').click();
  await page.locator('#job-state[data-state="running"], #job-state[data-state="complete"]').first().waitFor();
  await page.keyboard.press('Escape');
  await waitForJob(kestrin, ['complete']);
  const clips = await allClips(kestrin);
  for (const clip of clips) {
    await page.locator(`#grid .card[data-id="${clip.id}"][data-status="ready"] .card-title`, { hasText: clip.title }).waitFor();
    await page.locator(`#grid .card[data-id="${clip.id}"] img.frame[src]`).waitFor();
  }
  assert.ok(await page.evaluate(() => [...document.querySelectorAll('#grid .card')].every((card) => card.kestrinMark)), 'the same card elements');
  assert.equal(await page.locator('#grid .card').count(), clips.length);
}));

test('filters narrow the library, live in the address and survive a reload', () => withPage(analysed(), async ({ page, kestrin }) => {
  const clips = await allClips(kestrin);
  const shownIds = () => page.locator('#grid .card').evaluateAll((cards) => cards.map((card) => card.dataset.id));
  await page.locator('#summary-total', { hasText: `${clips.length} clips` }).waitFor();
  assert.deepEqual(await page.locator('#filter-location option').allTextContents(),
    ['All locations', 'Aerials (1)', 'Coast (2)', 'Forest (1)']);

  await page.locator('#filter-location').selectOption('Coast');
  await page.waitForURL((url) => url.searchParams.get('location') === 'Coast');
  await page.locator('#summary-total', { hasText: '2 clips' }).waitFor();
  assert.deepEqual(await shownIds(), clips.filter((clip) => clip.location === 'Coast').map((clip) => clip.id));

  await page.reload();
  await page.locator('body[data-ready="true"]').waitFor();
  await page.locator('#summary-total', { hasText: '2 clips' }).waitFor();
  assert.equal(await page.locator('#filter-location').inputValue(), 'Coast');

  // The shot type is the vision model's; the stand-in picks it per clip.
  await page.locator('#filter-location').selectOption('');
  const kind = clips[0].shot_type;
  const ofKind = clips.filter((clip) => clip.ai.shot_type === kind);
  await page.locator('#filter-kind').selectOption(kind);
  await page.locator('#summary-total', { hasText: `${ofKind.length} ${ofKind.length === 1 ? 'clip' : 'clips'}` }).waitFor();
  assert.deepEqual(await shownIds(), ofKind.map((clip) => clip.id));

  await page.locator('#filter-status').selectOption('error');
  await page.locator('#empty-title', { hasText: 'No clips match these filters' }).waitFor();
  assert.equal(await page.locator('#empty-text').textContent(), 'Clear a filter to see more clips.');
  assert.ok(await page.locator('#clear-filters').isVisible());
  await page.locator('#clear-filters').click();
  await page.locator('#summary-total', { hasText: `${clips.length} clips` }).waitFor();
  await page.waitForURL((url) => url.search === '');

  await page.goBack();
  await page.waitForURL((url) => url.searchParams.get('status') === 'error');
  await page.locator('#empty-title', { hasText: 'No clips match these filters' }).waitFor();
}));
