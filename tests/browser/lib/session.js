'use strict';
// One call per test: start what the test needs (model stand-in, kestrin,
// footage), open the page, run the test's steps, then fail on any fault the
// page reported or when kestrin does not end cleanly, and stop everything
// whatever happened.
//
//   test('…', () => withPage({ standIn: { models: [...] } }, async ({ page, kestrin }) => { … }));
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after } = require('node:test');
const { launchBrowser, openPage } = require('./browser');
const { startKestrin, startModelStandIn, footageTree } = require('./programs');

let browser = null;

async function sharedBrowser() {
  if (!browser) browser = launchBrowser();
  return browser;
}

after(async () => {
  if (browser) await (await browser).close();
});

const BOTH_MODELS = ['gemma3:4b', 'embeddinggemma:latest'];

// options:
//   standIn: { models, args } to run the model server stand-in (omit: local AI down)
//   footage: a footage layout for footageTree, made before the page opens
//   prepared(): resolves to { workspace, footage }, a workspace of the test's
//     own (removed afterwards) and a footage folder kestrin starts with
//     instead (see analysed() in catalogue.js)
//   beforePage({ kestrin, standIn, footage }): work before the page opens
//   routes(page, { kestrin, … }): request interception set up before the page opens
//   record: { name: path prefix } requests recorded from the first load on
//     (recordRequests), given to the steps as `recorded.name`
//   path: address to open (default "/")
//   viewport, reducedMotion: for the page
//   refusals: [[method, path, status], …] the service is expected to give
//     (see openPage); steps can add more with `expectRefusal`
async function withPage(options, steps) {
  const stops = [];
  try {
    const standIn = options.standIn ? await startModelStandIn(options.standIn) : null;
    if (standIn) stops.push(() => standIn.stop());
    const prepared = options.prepared ? await options.prepared() : null;
    if (prepared) stops.push(() => fs.rmSync(prepared.workspace, { recursive: true, force: true }));
    const kestrin = await startKestrin({ modelPort: standIn?.port, env: options.env, workspace: prepared?.workspace });
    stops.push(() => kestrin.stop());
    let footage = prepared?.footage || null;
    if (options.footage) {
      footage = await footageTree(options.footage);
      stops.push(() => fs.rmSync(footage, { recursive: true, force: true }));
    }
    if (options.beforePage) await options.beforePage({ kestrin, standIn, footage });

    const opened = await openPage(await sharedBrowser(), {
      viewport: options.viewport,
      reducedMotion: options.reducedMotion,
    });
    for (const refusal of options.refusals || []) opened.expectRefusal(...refusal);
    stops.push(async () => {
      // Interceptions still answering when the page closes end quietly.
      await opened.page.unrouteAll({ behavior: 'ignoreErrors' });
      await opened.context.close();
    });
    if (options.routes) await options.routes(opened.page, { kestrin, standIn, footage });
    const recorded = Object.fromEntries(Object.entries(options.record || {})
      .map(([name, prefix]) => [name, recordRequests(opened.page, prefix)]));
    const response = await opened.page.goto(`${kestrin.url}${options.path || '/'}`);
    assert.equal(response.status(), 200, 'the page itself loads');
    await opened.page.locator('body[data-ready="true"]').waitFor();
    await steps({ page: opened.page, kestrin, standIn, footage, response, problems: opened.problems, expectRefusal: opened.expectRefusal, recorded });
    assert.deepEqual(opened.problems, [], 'the page reported faults');
    await kestrin.stopCleanly();
  } finally {
    for (const stop of stops.reverse()) {
      try {
        await stop();
      } catch (error) {
        process.stderr.write(`clean-up: ${error.message}\n`);
      }
    }
  }
}

// Screenshots are for people to look at, not compared by the tests.
async function screenshot(page, name) {
  const folder = process.env.KESTRIN_SCREENSHOTS || path.join(process.cwd(), 'screenshots');
  fs.mkdirSync(folder, { recursive: true });
  const file = path.join(folder, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

// Retries an assertion until it holds or the deadline passes.
async function eventually(check, { timeout = 30_000, interval = 100 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((resolve) => setTimeout(resolve, interval));
    }
  }
}

// Pauses the page's clock, installed before with page.clock.install(): from
// then on the page's time moves only when the test moves it (or resumes it).
// The page's clock runs on between reading it and pausing it, so a busy
// machine can leave the chosen moment in the past: aim further ahead.
async function pauseClock(page) {
  for (let ahead = 100; ; ahead *= 4) {
    try {
      await page.clock.pauseAt(await page.evaluate((ms) => Date.now() + ms, ahead));
      return;
    } catch (error) {
      if (!/fast-forward to the past/.test(String(error)) || ahead > 60_000) throw error;
    }
  }
}

// Requests the page sends to paths starting with a prefix, with their bodies.
function recordRequests(page, prefix) {
  const seen = [];
  page.on('request', (request) => {
    const { pathname, search } = new URL(request.url());
    if (!pathname.startsWith(prefix)) return;
    let body = null;
    try {
      body = request.postData() ? JSON.parse(request.postData()) : null;
    } catch {
      body = request.postData();
    }
    seen.push({ method: request.method(), path: pathname, search, body, headers: request.headers() });
  });
  return seen;
}

module.exports = { withPage, screenshot, eventually, pauseClock, recordRequests, sharedBrowser, BOTH_MODELS };
