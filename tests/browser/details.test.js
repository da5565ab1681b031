'use strict';
// Clip details and curation against the real service: frames, technical
// facts and the stand-in's description; corrections checked by code points
// and refused by the service in its own words; an edit found by search; the
// favourite mark and its filter; reveal and open.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { withPage, screenshot, eventually, recordRequests, BOTH_MODELS } = require('./lib/session');
const { linkFfmpegTools } = require('./lib/programs');
const { FOOTAGE, DAMAGED, scan, allClips, clipAt, analysed, analysedAfresh } = require('./lib/catalogue');
const { formatDuration, formatBytes } = require('./lib/page-helpers');
const { shownIds } = require('./lib/grid');

const SHOT_LABELS = { aerial: 'Aerial', ground: 'Ground', uncertain: 'Uncertain' };

async function openDetailsOf(page, clip) {
  await page.locator(`#grid .card[data-id="${clip.id}"]`).click();
  await page.locator('#details[open]').waitFor();
  await page.locator('#details-title', { hasText: clip.title }).waitFor();
}

// Its footage of its own: the test takes an original away.
test('the details show a clip\'s frames, facts and description, and check corrections by code points', () => withPage(analysedAfresh({
  refusals: [['POST', /^\/api\/clips\/[0-9a-f]{20}\/(edit|reveal|open)$/, 400]],
}), async ({ page, kestrin, standIn, footage, expectRefusal }) => {
  const clip = await clipAt(kestrin, 'Coast/Harbour at dusk.mp4');
  await openDetailsOf(page, clip);
  const frames = page.locator('#frames .frame-button img');
  await eventually(async () => assert.deepEqual(await frames.evaluateAll((images) => images.map((image) => image.complete && image.naturalWidth > 0)),
    [true, true, true, true, true]));
  const facts = await page.locator('#details-facts').evaluate((list) => Object.fromEntries(
    [...list.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));
  const { Modified: modified, 'Analysis took': took, 'Last seen': seen, ...fixed } = facts;
  assert.deepEqual(fixed, {
    Duration: formatDuration(clip.metadata.duration),
    Resolution: '640×360',
    'Frame rate': '25 fps',
    Codec: 'h264',
    'File size': formatBytes(clip.size),
    Status: 'Ready',
    Location: 'Coast',
    'File name': 'Harbour at dusk.mp4',
  });
  assert.match(modified, /^\d{1,2} \w{3} \d{4}, \d{2}:\d{2}$/);
  assert.match(seen, /^\d{1,2} \w{3} \d{4}, \d{2}:\d{2}$/);
  assert.match(took, /^\d+(\.\d)? s$/);
  assert.equal(await page.locator('#details-path').textContent(), clip.path);
  assert.equal(await page.locator('#ai-title').textContent(), clip.ai.title);
  assert.equal(await page.locator('#ai-description').textContent(), clip.ai.description);
  assert.deepEqual(await page.locator('#ai-keywords li').allTextContents(), clip.ai.keywords);
  assert.equal(await page.locator('#ai-shot').textContent(), `Shot type: ${SHOT_LABELS[clip.shot_type]}`);
  await page.locator('#frames .frame-button').nth(4).click();
  assert.match(await page.locator('#viewer-frame').getAttribute('src'), new RegExp(`^/media/${clip.id}/frame-4\\.jpg`));
  await eventually(async () => assert.ok(await page.locator('#viewer-frame').evaluate((image) => image.complete && image.naturalWidth > 0)));
  await screenshot(page, 'details');

  // Limits count code points (180 emoji are 360 UTF-16 units and still fit)
  // and white space is the service's (U+0085 is, U+FEFF is not); each
  // field's message shows beside it.
  const save = page.locator('#edit-save');
  const cases = [
    { field: '#edit-title', value: '🎞'.repeat(180), message: '' },
    { field: '#edit-title', value: '🎞'.repeat(181), message: 'Enter a title of 1–180 characters.' },
    { field: '#edit-title', value: '   ', message: 'Enter a title of 1–180 characters.' },
    { field: '#edit-title', value: '\u0085\u3000', message: 'Enter a title of 1–180 characters.' },
    { field: '#edit-title', value: '\ufeff', message: '' },
    { field: '#edit-description', value: 'é'.repeat(1600), message: '' },
    { field: '#edit-description', value: 'é'.repeat(1601), message: 'Description must be at most 1,600 characters.' },
    { field: '#edit-keywords', value: Array.from({ length: 30 }, (_, i) => `word ${i}`).join('\n'), message: '' },
    { field: '#edit-keywords', value: Array.from({ length: 31 }, (_, i) => `word ${i}`).join('\n'), message: 'Use up to 30 keywords, each at most 60 characters.' },
    { field: '#edit-keywords', value: `sea\n${'🌊'.repeat(61)}`, message: 'Use up to 30 keywords, each at most 60 characters.' },
  ];
  const messages = () => page.evaluate(() => ['edit-title-error', 'edit-description-error', 'edit-keywords-error', 'edit-message']
    .map((id) => document.getElementById(id).textContent));
  for (const { field, value, message } of cases) {
    await page.locator('#edit-reset').click();
    await page.locator(field).fill(value);
    const expected = ['#edit-title', '#edit-description', '#edit-keywords'].map((id) => (id === field ? message : '')).concat('');
    assert.deepEqual(await messages(), expected, `${field} with ${Array.from(value).length} code points`);
    assert.equal(await page.locator(field).getAttribute('aria-invalid'), String(message !== ''));
    assert.equal(await save.isEnabled(), message === '', `save with ${field} of ${Array.from(value).length} code points`);
  }
  await page.locator('#edit-reset').click();
  assert.equal(await page.locator('#edit-title-count').textContent(), `${Array.from(clip.title).length} / 180`);
  // Saving stores all three fields as corrections, which the form says; the
  // words as local AI wrote them are not saved without a change.
  assert.ok(await save.isDisabled(), 'nothing changed, nothing to save');
  assert.match(await page.locator('#edit-note').textContent(), /^Saving stores the title, description and keywords shown here as your corrections, all three/);

  // The service's own refusal is shown beside the form: the edit needs a
  // new embedding, and the model server fails it.
  const edits = recordRequests(page, `/api/clips/${clip.id}/edit`);
  await standIn.control({ fail: 'error-status', scope: ['/api/embed'] });
  await page.locator('#edit-title').fill('Harbour lights, blue hour');
  const refused = page.waitForResponse((response) => response.url().endsWith('/edit'));
  await save.click();
  const refusal = await (await refused).json();
  assert.match(refusal.error, /^Local AI returned 500: /);
  await page.locator('#edit-message', { hasText: refusal.error.slice(0, 80) }).waitFor();
  assert.equal((await clipAt(kestrin, clip.relative_path)).title, clip.title, 'nothing was stored');

  assert.deepEqual((await messages()).slice(0, 3), ['', '', ''], 'a failure of local AI is not about one field');
  await standIn.control({ fail: 'none', scope: null });

  // A refusal about one field shows beside that field: here the service
  // refuses a title the page was made to send blank.
  await page.route(`**/api/clips/${clip.id}/edit`, (route) => route.continue({
    postData: JSON.stringify({ ...JSON.parse(route.request().postData()), title: '\u0085' }),
  }), { times: 1 });
  expectRefusal('POST', `/api/clips/${clip.id}/edit`, 400);
  await save.click();
  await page.locator('#edit-title-error', { hasText: 'Enter a title of 1–180 characters.' }).waitFor();
  assert.equal(await page.locator('#edit-message').textContent(), '');

  await page.locator('#edit-keywords').fill('harbour\n  blue hour  \n\u0085\nboats\u0085');
  await save.click();
  await page.locator('#edit-saved', { hasText: 'Saved.' }).waitFor();
  assert.deepEqual(await messages(), ['', '', '', '']);
  assert.deepEqual(edits.at(-1).body, { title: 'Harbour lights, blue hour', description: clip.ai.description, keywords: ['harbour', 'blue hour', 'boats'] });
  const stored = await clipAt(kestrin, clip.relative_path);
  assert.deepEqual(stored.overrides, edits.at(-1).body);
  assert.equal(stored.shot_type, clip.shot_type, 'the shot type stays the model\'s');
  await page.locator('#details-title', { hasText: 'Harbour lights, blue hour' }).waitFor();
  assert.equal(await page.locator('#edit-title').inputValue(), 'Harbour lights, blue hour');
  await page.locator(`#grid .card[data-id="${clip.id}"] .card-title`, { hasText: 'Harbour lights, blue hour' }).waitFor();

  // Reveal and open: without a desktop here, then with the original gone.
  const answerOf = async (button) => {
    const answer = page.waitForResponse((response) => /\/(reveal|open)$/.test(response.url()));
    await page.locator(button).click();
    return (await (await answer).json()).error;
  };
  const noDesktop = await answerOf('#details-reveal');
  assert.match(noDesktop, /^Kestrin runs without a desktop session here/);
  await page.locator('#details-action-status.is-error', { hasText: `${noDesktop} Copy its path to reach it yourself.` }).waitFor();
  // Without a desktop the path can be copied instead, and the button for it
  // has the focus.
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'details-copy-path');
  await page.keyboard.press('Enter');
  await page.locator('#details-action-status:not(.is-error)', { hasText: 'Path copied.' }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), clip.path);
  fs.rmSync(path.join(footage, 'Coast', 'Harbour at dusk.mp4'));
  for (const button of ['#details-reveal', '#details-open']) {
    assert.equal(await answerOf(button), 'The original is unavailable. Reconnect the NAS and try again.');
    await page.locator('#details-action-status.is-error', { hasText: 'The original is unavailable. Reconnect the NAS and try again.' }).waitFor();
    assert.ok(await page.locator('#details-copy-path').isHidden(), 'a file that is gone has no path to copy for');
  }
}));

