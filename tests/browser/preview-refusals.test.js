'use strict';
// Previews the service does not make at once, against the real service and
// real FFmpeg: one encoder busy with another clip (409 preview_busy, not an
// error to show), and a source changed since its analysis.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { test } = require('node:test');
const { withPage, eventually } = require('./lib/session');
const { FOOTAGE, clipAt, analysedAfresh } = require('./lib/catalogue');
const { shownFrame, thumbBox, assertPlaying } = require('./lib/hover');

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
