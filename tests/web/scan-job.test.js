'use strict';
// What the page shows of the scan job record: the controls each state
// enables, the progress, the lines that follow the job, and the pace of the
// state polls.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const page = require('../../web/app.js');

const CONTROL_CASES = [
  ['idle', ['start', 'retry']],
  ['discovering', ['pause']],
  ['running', ['pause']],
  ['pausing', []],
  ['paused', ['resume', 'end', 'retry']],
  ['review', ['resume', 'end', 'retry']],
  ['complete', ['start', 'retry']],
  ['failed', ['start', 'end', 'retry']],
  ['cancelled', ['start', 'retry']],
  ['interrupted', ['start', 'end', 'retry']],
];

const enabled = (controls) => Object.keys(controls).filter((name) => controls[name]).sort();

test('each job state enables exactly its controls; retry also needs failed clips', () => {
  assert.deepEqual(Object.keys(page.CONTROLS).sort(), CONTROL_CASES.map(([state]) => state).sort(), 'every state has a case');
  for (const [state, on] of CONTROL_CASES) {
    assert.deepEqual(enabled(page.enabledControls(state, 2, false)), [...on].sort(), `${state} with failed clips`);
    assert.deepEqual(enabled(page.enabledControls(state, 0, false)), on.filter((name) => name !== 'retry').sort(), `${state} without`);
  }
});

test('no control is on while Kestrin quits', () => {
  for (const [state] of CONTROL_CASES) assert.deepEqual(enabled(page.enabledControls(state, 5, true)), [], state);
});

test('a job state the page does not know reads as idle', () => {
  assert.equal(page.jobStateOf({ state: 'running' }), 'running');
  assert.equal(page.jobStateOf({ state: 'exploding' }), 'idle');
  assert.equal(page.jobStateOf({}), 'idle');
  assert.equal(page.jobStateOf(undefined), 'idle');
  assert.deepEqual(enabled(page.enabledControls('exploding', 1, false)), ['retry', 'start']);
});

test('progress is the share done, or unknown while it cannot be told', () => {
  const cases = [
    ['discovering', { index: 3, total: 10 }, null],
    ['running', { index: 0, total: 0 }, null],
    ['pausing', {}, null],
    ['running', { index: 37, total: 100 }, 0.37],
    ['paused', { index: 120, total: 100 }, 1],
    ['complete', { total: 0 }, 1],
    ['complete', { index: 4, total: 4 }, 1],
    ['paused', { total: 0 }, 0],
    ['idle', {}, 0],
  ];
  for (const [state, job, fraction] of cases) assert.equal(page.jobProgress(state, job), fraction, `${state} ${JSON.stringify(job)}`);
});

test('the live line follows the walk, the analysis and the end of a job', () => {
  const cases = [
    ['discovering', { full: true, discovered: 812, current: 'Coast/Rocks' }, '812 video files found · Coast/Rocks'],
    ['discovering', { full: true, total: 1 }, '1 video file found'],
    ['discovering', { full: false, current: 'Aerials' }, 'Aerials'],
    ['discovering', { full: false }, 'Reading folder structure…'],
    ['running', { index: 37, total: 100, phase: 'Describing visible content', current: 'Coast/Harbour at dusk.mov' },
      '37 of 100 clips · Describing visible content · Coast/Harbour at dusk.mov'],
    ['pausing', { index: 1, total: 1 }, '1 of 1 clip'],
    ['paused', { index: 9, total: 4 }, '4 of 4 clips'],
    ['review', { total: 1234 }, '1,234 video files queued for analysis'],
    ['complete', { done: 1 }, '1 clip analysed'],
    ['complete', { done: 4000 }, '4,000 clips analysed'],
    ['failed', { index: 2, total: 4 }, ''],
    ['idle', {}, ''],
  ];
  for (const [state, job, line] of cases) assert.equal(page.jobLive(state, job), line, `${state} ${JSON.stringify(job)}`);
});

test('the strip under the top bar names the state, the live line and a stopped job\'s message', () => {
  const message = 'Paused. Completed clips are saved.';
  assert.equal(page.jobStripText('running', { index: 1, total: 4, message: 'ignored while it runs' }), 'Analysing clips · 1 of 4 clips');
  assert.equal(page.jobStripText('paused', { index: 2, total: 4, message }), `Paused · 2 of 4 clips — ${message}`);
  assert.equal(page.jobStripText('review', { total: 3 }), 'Inventory ready for review · 3 video files queued for analysis');
  for (const state of ['discovering', 'running', 'pausing', 'paused', 'review']) assert.ok(page.jobInView(state), state);
  for (const state of ['idle', 'complete', 'failed', 'cancelled', 'interrupted']) assert.ok(!page.jobInView(state), state);
});

test('a finished scan whose clips failed is never labelled a plain success', () => {
  const cases = [
    [{ done: 4, errors: 0, reused: 0 }, 'clean', 'Complete'],
    [{ done: 3, errors: 1, reused: 0 }, 'errors', 'Complete, with failed clips'],
    [{ done: 0, errors: 2, reused: 1 }, 'errors', 'Complete, with failed clips'],
    [{ done: 0, errors: 5, reused: 0 }, 'all-failed', 'Finished: every clip failed'],
    [{ errors: 5 }, 'all-failed', 'Finished: every clip failed'],
  ];
  for (const [job, outcome, label] of cases) {
    assert.equal(page.jobOutcome('complete', job), outcome, JSON.stringify(job));
    assert.equal(page.jobLabel('complete', job), label, JSON.stringify(job));
  }
  // Only a finished job has an outcome; the others keep their own labels.
  assert.equal(page.jobOutcome('paused', { done: 0, errors: 5 }), '');
  assert.equal(page.jobLabel('paused', { done: 0, errors: 5 }), 'Paused');
});

