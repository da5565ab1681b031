'use strict';
// Selecting clips in the grid and exporting them, against the real service
// over analysed footage: a check on each card, a range with Shift, the x
// key, "Select all" less the unchecked, the selection dropped by a new
// search, and the files as the service hands them over (a CSV read back,
// an MLT playlist that melt plays over the real clips).
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { test } = require('node:test');
const { withPage, eventually, screenshot } = require('./lib/session');
const { allClips, analysed } = require('./lib/catalogue');
const { shownIds } = require('./lib/grid');

// RFC 4180 rows of a CSV text.
function csvRows(text) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i += 1;
      } else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') {
      row.push(field);
      field = '';
    } else if (c === '\r' && text[i + 1] === '\n') {
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
      i += 1;
    } else field += c;
  }
  return rows;
}

async function exportAs(page, format) {
  await page.locator('#export-format').selectOption(format);
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#selection-export').click()]);
  return { name: download.suggestedFilename(), text: fs.readFileSync(await download.path(), 'utf8') };
}

const card = (page, index) => page.locator('#grid .card').nth(index);

// Hovering from card to card would start previews; with reduced motion the
// page plays none, and the checks are all these tests hover for.
const CALM = { reducedMotion: 'reduce' };

test('a range, a key and single checks are exported in the grid order as a file the editors read', () => withPage(analysed(CALM), async ({ page, kestrin }) => {
  const clips = await allClips(kestrin);
  assert.equal(clips.length, 4);
  await card(page, 3).waitFor();
  assert.deepEqual(await shownIds(page), clips.map((clip) => clip.id));
  assert.equal(await page.locator('#selection-bar').isHidden(), true, 'no bar before a selection');

  // The check shows on hover; a click on it selects instead of opening the clip.
  await card(page, 0).hover();
  await eventually(async () => assert.equal(await card(page, 0).locator('.card-check').evaluate((check) => getComputedStyle(check).opacity), '1'));
  await card(page, 0).locator('.card-check').click();
  assert.equal(await page.locator('#details').evaluate((dialog) => dialog.open), false, 'the details stay closed');
  await page.locator('#selection-count', { hasText: '1 clip of 4 selected' }).waitFor();
  await card(page, 2).click({ modifiers: ['Shift'] });
  await page.locator('#selection-count', { hasText: '3 clips of 4 selected' }).waitFor();
  for (const index of [0, 1, 2]) assert.equal(await card(page, index).locator('.card-check').getAttribute('aria-checked'), 'true');
  assert.equal(await card(page, 3).locator('.card-check').getAttribute('aria-checked'), 'false');

  // x toggles the card that has the focus.
  await card(page, 1).focus();
  await page.keyboard.press('x');
  await page.locator('#selection-count', { hasText: '2 clips of 4 selected' }).waitFor();
  await card(page, 3).focus();
  await page.keyboard.press('x');
  await page.locator('#selection-count', { hasText: '3 clips of 4 selected' }).waitFor();
  await screenshot(page, 'selection');

  const chosen = [clips[0], clips[2], clips[3]];
  const csv = await exportAs(page, 'csv');
  assert.equal(csv.name, 'kestrin-selection-3-clips.csv');
  assert.equal(csv.text.charCodeAt(0), 0xFEFF, 'a byte-order mark first');
  const rows = csvRows(csv.text.slice(1));
  assert.deepEqual(rows[0], ['Path', 'File name', 'Location', 'Title', 'Description', 'Keywords', 'Shot type',
    'Duration (s)', 'Size (bytes)', 'Resolution', 'Frame rate', 'Codec', 'Favourite']);
  assert.deepEqual(rows.slice(1).map((row) => [row[0], row[3], row[9]]),
    chosen.map((clip) => [clip.path, clip.title, `${clip.metadata.width}x${clip.metadata.height}`]));
  await page.locator('#selection-status', { hasText: 'Saved kestrin-selection-3-clips.csv' }).waitFor();

  // The MLT playlist of the same clips plays in melt over the real files.
  const mlt = await exportAs(page, 'mlt');
  assert.equal(mlt.name, 'kestrin-selection-3-clips.mlt');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrin-export-'));
  const file = path.join(folder, 'selection.mlt');
  fs.writeFileSync(file, mlt.text);
  const played = spawnSync('melt', [file, '-consumer', 'null', 'terminate_on_pause=1'], { encoding: 'utf8', timeout: 120000 });
  assert.equal(played.status, 0, played.stderr);
  assert.ok(!played.stderr.includes('failed to load'), played.stderr);
  assert.ok(played.stderr.includes('Current Frame:'), played.stderr);
  fs.rmSync(folder, { recursive: true, force: true });

  await page.locator('#selection-clear').click();
  assert.equal(await page.locator('#selection-bar').isHidden(), true);
  assert.equal(await page.locator('#grid .card.is-selected').count(), 0);
}));

test('every result less the unchecked is exported by its search, and a new search drops the selection', () => withPage(analysed(CALM), async ({ page, kestrin }) => {
  await page.locator('#filter-location').selectOption('Coast');
  await page.locator('#summary-total', { hasText: '2 clips' }).waitFor();
  const coast = await allClips(kestrin, { location: 'Coast' });
  await page.locator('#select-all', { hasText: 'Select all 2 results' }).click();
  await page.locator('#selection-count', { hasText: '2 clips of 2 selected' }).waitFor();
  assert.equal(await page.locator('#select-all').isHidden(), true);
  await card(page, 0).locator('.card-check').click();
  await page.locator('#selection-count', { hasText: '1 clip of 2 selected' }).waitFor();

  const ale = await exportAs(page, 'ale');
  assert.equal(ale.name, 'kestrin-location-coast-1-clip.ale');
  const lines = ale.text.split('\r\n');
  const columns = lines[lines.indexOf('Column') + 1].split('\t');
  const data = lines.slice(lines.indexOf('Data') + 1).filter((line) => line !== '');
  assert.deepEqual(data.map((line) => line.split('\t')[columns.indexOf('Source File')]), [coast[1].filename]);

  await page.locator('#search').fill('harbour');
  await eventually(async () => assert.equal(await page.locator('#selection-bar').isHidden(), true));
  assert.equal(await page.locator('#grid .card.is-selected').count(), 0);
}));
