'use strict';
// Hover previews and the details' player against the real service: the
// five real frames scrubbed at once, the playback preview encoded by real
// FFmpeg on demand and played muted and looping, and reduced motion. A busy
// encoder and a preview that cannot be made are in preview-refusals.test.js.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { withPage, screenshot, eventually } = require('./lib/session');
const { FOOTAGE, allClips, clipAt, analysed, analysedAfresh } = require('./lib/catalogue');
const { formatBytes } = require('./lib/page-helpers');
const { shownFrame, thumbBox, assertPlaying } = require('./lib/hover');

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
  await page.locator(`#grid .card.playing[data-id="${clip.id}"]`).waitFor();
  const answer = await kestrin.post(`/api/clips/${clip.id}/preview`);
  assert.deepEqual(answer.body, { ok: true, ready: true });

  // The playback cache now holds it, and the settings say so.
  await page.mouse.move(2, 2);
  const { cache } = await kestrin.state();
  assert.equal(cache.preview_count, 1);
  assert.ok(cache.preview_bytes > 0 && cache.frames_bytes > 0, JSON.stringify(cache));
  await page.locator('#open-settings').click();
  await page.locator('#cache-usage', { hasText: `${formatBytes(cache.preview_bytes)} of 20 GB used by 1 preview. Frames take ${formatBytes(cache.frames_bytes)}.` }).waitFor();
  assert.equal(await page.locator('#cache-meter').evaluate((meter) => meter.value), cache.preview_bytes);
}));

test('with reduced motion, resting on a card plays nothing', () => withPage(analysedAfresh({
  reducedMotion: 'reduce',
  footage: { 'Coast/Harbour at dusk.mp4': FOOTAGE['Coast/Harbour at dusk.mp4'] },
  record: { requests: '/api/clips/' },
}), async ({ page, kestrin, recorded: { requests } }) => {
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
