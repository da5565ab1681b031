'use strict';
// Search against the real service and the stand-in's embeddings: one
// request once typing pauses, results in the service's ranking with its mode
// and total, the filters kept with the query, and the keyword fallback with
// the service's warning when local AI stops.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { withPage, screenshot, eventually, pauseClock } = require('./lib/session');
const { allClips, clipAt, analysed } = require('./lib/catalogue');
const { shownIds } = require('./lib/grid');

function matches(count) {
  return `${count} ${count === 1 ? 'match' : 'matches'}`;
}

test('search ranks by meaning and shows its mode, total and results in the service\'s order', () => withPage(analysed({
  record: { lists: '/api/clips' },
}), async ({ page, kestrin, recorded: { lists } }) => {
  const marsh = await clipAt(kestrin, 'Aerials/Salt marsh pass.mp4');
  await page.locator('#summary-total', { hasText: '4 clips' }).waitFor();
  const before = lists.length;
  // The page's clock stands still while the keys are pressed: a busy machine
  // can leave more than the page's pause between two of them, which a user
  // typing would not.
  await page.clock.install();
  await pauseClock(page);
  await page.locator('#search').pressSequentially('salt marsh', { delay: 20 });
  await page.clock.resume();
  await page.locator('#summary-total', { hasText: /match(es)?$/ }).waitFor();
  const searches = lists.slice(before);
  assert.deepEqual(searches.map((request) => request.search), ['?q=salt+marsh&offline=hide&offset=0&page_size=60'], 'one search once typing pauses');
  assert.equal(await page.locator('#summary-mode').textContent(), 'Semantic');
  assert.ok(await page.locator('#search-warning').isHidden());

  // The words are in one file's name only: that clip ranks first.
  const ranked = await allClips(kestrin, { q: 'salt marsh' });
  assert.equal(ranked[0].id, marsh.id);
  assert.deepEqual(await shownIds(page), ranked.map((clip) => clip.id));
  assert.equal(await page.locator('#summary-total').textContent(), matches(ranked.length));
  assert.equal(await page.title(), 'salt marsh — Kestrin');

  // A filter narrows the same search.
  await page.locator('#filter-location').selectOption('Coast');
  await page.waitForURL((url) => url.searchParams.get('location') === 'Coast' && url.searchParams.get('q') === 'salt marsh');
  const narrowed = await allClips(kestrin, { q: 'salt marsh', location: 'Coast' });
  assert.ok(!narrowed.some((clip) => clip.id === marsh.id));
  await eventually(async () => {
    assert.equal(lists.at(-1).search, '?q=salt+marsh&location=Coast&offline=hide&offset=0&page_size=60');
    assert.equal(await page.locator('#summary-total').textContent(), matches(narrowed.length));
    assert.deepEqual(await shownIds(page), narrowed.map((clip) => clip.id));
  });

  // Clearing the box browses the library again.
  await page.locator('#filter-location').selectOption('');
  await page.locator('#search').fill('');
  await page.locator('#summary-total', { hasText: '4 clips' }).waitFor();
  assert.ok(await page.locator('#summary-mode').isHidden());
}));

test('with local AI stopped, search falls back to keywords and shows the service\'s warning', () => withPage(analysed(), async ({ page, kestrin, standIn }) => {
  await page.locator('#summary-total', { hasText: '4 clips' }).waitFor();
  await standIn.stop();
  await page.locator('#search').fill('harbour');
  const warning = 'Local AI is unavailable; showing keyword matches only.';
  await page.locator('#search-warning', { hasText: warning }).waitFor();
  assert.equal(await page.locator('#summary-mode').textContent(), 'Keyword');
  await page.locator('#ai-chip', { hasText: 'Local AI not ready' }).waitFor();
  const hits = await allClips(kestrin, { q: 'harbour' });
  assert.ok(hits.length > 0, 'the file named Harbour at dusk matches by its words');
  assert.deepEqual(await shownIds(page), hits.map((clip) => clip.id));
  assert.equal(await page.locator('#summary-total').textContent(), matches(hits.length));
  await screenshot(page, 'search-keyword-fallback');

  await page.locator('#search').fill('zzqx');
  await page.locator('#empty-title', { hasText: 'Nothing matches this search' }).waitFor();
  assert.equal(await page.locator('#empty-text').textContent(), 'Try other words.');
  await page.locator('#search-warning', { hasText: warning }).waitFor();
  assert.equal(await page.locator('#grid .card').count(), 0);
  await screenshot(page, 'search-empty');
}));

// An embedding the service cannot use fails the search itself (no fallback);
// the page says so in words and runs it again on Enter.
test('a search the service cannot run is shown in words and can be run again', () => withPage(analysed({
  refusals: [['GET', '/api/clips', 400]],
}), async ({ page, standIn }) => {
  await page.locator('#summary-total', { hasText: '4 clips' }).waitFor();
  await standIn.control({ fail: 'embed-zeros', scope: ['/api/embed'] });
  await page.locator('#search').fill('salt marsh');
  await page.locator('#empty-title', { hasText: 'The search could not be run' }).waitFor();
  assert.equal(await page.locator('#empty-detail').textContent(), 'Could not list clips: Invalid search embedding');
  assert.equal(await page.locator('#empty-text').textContent(), 'Press Enter in the search box to try again, or change the words.');
  assert.equal(await page.locator('#grid .card').count(), 0);
  assert.ok(await page.locator('#summary').isHidden());

  await standIn.control({ fail: 'none', scope: null });
  await page.locator('#search').press('Enter');
  await page.locator('#summary-mode', { hasText: 'Semantic' }).waitFor();
  assert.ok(await page.locator('#empty').isHidden());
  assert.ok(await page.locator('#grid .card').count() > 0);
}));

