'use strict';
// Headless Chromium from the system, driven by playwright-core. No browser
// is ever downloaded: the executable is the one on PATH, or KESTRIN_CHROMIUM.
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

const FLAGS = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function chromiumExecutable() {
  if (process.env.KESTRIN_CHROMIUM) return process.env.KESTRIN_CHROMIUM;
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(folder, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not in this folder
      }
    }
  }
  throw new Error('Chromium was not found on PATH; scripts/install-deps.sh installs it (or set KESTRIN_CHROMIUM).');
}

function launchBrowser() {
  // The sandbox cannot start as root; everyone else keeps it.
  const sandbox = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({
    executablePath: chromiumExecutable(),
    headless: true,
    args: [...FLAGS, ...sandbox],
  });
}

// A page that records everything that would show a fault to a user: console
// errors, uncaught exceptions and Content-Security-Policy violations.
// `allowFailedRequests` lists path prefixes whose failed loads (the browser
// logs each one as a console error) the test expects.
async function openPage(browser, { viewport = { width: 1440, height: 900 }, reducedMotion = 'no-preference', allowFailedRequests = [] } = {}) {
  const context = await browser.newContext({ viewport, reducedMotion, colorScheme: 'dark', deviceScaleFactor: 1 });
  const problems = [];
  const failedRequests = new Map();
  await context.exposeBinding('__kestrinPolicyViolation', (_source, text) => {
    problems.push(`Content-Security-Policy violation: ${text}`);
  });
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__kestrinPolicyViolation(`${event.violatedDirective} blocked ${event.blockedURI || 'inline code'}`);
    });
  });
  const page = await context.newPage();
  // Generous for a small machine running the whole suite at once.
  page.setDefaultTimeout(30_000);
  page.on('response', (response) => {
    if (response.status() >= 400) failedRequests.set(response.url(), response.status());
  });
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const where = message.location()?.url || '';
    if (message.text().startsWith('Failed to load resource') && where) {
      const { pathname } = new URL(where);
      if (allowFailedRequests.some((prefix) => pathname.startsWith(prefix))) return;
    }
    problems.push(`console error: ${message.text()}${where ? ` (${where})` : ''}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  return { context, page, problems, failedRequests };
}

module.exports = { launchBrowser, openPage, chromiumExecutable };
