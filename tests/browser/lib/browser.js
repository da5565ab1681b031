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

// What a failed load of the page is: the status the service answered, or
// "refused" when nothing answered at all (no connection, or one that ended
// without an answer, as when the service ends while a poll is on its way).
function failedLoad(text) {
  const status = /the server responded with a status of (\d+)/.exec(text);
  if (status) return Number(status[1]);
  return /net::ERR_(CONNECTION_REFUSED|EMPTY_RESPONSE|CONNECTION_RESET)\b/.test(text) ? 'refused' : null;
}

// A page that records everything that would show a fault to a user: console
// errors, uncaught exceptions and Content-Security-Policy violations. The
// browser logs every answer of 400 and above as a console error, so a test
// that provokes a refusal of the service on purpose (and checks that the page
// shows it in words) declares it first with `expectRefusal(method, path,
// status)`: the path is a text or a pattern, the status a number or
// "refused". Every other failed load is a fault.
async function openPage(browser, { viewport = { width: 1440, height: 900 }, reducedMotion = 'no-preference' } = {}) {
  const context = await browser.newContext({ viewport, reducedMotion, colorScheme: 'dark', deviceScaleFactor: 1 });
  const problems = [];
  const expected = [];
  const methods = new Map(); // address → method of the last request to it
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
  page.on('request', (request) => methods.set(request.url(), request.method()));
  const isExpected = (address, status) => {
    const { pathname } = new URL(address);
    const method = methods.get(address);
    return expected.some((refusal) => refusal.status === status && refusal.method === method
      && (typeof refusal.path === 'string' ? refusal.path === pathname : refusal.path.test(pathname)));
  };
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const where = message.location()?.url || '';
    const status = failedLoad(message.text());
    if (status !== null && where && isExpected(where, status)) return;
    problems.push(`console error: ${message.text()}${where ? ` (${where})` : ''}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  const expectRefusal = (method, path, status) => expected.push({ method, path, status });
  return { context, page, problems, expectRefusal };
}

module.exports = { launchBrowser, openPage, chromiumExecutable };
