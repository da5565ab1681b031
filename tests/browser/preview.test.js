'use strict';
// Hover previews and the details' player against the real service: the
// five real frames scrubbed at once, the playback preview encoded by real
// FFmpeg on demand and played muted and looping, a preview being made for
// another clip, and reduced motion.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { test } = require('node:test');
const { withPage, screenshot, eventually, BOTH_MODELS } = require('./lib/session');
const { linkFfmpegTools } = require('./lib/programs');
const { FOOTAGE, allClips, clipAt, analysed, analysedAfresh, scan } = require('./lib/catalogue');
const { bytes } = require('./lib/formats');

// The index of the scrub frame shown, or -1.
function shownFrame(card) {
  return card.locator('.scrub img').evaluateAll((images) => images.findIndex((image) => image.classList.contains('on')));
}

async function thumbBox(card) {
  await card.locator('img.frame[src]').waitFor();
  return card.locator('.thumb').boundingBox();
}

// The video's playing time, read twice: it advances while it plays.
async function assertPlaying(video) {
  await eventually(async () => assert.ok(await video.evaluate((element) => element.currentTime > 0.2), 'the preview plays'), { timeout: 20_000 });
  const first = await video.evaluate((element) => element.currentTime);
  await eventually(async () => assert.notEqual(await video.evaluate((element) => element.currentTime), first, 'its time advances'));
}

test('moving across a card scrubs its frames; resting plays its preview; leaving releases it', () => withPage(analysed({
  record: { previews: '/api/preview/', requests: '/api/clips/' },
}), async ({ page, kestrin, recorded: { previews, requests } }) => {
  const clip = await clipAt(kestrin, 'Aerials/Salt marsh pass.mp4');
  const card = page.locator(`#grid .card[data-id="${clip.id}"]`);
  const box = await thumbBox(card);
  const at = (fraction) => page.mouse.move(box.x + box.width * fraction, box.y + box.height / 2);

  // Scrubbing follows the pointer through the five frames, each a real one.
  await at(0.05);
  await eventually(async () => assert.equal(await shownFrame(card), 0));
  for (const [fraction, frame] of [[0.3, 1], [0.5, 2], [0.7, 3], [0.95, 4]]) {
    await at(fraction);
    await eventually(async () => assert.equal(await shownFrame(card), frame));
  }
  await eventually(async () => assert.deepEqual(await card.locator('.scrub img').evaluateAll((images) => images.map((image) => image.naturalWidth > 0)),
    [true, true, true, true, true]));

  const video = card.locator('video.hover-video');
  await video.waitFor({ timeout: 60_000 });
  await page.locator(`#grid .card.playing[data-id="${clip.id}"]`).waitFor({ timeout: 60_000 });
  const playing = await video.evaluate((element) => ({ muted: element.muted, loop: element.loop, src: element.getAttribute('src'), paused: element.paused }));
  assert.deepEqual(playing, { muted: true, loop: true, src: `/media/${clip.id}/preview.mp4`, paused: false });
  await assertPlaying(video);
  assert.deepEqual(requests.filter((request) => request.method === 'POST').map((request) => request.path), [`/api/clips/${clip.id}/preview`]);
  assert.ok(previews.every((request) => request.path === `/api/preview/${clip.id}`));
  assert.equal((await kestrin.state()).cache.preview_limit_gb, 20);
  await screenshot(page, 'hover-preview');

  await page.mouse.move(2, 2);
  await video.waitFor({ state: 'detached' });
  assert.ok(!(await card.evaluate((element) => element.classList.contains('scrubbing') || element.classList.contains('playing'))));

  // Back on the card, the cached preview plays without another encoding.
  await at(0.5);
  await page.locator(`#grid .card.playing[data-id="${clip.id}"]`).waitFor({ timeout: 20_000 });
  const answer = await kestrin.post(`/api/clips/${clip.id}/preview`);
  assert.deepEqual(answer.body, { ok: true, ready: true });

  // The playback cache now holds it, and the settings say so.
  await page.mouse.move(2, 2);
  const { cache } = await kestrin.state();
  assert.equal(cache.preview_count, 1);
  assert.ok(cache.preview_bytes > 0 && cache.frames_bytes > 0, JSON.stringify(cache));
  await page.locator('#open-settings').click();
  await page.locator('#cache-usage', { hasText: `${bytes(cache.preview_bytes)} of 20 GB used by 1 preview. Frames take ${bytes(cache.frames_bytes)}.` }).waitFor();
  assert.equal(await page.locator('#cache-meter').evaluate((meter) => meter.value), cache.preview_bytes);
}));

