'use strict';
// Browsing the library against the real service: pages of 60 read for the
// part in view as the user scrolls, cards patched in place while a scan
// analyses them, and the filters kept in the address.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { withPage, BOTH_MODELS } = require('./lib/session');
const { linkFfmpegTools } = require('./lib/programs');
const { FOOTAGE, waitForJob, scan, allClips, analysed } = require('./lib/catalogue');
const { shownIds, cardsInView, scrolledIds, gridLayout } = require('./lib/grid');

test('the grid stands for all the clips and reads pages of 60 for the part in view as the user scrolls', () => withPage({
  footage: {
    'Bulk/clip 000.mp4': { duration: 1, size: '160x90' },
    ...Object.fromEntries(Array.from({ length: 129 }, (_, i) => [`Bulk/clip ${String(i + 1).padStart(3, '0')}.mp4`, { copyOf: 'Bulk/clip 000.mp4' }])),
  },
  // A full inventory registers every file without analysing it.
  beforePage: ({ kestrin, footage }) => scan(kestrin, footage, { full: true }),
  record: { lists: '/api/clips', media: '/media/' },
}, async ({ page, kestrin, recorded: { lists, media } }) => {
  await page.locator('#summary-total', { hasText: '130 clips' }).waitFor();
  await cardsInView(page);
  const layout = await gridLayout(page);
  assert.ok(Math.abs(layout.pitch - (layout.cardHeight + layout.rowGap)) < 0.5, 'rows follow each other without overlap');
  assert.ok(Math.abs(layout.height - Math.ceil(130 / layout.columns) * layout.pitch) <= 1, 'the grid is as tall as all 130 cards');
  assert.ok(layout.cards < 130, `${layout.cards} cards in the document`);
  assert.deepEqual(lists.map((request) => request.search), ['?offline=hide&offset=0&page_size=60'], 'only the page in view is read');

  // Scrolling through reads each page once, as it comes into view.
  const ids = await scrolledIds(page);
  assert.deepEqual(ids, (await allClips(kestrin)).map((clip) => clip.id), 'every clip once, in the service\'s order');
  assert.deepEqual(lists.map((request) => request.search), ['?offline=hide&offset=0&page_size=60', '?offline=hide&offset=60&page_size=60', '?offline=hide&offset=120&page_size=60']);
  assert.ok(await page.locator('#grid .card').count() < 130, 'cards out of view left the document');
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
  await page.locator('#summary-total', { hasText: `${clips.length} clips` }).waitFor();
  assert.deepEqual(await page.locator('#filter-location option').allTextContents(),
    ['All locations', 'Aerials (1)', 'Coast (2)', 'Forest (1)']);

  await page.locator('#filter-location').selectOption('Coast');
  await page.waitForURL((url) => url.searchParams.get('location') === 'Coast');
  await page.locator('#summary-total', { hasText: '2 clips' }).waitFor();
  assert.deepEqual(await shownIds(page), clips.filter((clip) => clip.location === 'Coast').map((clip) => clip.id));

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
  assert.deepEqual(await shownIds(page), ofKind.map((clip) => clip.id));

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