test('the job\'s facts name its folder and mode, and a retry none', () => {
  const facts = (state, job) => Object.fromEntries(page.jobFacts(state, job));
  assert.deepEqual(page.jobFacts('idle', { root: '/srv' }), []);
  const sample = facts('running', { root: '/srv/footage', limit: 100, done: 1234, errors: 2, reused: 0, discovered: 0 });
  assert.deepEqual([sample.Folder, sample.Mode, sample.Analysed, sample.Failed, sample['Skipped, already ready'], sample['Video files found'], sample['Folders skipped']],
    ['/srv/footage', 'Sample of up to 100', '1,234', '2', '0', '0', '']);
  assert.equal(facts('review', { root: '/srv', full: true }).Mode, 'Full inventory');
  // An inventory waiting for review has skipped nothing yet: its clips
  // already ready are those of its overview, as the table beside shows.
  const inventory = [{ location: 'Coast', count: 40, ready: 33 }, { location: 'Forest', count: 5, ready: 2 }];
  const review = facts('review', { root: '/srv', full: true, reused: 0, inventory });
  assert.deepEqual([review['Already ready'], review['Skipped, already ready']], ['35', undefined]);
  const analysing = facts('paused', { root: '/srv', full: true, stage: 'analysis', reused: 4, inventory });
  assert.deepEqual([analysing['Already ready'], analysing['Skipped, already ready']], [undefined, '4']);
  const retry = facts('complete', { root: 'Retry failed clips', limit: 100, finished: 1_760_000_000 });
  assert.deepEqual([retry.Folder, retry.Mode], ['', 'Retry']);
  assert.match(retry.Finished, /^\d{1,2} \w{3} \d{4}, \d{2}:\d{2}$/);
  assert.equal(page.lastRoot({ root: 'Retry failed clips' }), '');
  assert.equal(page.lastRoot({ root: '/srv/footage' }), '/srv/footage');
  assert.equal(page.lastRoot({}), '');
});

test('the inventory overview shows for review, and while its analysis is paused', () => {
  const inventory = [{ location: 'Coast', count: 2, ready: 0 }];
  const cases = [
    ['review', { full: true, inventory: [] }, true],
    ['paused', { full: true, stage: 'analysis', inventory }, true],
    ['paused', { full: true, stage: 'discovery', inventory }, false],
    ['paused', { full: false, stage: 'analysis', inventory }, false],
    ['paused', { full: true, stage: 'analysis', inventory: [] }, false],
    ['running', { full: true, stage: 'analysis', inventory }, false],
  ];
  for (const [state, job, shown] of cases) assert.equal(page.showsInventory(state, job), shown, `${state} ${JSON.stringify(job)}`);
});

test('the state is read every second while something is under way, else every five', () => {
  const cases = [
    [null, '', 5000],
    [{ job: { state: 'idle' }, setup: { state: 'idle' } }, '', 5000],
    [{ job: { state: 'paused' } }, '', 5000],
    [{ job: { state: 'discovering' } }, '', 1000],
    [{ job: { state: 'running' } }, '', 1000],
    [{ job: { state: 'pausing' } }, '', 1000],
    [{ job: { state: 'idle' }, setup: { state: 'running' } }, '', 1000],
    [{ job: { state: 'idle' }, closing: true }, '', 1000],
    [{ job: { state: 'idle' } }, 'closing', 1000],
  ];
  for (const [service, closing, delay] of cases) assert.equal(page.pollDelay(service, closing), delay, JSON.stringify([service, closing]));
});

test('a stopped job\'s message reads as whole sentences with one instruction', () => {
  const tail = ' Reconnect the source or local AI, then resume.';
  const cases = [
    ['', ''],
    ['Scan complete.', 'Scan complete.'],
    ['Scan ended. Catalogued clips are retained.', 'Scan ended. Catalogued clips are retained.'],
    ['Inventory paused', 'Inventory paused.'],
    [`Scan paused: ffmpeg unexpectedly stopped${tail}`, 'Scan paused: ffmpeg unexpectedly stopped. Reconnect the source folder, then resume.'],
    [`Scan paused: The source file is unavailable.${tail}`, 'Scan paused: The source file is unavailable. Reconnect the source folder, then resume.'],
    [`Scan paused: Local AI is unavailable. Run Setup.cmd or restart Kestrin.${tail}`,
      'Scan paused: Local AI is unavailable. Make local AI ready in Settings, then resume.'],
    [`Scan paused: Local AI returned 500: out of memory${tail}`,
      'Scan paused: Local AI returned 500: out of memory. Make local AI ready in Settings, then resume.'],
  ];
  for (const [message, shown] of cases) assert.equal(page.jobMessageText(message), shown, message);
  assert.equal(page.jobStripText('paused', { index: 1, total: 2, message: `Scan paused: disk gone${tail}` }),
    'Paused · 1 of 2 clips — Scan paused: disk gone. Reconnect the source folder, then resume.');
});

test('End scan says why it is off while a scan runs', () => {
  for (const state of ['discovering', 'running']) assert.match(page.endNote(state), /^To end this scan, pause it first\./, state);
  assert.equal(page.endNote('pausing'), 'The scan can be ended once it has paused.');
  for (const state of ['idle', 'paused', 'review', 'complete', 'failed', 'cancelled', 'interrupted']) assert.equal(page.endNote(state), '', state);
});