// A damaged file fails its analysis; a second folder is only inventoried.
test('a clip that is not analysed yet cannot be corrected, and a failed one says why', () => withPage({
  standIn: { models: BOTH_MODELS },
  footage: { 'First/Studio/Broken take.mp4': DAMAGED, 'Second/Rivers/Weir in spate.mp4': { duration: 1 } },
  async beforePage({ kestrin, footage }) {
    linkFfmpegTools(kestrin.workspace);
    await scan(kestrin, path.join(footage, 'First'));
    await scan(kestrin, path.join(footage, 'Second'), { full: true });
  },
}, async ({ page, kestrin }) => {
  const clips = await allClips(kestrin);
  const failed = clips.find((clip) => clip.status === 'error');
  const pending = clips.find((clip) => clip.status === 'pending');
  assert.ok(failed && pending, `statuses ${clips.map((clip) => clip.status)}`);
  for (const clip of [pending, failed]) {
    await openDetailsOf(page, clip);
    assert.ok(await page.locator('#edit-save').isDisabled());
    assert.ok(await page.locator('#edit-title').isDisabled());
    assert.ok(await page.locator('#play-preview').isDisabled());
    await page.locator('#edit-locked', { hasText: 'Editing opens once this clip has finished analysis.' }).waitFor();
    assert.equal(await page.locator('#frames .frame-button').count(), 0);
    assert.equal(await page.locator('#ai-title').textContent(), 'Not described yet.');
    if (clip === pending) {
      await page.locator('#viewer-empty', { hasText: 'No frames yet: this clip is waiting for analysis.' }).waitFor();
      assert.ok(await page.locator('#details-error').isHidden());
    } else {
      await page.locator('#viewer-empty', { hasText: 'No frames are available for this clip.' }).waitFor();
      // The user's words first; the tool's own text apart, under its heading.
      const [sentence, toolOutput] = clip.error.split('\n\nVideo tool output:\n');
      assert.match(sentence, /^The file looks truncated, like an incomplete copy/);
      assert.equal(await page.locator('#details-error').textContent(), `Analysis failed: ${sentence}`);
      await page.locator('#details-tool-output summary', { hasText: 'Video tool output' }).waitFor();
      assert.equal(await page.locator('#details-tool-text').textContent(), toolOutput.trim());
      assert.doesNotMatch(toolOutput, / @ 0x[0-9a-f]+/);
    }
    await page.keyboard.press('Escape');
    await page.locator('#details:not([open])').waitFor({ state: 'attached' });
  }
}));

