'use strict';
// The scan panel as a user drives it, for the tests of real scans.
const { BOTH_MODELS } = require('./session');
const { linkFfmpegTools } = require('./programs');
const { FOOTAGE } = require('./catalogue');

// The stand-in answers each request after `delay` ms, so every state of a
// scan lasts long enough for the page's polls to show it.
function scanning({ delay = 0, footage = FOOTAGE } = {}) {
  return {
    standIn: { models: BOTH_MODELS, args: delay ? ['--delay-ms', String(delay)] : [] },
    footage,
    beforePage: ({ kestrin }) => linkFfmpegTools(kestrin.workspace),
  };
}

async function openScanPanel(page) {
  await page.locator('#open-scan').click();
  await page.locator('#scan-panel[open]').waitFor();
}

async function startScan(page, root, { limit = '100', full = false } = {}) {
  await openScanPanel(page);
  await page.locator('#scan-root').fill(root);
  if (full) await page.locator('#scan-full').check();
  else await page.locator('#scan-limit').fill(limit);
  await page.locator('#scan-start').click();
}

async function enabledControls(page) {
  const controls = { start: '#scan-start', pause: '#job-pause', resume: '#job-resume', retry: '#job-retry', end: '#job-end' };
  const on = [];
  for (const [name, selector] of Object.entries(controls)) if (await page.locator(selector).isEnabled()) on.push(name);
  return on;
}

async function jobFacts(page) {
  return page.locator('#job-facts').evaluate((list) => Object.fromEntries(
    [...list.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));
}

// The inventory overview: location, files and ready clips, as shown.
function inventoryRows(page) {
  return page.locator('#inventory-rows tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
}

module.exports = { scanning, openScanPanel, startScan, enabledControls, jobFacts, inventoryRows };
