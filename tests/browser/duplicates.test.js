'use strict';
// The Duplicates panel against the real service: generated versions of one
// shot (five) and of another (two) among unrelated footage, grouped by the
// stills' hashes; each version with its stills, facts and path, the
// suggested keeper marked and first, reveal and open per version, the
// location choice, the notice that nothing is deleted or moved, and the
// loading, empty and failed states.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { withPage, screenshot, eventually } = require('./lib/session');
const { analysed, allClips } = require('./lib/catalogue');
const { VERSIONS, GROUPS } = require('./lib/versions');
const { formatBitRate, bitRate, formatDuration, formatBytes, formatResolution } = require('./lib/page-helpers');

// What the panel shows, group by group: each version's id, whether it is
// marked as the keeper, its facts and path, and its stills as loaded.
function shownGroups(page) {
  return page.locator('#duplicates-groups > li').evaluateAll((groups) => groups.map((group) => ({
    heading: group.querySelector('h3').textContent,
    versions: [...group.querySelectorAll('.dup-version')].map((item) => ({
      id: item.dataset.id,
      keeper: item.classList.contains('is-keeper'),
      mark: item.querySelector('.keeper-mark')?.textContent || '',
      title: item.querySelector('.dup-title').textContent,
      facts: Object.fromEntries([...item.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent])),
      path: item.querySelector('.path').textContent,
      stills: [...item.querySelectorAll('.dup-stills img')].map((image) => new URL(image.src).pathname),
    })),
  })));
}

async function openDuplicates(page) {
  await page.locator('#open-duplicates').click();
  await page.locator('#duplicates-panel[open]').waitFor();
}

test('the versions of each shot are listed with their facts, the keeper marked first, and nothing is changed', () => withPage(analysed({
  footage: VERSIONS,
  refusals: [['POST', /^\/api\/clips\/[0-9a-f]{20}\/(reveal|open)$/, 400]],
}), async ({ page, kestrin }) => {
  const clips = await allClips(kestrin);
  const byPath = new Map(clips.map((clip) => [clip.relative_path, clip]));
  await openDuplicates(page);
  await page.locator('#duplicates-status', { hasText: '2 shots in more than one version: 7 versions in all' }).waitFor();
  assert.match(await page.locator('#duplicates-notice').textContent(), /^Kestrin never deletes or moves source media\./);

  const expected = GROUPS.map((paths, index) => ({
    heading: `Shot ${index + 1} · ${paths.length} versions`,
    versions: paths.map((relative, place) => {
      const clip = byPath.get(relative);
      return {
        id: clip.id,
        keeper: place === 0,
        mark: place === 0 ? 'Suggested keeper' : '',
        title: clip.title,
        facts: {
          Picture: formatResolution(clip.metadata),
          Codec: clip.metadata.codec,
          Duration: formatDuration(clip.metadata.duration),
          'Bit rate': formatBitRate(bitRate(clip)),
          'File size': formatBytes(clip.size),
        },
        path: clip.path,
        stills: [0, 1, 2, 3, 4].map((n) => `/media/${clip.id}/frame-${n}.jpg`),
      };
    }),
  }));
  assert.deepEqual(await shownGroups(page), expected);
  // Read from the service as it groups them: the same members and keepers.
  const answer = await (await fetch(`${kestrin.url}/api/duplicates`)).json();
  assert.deepEqual(answer.groups.map((group) => group.keeper), expected.map((group) => group.versions[0].id));
  const dunes = expected[0].versions;
  assert.deepEqual(dunes.map((version) => version.facts.Codec), ['h264', 'h264', 'h264', 'mpeg4', 'h264']);
  assert.deepEqual(dunes.map((version) => version.facts.Picture), ['960×540', '640×360', '640×360', '640×360', '480×270']);
  assert.match(dunes[0].facts['Bit rate'], /^\d+(\.\d)? [kM]bit\/s$/);
  await eventually(async () => assert.ok(await page.locator('#duplicates-groups img').evaluateAll((images) => images.length === 35
    && images.every((image) => image.complete && image.naturalWidth > 0)), 'every still has loaded'));
  await screenshot(page, 'duplicates');

  // Reveal and open act on that one version; without a desktop here the
  // service says so, beside it.
  const mirrored = page.locator(`.dup-version[data-id="${byPath.get('Web/dunes-flop.mp4').id}"]`);
  for (const [button, route] of [['Show in folder', 'reveal'], ['Open original', 'open']]) {
    const answered = page.waitForResponse((response) => response.url().endsWith(`/${byPath.get('Web/dunes-flop.mp4').id}/${route}`));
    await mirrored.getByRole('button', { name: button }).click();
    const refusal = (await (await answered).json()).error;
    assert.match(refusal, /^Kestrin runs without a desktop session here/);
    await mirrored.locator('.dup-action-status.is-error', { hasText: 'Copy its path to reach it yourself.' }).waitFor();
    assert.equal(await page.locator('.dup-action-status:not(:empty)').count(), 1, 'only that version says so');
  }

  // One location at a time: only its own versions count.
  await page.locator('#duplicates-location').selectOption('Web');
  await page.locator('#duplicates-status', { hasText: '1 shot in Web in more than one version: 4 versions in all' }).waitFor();
  const web = await shownGroups(page);
  assert.equal(web.length, 1);
  assert.deepEqual(web[0].versions.map((version) => version.id).sort(), GROUPS[0].slice(1).map((relative) => byPath.get(relative).id).sort());
  assert.deepEqual(web[0].versions.map((version) => version.keeper), [true, false, false, false]);
  await page.locator('#duplicates-location').selectOption('Masters');
  await page.locator('#duplicates-status', { hasText: 'No duplicates found in Masters' }).waitFor();
  assert.equal(await page.locator('#duplicates-groups > li').count(), 0);

  // Nothing was deleted, moved or changed.
  assert.deepEqual((await allClips(kestrin)).map((clip) => [clip.path, clip.size]), clips.map((clip) => [clip.path, clip.size]));
}));