test('an edited clip is found by its new words', () => withPage(analysed(), async ({ page, kestrin }) => {
  const clip = await clipAt(kestrin, 'Forest/Fog in pines.mp4');
  await openDetailsOf(page, clip);
  await page.locator('#edit-title').fill('Quayside lanterns');
  await page.locator('#edit-keywords').fill('quayside\nlanterns');
  await page.locator('#edit-save').click();
  await page.locator('#edit-saved', { hasText: 'Saved.' }).waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#search').fill('quayside lanterns');
  await page.locator('#summary-mode', { hasText: 'Semantic' }).waitFor();
  await page.locator('#grid .card').first().locator('.card-title', { hasText: 'Quayside lanterns' }).waitFor();
  assert.equal(await page.locator('#grid .card').first().getAttribute('data-id'), clip.id);
}));

test('a favourite is marked with f, kept, and found by the favourites filter', () => withPage(analysed(), async ({ page, kestrin }) => {
  const clips = await allClips(kestrin);
  const card = page.locator(`#grid .card[data-id="${clips[1].id}"]`);
  await card.focus();
  await page.keyboard.press('f');
  await page.locator('#grid .card.is-favourite').waitFor();
  assert.equal(await card.locator('.fav-mark').getAttribute('aria-pressed'), 'true');
  await eventually(async () => assert.equal((await clipAt(kestrin, clips[1].relative_path)).favourite, true));
  await page.locator('#facts', { hasText: '· 1 favourite' }).waitFor();

  await page.reload();
  await page.locator('body[data-ready="true"]').waitFor();
  await page.locator(`#grid .card.is-favourite[data-id="${clips[1].id}"]`).waitFor();
  await page.locator('#filter-favourite').check();
  await page.locator('#summary-total', { hasText: /^1 clip$/ }).waitFor();
  assert.deepEqual(await shownIds(page), [clips[1].id]);

  // The star on the card takes it away again.
  await page.locator('#grid .card').first().hover();
  await page.locator('#grid .card .fav-mark').first().click();
  await eventually(async () => assert.equal((await clipAt(kestrin, clips[1].relative_path)).favourite, false));
  await page.locator('#facts', { hasText: '· 0 favourites' }).waitFor();
}));

