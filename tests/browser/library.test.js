'use strict';
// The library, the clip details and the hover previews, against a stand-in
// for the clip routes that follows the API's contract (lib/fake-library.js),
// with real frames and a real preview made by FFmpeg.
const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const { withPage, screenshot, eventually } = require('./lib/session');
const { FakeLibrary, fakeCatalogue, clipView, makeMedia } = require('./lib/fake-library');

let media;
before(async () => { media = await makeMedia(); });
after(() => media?.remove());

// Opens the page over `count` fake clips; `setup(fake)` adjusts them first.
function withLibrary(options, steps) {
  let fake;
  return withPage({
    ...options,
    async routes(page, { kestrin }) {
      fake = new FakeLibrary(fakeCatalogue(options.count ?? 130, options.statuses), media, (await kestrin.state()).token);
      options.setup?.(fake);
      await fake.install(page);
    },
  }, (context) => steps({ ...context, fake }));
}

const STATUSES = { 1: 'pending', 2: 'sampled', 3: 'error', 70: 'pending' };

function listRequests(fake) {
  return fake.requests.filter((request) => request.path === '/api/clips');
}

test('the grid shows every status and loads the next page as the user scrolls', () => withLibrary({ statuses: STATUSES }, async ({ page, fake }) => {
  await page.locator('#grid .card').nth(59).waitFor();
  assert.equal(await page.locator('#grid .card').count(), 60);
  assert.deepEqual(listRequests(fake)[0].params, { offset: '0', page_size: '60' });
  await page.locator('#summary-total', { hasText: '130 clips' }).waitFor();

  const pending = page.locator('#grid .card').nth(1);
  assert.deepEqual(await pending.locator('.placeholder > *').allTextContents(), ['Waiting for analysis', 'No frames yet']);
  assert.equal(await pending.locator('.badge').textContent(), 'Pending');
  assert.equal(await page.locator('#grid .card').nth(2).locator('.badge').textContent(), 'Describing');
  const failed = page.locator('#grid .card').nth(3);
  assert.equal(await failed.locator('.badge').textContent(), 'Failed');
  assert.match(await failed.locator('.placeholder').textContent(), /Analysis failed.*ffprobe could not read this file/);
  const ready = page.locator('#grid .card').first();
  assert.equal(await ready.locator('.badge').count(), 0);
  assert.equal(await ready.locator('.duration').textContent(), '0:08');
  assert.equal(await ready.locator('.res').textContent(), '3840×2160');
  assert.match(await ready.getAttribute('aria-label'), /^Harbour at dusk with fishing boats, 0:08, 3840×2160, Aerials/);

  // Frames are fetched only for cards near the viewport, and never for
  // clips that have none.
  await ready.locator('img.frame[src]').waitFor();
  const frameRequests = () => fake.requests.filter((request) => request.path.startsWith('/media/')).length;
  assert.ok(frameRequests() < 50, `${frameRequests()} frames fetched for 60 cards`);
  assert.ok(!fake.requests.some((request) => request.path.startsWith(`/media/${fake.clips[1].id}/`)));
  await screenshot(page, 'library');
  await page.setViewportSize({ width: 2560, height: 1440 });
  await screenshot(page, 'library-large-monitor');
  await page.setViewportSize({ width: 1440, height: 900 });

  await page.locator('#grid .card').nth(59).scrollIntoViewIfNeeded();
  await page.locator('#grid .card').nth(119).waitFor();
  await page.locator('#grid .card').nth(119).scrollIntoViewIfNeeded();
  await page.locator('#grid .card').nth(129).waitFor();
  await page.locator('#grid-status', { hasText: 'All 130 clips shown' }).waitFor();
  assert.deepEqual(listRequests(fake).map((request) => request.params.offset), ['0', '60', '120']);
  const ids = await page.locator('#grid .card').evaluateAll((cards) => cards.map((card) => card.dataset.id));
  assert.equal(new Set(ids).size, 130, 'every clip once');
}));

