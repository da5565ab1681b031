'use strict';
// A card under the pointer and the video it plays, for the preview tests.
const assert = require('node:assert/strict');
const { eventually } = require('./session');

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
  await eventually(async () => assert.ok(await video.evaluate((element) => element.currentTime > 0.2), 'the preview plays'));
  const first = await video.evaluate((element) => element.currentTime);
  await eventually(async () => assert.notEqual(await video.evaluate((element) => element.currentTime), first, 'its time advances'));
}

module.exports = { shownFrame, thumbBox, assertPlaying };