// The details read the clip as they open. Here the service answers that
// read before the mark is stored, and the answer reaches the page only
// after: it still carries the clip without the mark.
test('a favourite marked while the details still read the clip stays marked', () => withPage(analysed(), async ({ page, kestrin }) => {
  const clip = await clipAt(kestrin, 'Coast/Waves on rocks.mp4');
  let answered;
  const read = new Promise((resolve) => { answered = resolve; });
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await page.route(`**/api/clips/${clip.id}`, async (route) => {
    const response = await route.fetch();
    answered();
    await released;
    await route.fulfill({ response });
  }, { times: 1 });
  await page.locator(`#grid .card[data-id="${clip.id}"]`).click();
  await page.locator('#details[open]').waitFor();
  await read;
  await page.locator('#details-favourite').click();
  await page.locator('#details-favourite[aria-pressed="true"]').waitFor();
  await eventually(async () => assert.equal((await clipAt(kestrin, clip.relative_path)).favourite, true));

  // The frames are drawn again from the read once it arrives.
  await page.locator('#frames .frame-button').evaluateAll((buttons) => buttons.forEach((button) => { button.kestrinMark = true; }));
  release();
  await eventually(async () => assert.ok(await page.locator('#frames .frame-button').first().evaluate((button) => !button.kestrinMark)));
  assert.equal(await page.locator('#details-favourite').getAttribute('aria-pressed'), 'true');
  assert.ok(await page.locator(`#grid .card[data-id="${clip.id}"]`).evaluate((card) => card.classList.contains('is-favourite')));
}));

// A rescan that finds the file changed starts its clip again: the card is
// pending with the file's name for a title, its corrections are gone and
// its favourite mark stays.
test('a changed file rescanned keeps its favourite mark but not its corrections', () => withPage(analysedAfresh({
  footage: { 'Coast/Harbour at dusk.mp4': FOOTAGE['Coast/Harbour at dusk.mp4'] },
}), async ({ page, kestrin, footage }) => {
  const [clip] = await allClips(kestrin);
  await openDetailsOf(page, clip);
  await page.locator('#edit-title').fill('Quayside lanterns');
  await page.locator('#edit-save').click();
  await page.locator('#edit-saved', { hasText: 'Saved.' }).waitFor();
  await page.locator('#details-favourite').click();
  await page.locator('#details-favourite[aria-pressed="true"]').waitFor();
  await page.keyboard.press('Escape');
  const card = page.locator(`#grid .card[data-id="${clip.id}"]`);
  await card.locator('.card-title', { hasText: 'Quayside lanterns' }).waitFor();

  fs.appendFileSync(clip.path, 'a new take');
  await scan(kestrin, footage, { full: true });
  // The page follows the catalogue on its own.
  await page.locator(`#grid .card[data-id="${clip.id}"][data-status="pending"]`).waitFor();
  assert.equal(await card.locator('.card-title').textContent(), 'Harbour at dusk');
  assert.ok(await card.evaluate((element) => element.classList.contains('is-favourite')));
  assert.equal(await card.locator('img').count(), 0, 'no frames of the old file');
  assert.deepEqual(await card.locator('.placeholder > *').allTextContents(), ['Waiting for analysis', 'No frames yet']);
  const stored = await clipAt(kestrin, clip.relative_path);
  assert.deepEqual([stored.overrides, stored.favourite, stored.status], [{}, true, 'pending']);
}));