// The cards already shown stay the same elements: only what changed is
// touched, however many cards there are.
test('a catalogue that changes during a scan is patched in place', () => withLibrary({ count: 90, statuses: { 1: 'pending' } }, async ({ page, fake }) => {
  await page.locator('#grid .card').nth(59).waitFor();
  await page.evaluate(() => document.querySelectorAll('#grid .card').forEach((card) => { card.kestrinMark = true; }));
  Object.assign(fake.clips[1], clipView(1));
  const id = fake.clips[1].id;
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await page.locator(`#grid .card[data-id="${id}"][data-status="ready"] img.frame`).waitFor();
  assert.ok(await page.evaluate(() => [...document.querySelectorAll('#grid .card')].every((card) => card.kestrinMark)));
  assert.equal(await page.locator('#grid .card').count(), 60);
}));

test('the keyboard moves across the grid, opens the details and marks favourites', () => withLibrary({ count: 40 }, async ({ page, fake }) => {
  await page.locator('#grid .card').nth(39).waitFor();
  const columns = await page.locator('#grid').evaluate((grid) => getComputedStyle(grid).gridTemplateColumns.split(' ').length);
  assert.ok(columns > 1);
  const focusedIndex = () => page.evaluate(() => [...document.querySelectorAll('#grid .card')].indexOf(document.activeElement));

  await page.locator('#filter-favourite').focus();
  for (let i = 0; i < 5 && (await focusedIndex()) < 0; i += 1) await page.keyboard.press('Tab');
  assert.equal(await focusedIndex(), 0, 'Tab lands on the first card');
  assert.equal(await page.locator('#grid .card[tabindex="0"]').count(), 1, 'the grid is one Tab stop');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focusedIndex(), 1);
  await page.keyboard.press('ArrowDown');
  assert.equal(await focusedIndex(), 1 + columns);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focusedIndex(), 0);
  await page.keyboard.press('End');
  assert.equal(await focusedIndex(), 39);
  await page.keyboard.press('Home');

  await page.keyboard.press('f');
  await eventually(() => assert.deepEqual(fake.requests.filter((r) => r.path.endsWith('/favourite')).map((r) => r.body), [{ value: true }]));
  await page.locator('#grid .card.is-favourite').first().waitFor();

  await page.keyboard.press('Enter');
  await page.locator('#details[open]').waitFor();
  await page.locator('#details-title', { hasText: fake.clips[0].title }).waitFor();
  assert.equal(await page.locator('#details-favourite').getAttribute('aria-pressed'), 'true');
  await page.locator('#details-close, #details .close').first().waitFor();
  await page.locator('#edit-title').focus();
  await page.keyboard.press('f');
  assert.equal(await page.locator('#edit-title').inputValue(), `${fake.clips[0].title}f`, 'f types in a text field');
  await page.locator('#details-favourite').focus();
  await page.keyboard.press('f');
  await page.locator('#details-favourite[aria-pressed="false"]').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#details:not([open])').waitFor({ state: 'attached' });
  assert.equal(await focusedIndex(), 0, 'focus returns to the card');
  assert.equal(await page.locator('#grid .card.is-favourite').count(), 0);
  assert.equal(fake.clips[0].favourite, false);
}));