// One preview is encoded at a time. A long 1080p clip keeps the encoder busy
// while the pointer rests on another card, which then plays once it is free.
// A preview that cannot be made says why on its card.
test('a preview being made for another clip is not an error; one that cannot be made says why', () => withPage(analysedAfresh({
  footage: { ...FOOTAGE, 'Studio/Long take.mp4': { duration: 12, size: '1920x1080', pattern: 'testsrc2' } },
  refusals: [['POST', /^\/api\/clips\/[0-9a-f]{20}\/preview$/, 409]],
  record: { requests: '/api/clips/' },
}), async ({ page, kestrin, recorded: { requests } }) => {
  const long = await clipAt(kestrin, 'Studio/Long take.mp4');
  const clip = await clipAt(kestrin, 'Coast/Harbour at dusk.mp4');
  const card = page.locator(`#grid .card[data-id="${clip.id}"]`);
  const box = await thumbBox(card);
  const busy = page.waitForResponse((response) => response.url().endsWith(`/api/clips/${clip.id}/preview`) && response.status() === 409);
  assert.deepEqual((await kestrin.post(`/api/clips/${long.id}/preview`)).body, { ok: true });
  await page.mouse.move(box.x + box.width * 0.1, box.y + box.height / 2);
  const refusal = await (await busy).json();
  assert.deepEqual(refusal, { error: 'Another preview is being prepared. Try again shortly.', code: 'preview_busy' });
  // Nothing to show: the card keeps scrubbing.
  assert.equal(await card.locator('.card-note').textContent(), '');
  assert.equal(await card.locator('video').count(), 0);
  await page.mouse.move(box.x + box.width * 0.9, box.y + box.height / 2, { steps: 3 });
  await eventually(async () => assert.equal(await shownFrame(card), 4));

  // Once the encoder is free, the next rest asks again and plays.
  await eventually(async () => assert.deepEqual(await (await fetch(`${kestrin.url}/api/preview/${long.id}`)).json(),
    { ready: true, working: false, error: '' }), { timeout: 60_000 });
  await page.mouse.move(box.x + box.width * 0.5, box.y + box.height / 2);
  await page.locator(`#grid .card.playing[data-id="${clip.id}"]`).waitFor({ timeout: 60_000 });
  await assertPlaying(card.locator('video.hover-video'));
  assert.equal(await card.locator('.card-note').textContent(), '');
  assert.ok(requests.filter((request) => request.method === 'POST').length >= 2);

  // A source changed since its analysis gets no preview until a rescan.
  const changed = await clipAt(kestrin, 'Forest/Fog in pines.mp4');
  fs.appendFileSync(changed.path, 'edited');
  const other = page.locator(`#grid .card[data-id="${changed.id}"]`);
  const otherBox = await thumbBox(other);
  await page.mouse.move(otherBox.x + otherBox.width / 2, otherBox.y + otherBox.height / 2);
  await other.locator('.card-note', { hasText: 'Preview unavailable: Source changed. Rescan before creating a preview.' }).waitFor({ timeout: 30_000 });
  assert.equal(await other.locator('video').count(), 0);
  assert.ok(await other.evaluate((element) => element.classList.contains('scrubbing')), 'the frames still scrub');
}));

test('with reduced motion, resting on a card plays nothing', () => withPage({
  reducedMotion: 'reduce',
  standIn: { models: BOTH_MODELS },
  footage: { 'Coast/Harbour at dusk.mp4': FOOTAGE['Coast/Harbour at dusk.mp4'] },
  async beforePage({ kestrin, footage }) {
    linkFfmpegTools(kestrin.workspace);
    await scan(kestrin, footage);
  },
  record: { requests: '/api/clips/' },
}, async ({ page, kestrin, recorded: { requests } }) => {
  const [clip] = await allClips(kestrin);
  const card = page.locator(`#grid .card[data-id="${clip.id}"]`);
  const box = await thumbBox(card);
  await page.clock.install();
  await page.mouse.move(box.x + box.width * 0.7, box.y + box.height / 2, { steps: 3 });
  await card.locator('.scrub img.on').waitFor();
  await page.clock.runFor(3000);
  assert.deepEqual(requests.filter((request) => request.method === 'POST'), [], 'no preview is asked for');
  assert.equal(await card.locator('video').count(), 0);
}));

test('the details play the preview on request and go back to the frames', () => withPage(analysed(), async ({ page, kestrin }) => {
  const clip = await clipAt(kestrin, 'Forest/Fog in pines.mp4');
  await page.locator(`#grid .card[data-id="${clip.id}"]`).focus();
  await page.keyboard.press('Enter');
  await page.locator('#details[open]').waitFor();
  await page.locator('#play-preview').click();
  const video = page.locator('#viewer-video');
  await video.waitFor({ state: 'visible', timeout: 60_000 });
  assert.equal(await video.getAttribute('src'), `/media/${clip.id}/preview.mp4`);
  assert.ok(await page.locator('#viewer-frame').isHidden());
  assert.equal(await page.locator('#play-preview').textContent(), 'Show frames');
  assert.equal(await page.locator('#preview-status').textContent(), '');
  await assertPlaying(video);
  await page.locator('#play-preview').click();
  await page.locator('#viewer-frame').waitFor({ state: 'visible' });
  assert.ok(await video.isHidden());
  assert.equal(await video.evaluate((element) => element.hasAttribute('src')), false, 'the video is released');
  await page.keyboard.press('Escape');
  await page.locator('#details:not([open])').waitFor({ state: 'attached' });
}));
