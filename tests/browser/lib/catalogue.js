'use strict';
// Real catalogues for the browser tests: generated footage scanned by the
// real service with real FFmpeg and the model server stand-in, before the
// page opens or while it watches.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { eventually, BOTH_MODELS } = require('./session');
const { after } = require('node:test');
const { linkFfmpegTools, setting, startKestrin, startModelStandIn, footageTree, temporaryFolder } = require('./programs');

// Clips of different patterns have different frames, so the stand-in gives
// each its own title, description and keywords.
const FOOTAGE = {
  'Aerials/Salt marsh pass.mp4': { duration: 4, size: '640x360', pattern: 'gradients' },
  'Coast/Harbour at dusk.mp4': { duration: 3, size: '640x360', pattern: 'mandelbrot' },
  'Coast/Waves on rocks.mp4': { duration: 2, size: '480x270', pattern: 'life' },
  'Forest/Fog in pines.mp4': { duration: 2, size: '640x360', pattern: 'cellauto' },
};

// A clip that no tool can open: its analysis fails.
const DAMAGED = { kind: 'damaged', duration: 1, size: '320x180' };

const ENDED = new Set(['complete', 'failed', 'cancelled', 'interrupted']);

// Waits until the scan job is in one of `states` and returns the state.
async function waitForJob(kestrin, states) {
  const wanted = new Set(states);
  return eventually(async () => {
    const state = await kestrin.state();
    assert.ok(wanted.has(state.job.state), `scan job ${state.job.state} (${state.job.message || ''}), waiting for ${states.join(' or ')}`);
    return state;
  }, { timeout: 120_000, interval: 100 });
}

// Scans a folder through the API and waits until the scan has stopped (a
// full inventory: until it is ready for review).
async function scan(kestrin, root, { full = false } = {}) {
  const answer = await kestrin.post('/api/scan', { root, full });
  assert.deepEqual(answer, { status: 200, body: { ok: true } }, `the scan of ${root} starts`);
  return waitForJob(kestrin, full ? ['review'] : [...ENDED]);
}

// Links FFmpeg into the workspace and analyses a folder to the end.
async function analyse(kestrin, root) {
  linkFfmpegTools(kestrin.workspace);
  const state = await scan(kestrin, root);
  assert.equal(state.job.state, 'complete', state.job.message);
}

// Every clip of the catalogue as the service lists it (browse order).
async function allClips(kestrin, params = {}) {
  const query = new URLSearchParams({ page_size: '500', ...params });
  const answer = await (await fetch(`${kestrin.url}/api/clips?${query}`)).json();
  return answer.clips;
}

async function clipAt(kestrin, relativePath) {
  const found = (await allClips(kestrin)).find((clip) => clip.relative_path === relativePath);
  assert.ok(found, `${relativePath} is catalogued`);
  return found;
}

// withPage options for a catalogue analysed before the page opens: the
// stand-in with both models, FFmpeg in the workspace, the footage scanned to
// the end. `prepare(context)` runs after that scan, still before the page.
function analysedAfresh({ footage = FOOTAGE, standIn = {}, prepare, ...options } = {}) {
  return {
    ...options,
    standIn: { models: BOTH_MODELS, ...standIn },
    footage,
    async beforePage(context) {
      await analyse(context.kestrin, context.footage);
      if (prepare) await prepare(context);
    },
  };
}

// Footage (FOOTAGE unless a test file names its own) analysed once per test
// file; each test starts on a copy of that workspace (its own catalogue,
// frames and previews) over the same footage, which tests must leave as it
// is. The stand-in's answers depend only on what it is sent, so the stored
// descriptions and embeddings agree with the test's own stand-in.
const templates = new Map(); // footage layout as JSON → its analysed workspace
const templateFolders = [];

// Registered when the file loads, so it runs once the file's tests are done.
after(() => {
  for (const folder of templateFolders) fs.rmSync(folder, { recursive: true, force: true });
});

function analysedTemplate(layout) {
  const key = JSON.stringify(layout);
  if (templates.has(key)) return templates.get(key);
  const template = (async () => {
    const standIn = await startModelStandIn({ models: BOTH_MODELS });
    const workspace = temporaryFolder('kestrin-template');
    templateFolders.push(workspace);
    const footage = await footageTree(layout);
    templateFolders.push(footage);
    const kestrin = await startKestrin({ modelPort: standIn.port, workspace });
    try {
      await analyse(kestrin, footage);
      await kestrin.stopCleanly();
    } finally {
      await kestrin.stop();
      await standIn.stop();
    }
    return { workspace, footage };
  })();
  templates.set(key, template);
  return template;
}

// withPage options for the footage analysed, from the file's template.
function analysed({ footage: layout = FOOTAGE, standIn = {}, prepare, ...options } = {}) {
  return {
    ...options,
    standIn: { models: BOTH_MODELS, ...standIn },
    async prepared() {
      const { workspace, footage } = await analysedTemplate(layout);
      const copy = temporaryFolder('kestrin-browser');
      fs.cpSync(workspace, copy, { recursive: true, verbatimSymlinks: true });
      return { workspace: copy, footage };
    },
    beforePage: prepare,
  };
}

// A model server program in the workspace, where the preparation job looks
// for it; when started it runs the stand-in on the port it is told.
function installModelServerProgram(workspace) {
  const program = path.join(workspace, 'runtime', 'ollama', 'bin', 'ollama');
  fs.mkdirSync(path.dirname(program), { recursive: true });
  const quoted = (text) => `'${String(text).replace(/'/g, "'\\''")}'`;
  fs.writeFileSync(program, `#!/bin/sh\nexec ${quoted(setting('KESTRIN_MODEL_STAND_IN'))} --port "\${OLLAMA_HOST##*:}"\n`);
  fs.chmodSync(program, 0o755);
  return program;
}

module.exports = { FOOTAGE, DAMAGED, waitForJob, scan, allClips, clipAt, analysed, analysedAfresh, installModelServerProgram };