test('the details show the clip and check corrections by code points', () => withLibrary({ count: 12, refusals: [
  ['POST', /^\/api\/clips\/[0-9a-f]{20}\/(edit|reveal)$/, 400]] }, async ({ page, fake }) => {
  const clip = fake.clips[0];
  await page.locator('#grid .card').first().click();
  await page.locator('#details[open]').waitFor();
  await page.locator('#frames .frame-button').nth(4).waitFor();
  const facts = await page.locator('#details-facts').evaluate((list) => Object.fromEntries(
    [...list.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));
  assert.equal(facts.Duration, '0:08');
  assert.equal(facts.Resolution, '3840×2160');
  assert.equal(facts['Frame rate'], '29.97 fps');
  assert.equal(facts.Codec, 'hevc');
  assert.equal(facts['File size'], '180 MB');
  assert.equal(await page.locator('#details-path').textContent(), clip.path);
  assert.deepEqual(await page.locator('#ai-keywords li').allTextContents(), clip.ai.keywords);
  assert.equal(await page.locator('#ai-shot').textContent(), 'Shot type: Aerial');
  await page.locator('#frames .frame-button').nth(4).click();
  assert.match(await page.locator('#viewer-frame').getAttribute('src'), /frame-4\.jpg/);
  await screenshot(page, 'details');

  // Limits count code points: 180 emoji are 360 UTF-16 units and still fit.
  const save = page.locator('#edit-save');
  const cases = [
    { field: '#edit-title', value: '🎞'.repeat(180), message: '' },
    { field: '#edit-title', value: '🎞'.repeat(181), message: 'Enter a title of 1–180 characters.' },
    { field: '#edit-title', value: '   ', message: 'Enter a title of 1–180 characters.' },
    { field: '#edit-description', value: 'é'.repeat(1600), message: '' },
    { field: '#edit-description', value: 'é'.repeat(1601), message: 'Description must be at most 1,600 characters.' },
    { field: '#edit-keywords', value: Array.from({ length: 30 }, (_, i) => `word ${i}`).join('\n'), message: '' },
    { field: '#edit-keywords', value: Array.from({ length: 31 }, (_, i) => `word ${i}`).join('\n'), message: 'Use up to 30 keywords, each at most 60 characters.' },
    { field: '#edit-keywords', value: `sea\n${'🌊'.repeat(61)}`, message: 'Use up to 30 keywords, each at most 60 characters.' },
  ];
  for (const { field, value, message } of cases) {
    await page.locator('#edit-reset').click();
    await page.locator(field).fill(value);
    assert.equal(await page.locator('#edit-message').textContent(), message, `${field} with ${Array.from(value).length} code points`);
    assert.equal(await save.isEnabled(), message === '', `save with ${field} of ${Array.from(value).length} code points`);
  }
  await page.locator('#edit-reset').click();
  assert.equal(await page.locator('#edit-title-count').textContent(), `${Array.from(clip.title).length} / 180`);

  // The service's own refusal is shown beside the form.
  fake.editFailure = 'Local AI is unavailable. Run Setup.cmd or restart Kestrin.';
  await page.locator('#edit-title').fill('Harbour lights, blue hour');
  await save.click();
  await page.locator('#edit-message', { hasText: 'Local AI is unavailable. Run Setup.cmd or restart Kestrin.' }).waitFor();

  fake.editFailure = null;
  await page.locator('#edit-keywords').fill('harbour\n  blue hour  \n\nboats');
  await save.click();
  await page.locator('#edit-saved', { hasText: 'Saved.' }).waitFor();
  const edit = fake.requests.filter((request) => request.path.endsWith('/edit')).at(-1);
  assert.deepEqual(edit.body, { title: 'Harbour lights, blue hour', description: clip.ai.description, keywords: ['harbour', 'blue hour', 'boats'] });
  await page.locator('#details-title', { hasText: 'Harbour lights, blue hour' }).waitFor();
  await page.locator('#grid .card').first().locator('.card-title', { hasText: 'Harbour lights, blue hour' }).waitFor();

  await page.locator('#details-reveal').click();
  await page.locator('#details-action-status', { hasText: 'The original is unavailable. Reconnect the NAS and try again.' }).waitFor();
}));

test('a clip that is not analysed yet cannot be corrected', () => withLibrary({ count: 4, statuses: { 0: 'pending' } }, async ({ page }) => {
  await page.locator('#grid .card').first().click();
  await page.locator('#viewer-empty', { hasText: 'No frames yet: this clip is waiting for analysis.' }).waitFor();
  assert.ok(await page.locator('#edit-save').isDisabled());
  assert.ok(await page.locator('#edit-title').isDisabled());
  assert.ok(await page.locator('#play-preview').isDisabled());
  await page.locator('#edit-locked').waitFor();
}));

test('search shows its mode, the service\'s warning and the total', () => withLibrary({}, async ({ page, fake }) => {
  await page.locator('#summary-total', { hasText: '130 clips' }).waitFor();
  const before = listRequests(fake).length;
  await page.locator('#search').pressSequentially('harbour dusk', { delay: 20 });
  await page.locator('#summary-total', { hasText: /matches?$/ }).waitFor();
  const searches = listRequests(fake).slice(before);
  assert.equal(searches.length, 1, 'typing sends one search once it pauses');
  assert.equal(searches[0].params.q, 'harbour dusk');
  assert.equal(await page.locator('#summary-mode').textContent(), 'Semantic');
  assert.ok(await page.locator('#search-warning').isHidden());
  const total = fake.clips.filter((clip) => /harbour|dusk/i.test(`${clip.title} ${clip.description} ${clip.relative_path}`)).length;
  assert.equal(await page.locator('#summary-total').textContent(), `${total} matches`);

  fake.localAiDown = true;
  await page.locator('#search').fill('fog pine');
  await page.locator('#search-warning', { hasText: 'Local AI is unavailable; showing keyword matches only.' }).waitFor();
  assert.equal(await page.locator('#summary-mode').textContent(), 'Keyword');

  await page.locator('#filter-kind').selectOption('aerial');
  await eventually(() => assert.equal(listRequests(fake).at(-1).params.kind, 'aerial'));
  assert.equal(listRequests(fake).at(-1).params.q, 'fog pine');
  await page.locator('#search').fill('zzqx');
  await page.locator('#empty-title', { hasText: 'Nothing matches this search' }).waitFor();
  await screenshot(page, 'search-empty');
}));

test('hovering scrubs the frames and plays the preview; leaving releases it', () => withLibrary({ count: 12, refusals: [
  ['POST', /^\/api\/clips\/[0-9a-f]{20}\/preview$/, 409]] }, async ({ page, fake }) => {
  const card = page.locator('#grid .card').nth(0);
  await card.locator('img.frame[src]').waitFor();
  const box = await card.locator('.thumb').boundingBox();
  const shownFrame = () => card.locator('.scrub img').evaluateAll((images) => images.findIndex((image) => image.classList.contains('on')));

  fake.previewBusy = true;
  await page.mouse.move(box.x + box.width * 0.1, box.y + box.height / 2);
  await eventually(async () => assert.equal(await shownFrame(), 0));
  await page.mouse.move(box.x + box.width * 0.9, box.y + box.height / 2, { steps: 4 });
  await eventually(async () => assert.equal(await shownFrame(), 4));
  // Resting while another preview is encoded shows nothing and keeps scrubbing.
  await eventually(() => assert.ok(fake.requests.some((request) => request.path.endsWith('/preview'))));
  assert.equal(await card.locator('.card-note').textContent(), '');
  assert.equal(await card.locator('video').count(), 0);

  fake.previewBusy = false;
  await page.mouse.move(box.x + box.width * 0.5, box.y + box.height / 2, { steps: 2 });
  await eventually(async () => assert.equal(await shownFrame(), 2));
  const video = card.locator('video.hover-video');
  await video.waitFor();
  await page.locator('#grid .card.playing').waitFor();
  const playing = await video.evaluate((element) => ({ muted: element.muted, loop: element.loop, src: element.getAttribute('src'), paused: element.paused }));
  assert.deepEqual(playing, { muted: true, loop: true, src: `/media/${fake.clips[0].id}/preview.mp4`, paused: false });
  assert.ok(fake.requests.some((request) => request.path === `/api/preview/${fake.clips[0].id}`), 'the page polled for the preview');
  await screenshot(page, 'hover-preview');

  await page.mouse.move(5, 5);
  await video.waitFor({ state: 'detached' });
  assert.ok(!(await card.evaluate((element) => element.classList.contains('scrubbing'))));
}));

test('with reduced motion resting on a card plays nothing', () => withLibrary({ count: 6, reducedMotion: 'reduce' }, async ({ page, fake }) => {
  await page.clock.install();
  const card = page.locator('#grid .card').nth(0);
  await card.locator('img.frame[src]').waitFor();
  const box = await card.locator('.thumb').boundingBox();
  await page.mouse.move(box.x + box.width * 0.7, box.y + box.height / 2, { steps: 3 });
  await card.locator('.scrub img.on').waitFor();
  await page.clock.runFor(3000);
  assert.ok(!fake.requests.some((request) => request.path.endsWith('/preview')), 'no preview is asked for');
  assert.equal(await card.locator('video').count(), 0);
}));