test('the panel shows while it looks, and says so when the service fails or finds nothing', () => withPage(analysed({
  footage: { 'Web/cells.mp4': VERSIONS['Web/cells.mp4'], 'Web/carpet.mp4': VERSIONS['Web/carpet.mp4'] },
}), async ({ page, expectRefusal }) => {
  // An answer held back: the panel says it is looking.
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/api/duplicates', async (route) => {
    const response = await route.fetch();
    await held;
    await route.fulfill({ response });
  }, { times: 1 });
  await openDuplicates(page);
  await page.locator('#duplicates-status', { hasText: 'Looking for versions of the same footage…' }).waitFor();
  assert.equal(await page.locator('#duplicates-groups').getAttribute('aria-busy'), 'true');
  release();
  await page.locator('#duplicates-status[data-empty="true"]', { hasText: 'No duplicates found' }).waitFor();
  assert.equal(await page.locator('#duplicates-groups').getAttribute('aria-busy'), null);
  assert.equal(await page.locator('#duplicates-groups > li').count(), 0);

  // A failure is told in the service's words, and Look again asks again.
  expectRefusal('GET', '/api/duplicates', 503);
  await page.route('**/api/duplicates', (route) => route.fulfill({
    status: 503, contentType: 'application/json', body: JSON.stringify({ error: 'The catalogue is busy. Try again shortly.' }),
  }), { times: 1 });
  await page.locator('#duplicates-refresh').click();
  await page.locator('#duplicates-error', { hasText: 'Could not look for duplicates: The catalogue is busy. Try again shortly.' }).waitFor();
  assert.equal(await page.locator('#duplicates-status').textContent(), '');
  await page.locator('#duplicates-refresh').click();
  await page.locator('#duplicates-status', { hasText: 'No duplicates found' }).waitFor();
  assert.equal(await page.locator('#duplicates-error').textContent(), '');
}));
