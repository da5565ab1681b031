'use strict';
// The library grid against the real service: a card for every clip status
// with real frames, real metadata and the stand-in's titles. Paging, changes
// in place and filters are in library-browse.test.js.
const assert = require('node:assert/strict');
const path = require('node:path');
const { test } = require('node:test');
const { withPage, screenshot, eventually, BOTH_MODELS } = require('./lib/session');
const { linkFfmpegTools } = require('./lib/programs');
const { FOOTAGE, DAMAGED, waitForJob, scan, allClips } = require('./lib/catalogue');
const { formatDuration, jobMessageText } = require('./lib/page-helpers');
const { shownIds } = require('./lib/grid');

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
  assert.deepEqual(await shownIds(page), clips.map((clip) => clip.id), 'the cards in the order of the service');

  for (const clip of clips) {
    const card = page.locator(`#grid .card[data-id="${clip.id}"]`);
    assert.equal(await card.getAttribute('data-status'), clip.status);
    assert.equal(await card.locator('.card-title').textContent(), clip.title);
    assert.deepEqual(await card.locator('.badge').allTextContents(), BADGES[clip.status] ? [BADGES[clip.status]] : []);
    if (clip.status === 'ready' || clip.status === 'sampled') {
      const { duration, width, height } = clip.metadata;
      assert.equal(await card.locator('.duration').textContent(), formatDuration(duration));
      assert.equal(await card.locator('.res').textContent(), `${width}×${height}`);
      assert.ok((await card.getAttribute('aria-label')).startsWith(`${clip.title}, ${formatDuration(duration)}, ${width}×${height}, ${clip.location}`));
      // The frame the card shows is the clip's own, loaded from the service.
      const frame = card.locator('img.frame');
      await eventually(async () => assert.ok(await frame.evaluate((image) => image.complete && image.naturalWidth > 0)));
      assert.match(await frame.getAttribute('src'), new RegExp(`^/media/${clip.id}/frame-2\\.jpg`));
    } else {
      assert.equal(await card.locator('img').count(), 0, `${clip.status}: no frame to load`);
      // What happened to the damaged file in the user's words, not FFmpeg's log lines.
      const expected = clip.status === 'pending' ? ['Waiting for analysis', 'No frames yet']
        : ['Analysis failed', 'The file looks truncated, like an incomplete copy: its end is missing. Copy it again from its source, then retry.'];
      assert.deepEqual(await card.locator('.placeholder > *').allTextContents(), expected);
    }
  }
  const ready = clips.find((clip) => clip.status === 'ready');
  assert.notEqual(ready.title, ready.filename.replace(/\.mp4$/, ''), 'a ready clip carries the stand-in\'s title');
  const withFrames = new Set(clips.filter((clip) => clip.frame_times.length === 5).map((clip) => clip.id));
  assert.deepEqual(media.filter((request) => !withFrames.has(request.path.split('/')[2])), [], 'frames are asked for only where they exist');

  // The paused analysis stays in view above the library.
  const { job } = await kestrin.state();
  assert.match(job.message, /^Scan paused: Local AI returned 500/);
  // With the failure in a sentence of its own and one instruction.
  assert.match(jobMessageText(job.message), /^Scan paused: Local AI returned 500: stand-in failure: .*\. Make local AI ready in Settings, then resume\.$/);
  await page.locator('#jobstrip-text', { hasText: jobMessageText(job.message) }).waitFor();
  await page.mouse.move(0, 0);
  await screenshot(page, 'library');
  await page.setViewportSize({ width: 2560, height: 1440 });
  await screenshot(page, 'library-large-monitor');
}));
