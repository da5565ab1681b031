'use strict';
// The page as it opens: security policy, the state it shows, keyboard reach
// and visible focus, the search box and filters kept in the address, and
// reduced motion.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { withPage, screenshot, eventually, pauseClock } = require('./lib/session');

test('the page loads under its security policy and shows the empty library', () => withPage({}, async ({ page, kestrin, response }) => {
  const policy = response.headers()['content-security-policy'];
  assert.match(policy, /script-src 'self'/);
  assert.match(policy, /style-src 'self'/);

  await page.locator('#empty', { hasText: 'No clips catalogued yet' }).waitFor();
  const state = await kestrin.state();
  await page.locator('#workspace-line', { hasText: kestrin.workspace }).waitFor();
  assert.equal(await page.locator('#version').textContent(), `Kestrin ${state.version}`);
  assert.equal(await page.locator('#facts').textContent(), '0 clips · 0 bytes · 0 favourites');
  assert.equal(await page.locator('#grid .card').count(), 0);
  await page.locator('#empty-scan').click();
  await page.locator('#scan-panel[open]').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#scan-panel:not([open])').waitFor({ state: 'attached' });
  await screenshot(page, 'library-empty');
}));

// Every control of the main view and of each panel is reached with Tab, and
// each shows a focus ring when it gets there.
test('keyboard focus is visible and reaches every control', () => withPage({}, async ({ page }) => {
  async function tabThrough(limit) {
    const reached = [];
    for (let i = 0; i < limit; i += 1) {
      await page.keyboard.press('Tab');
      const focused = await page.evaluate(() => {
        const node = document.activeElement;
        if (!node || node === document.body) return null;
        const style = getComputedStyle(node);
        const ringOn = (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0)
          || (node.closest('.toggle') && getComputedStyle(node.closest('.toggle')).outlineStyle !== 'none');
        return { id: node.id || node.getAttribute('aria-label') || node.textContent.trim(), ring: Boolean(ringOn) };
      });
      if (!focused) continue;
      if (reached.some((item) => item.id === focused.id)) break;
      reached.push(focused);
    }
    return reached;
  }

  // The chip comes with the check of local AI, the empty library's button
  // with the list of clips: two answers, in either order.
  await page.locator('#health-summary[data-ready="false"]').waitFor({ state: 'attached' });
  await page.locator('#empty-scan').waitFor();
  const main = await tabThrough(40);
  const ids = main.map((item) => item.id);
  for (const id of ['search', 'ai-chip', 'open-scan', 'open-settings', 'filter-location', 'filter-kind',
    'filter-status', 'filter-favourite', 'empty-scan']) {
    assert.ok(ids.includes(id), `Tab reaches ${id} (reached: ${ids.join(', ')})`);
  }
  for (const item of main) assert.ok(item.ring, `${item.id} shows a focus ring`);

  const panels = {
    'open-scan': ['scan-panel', ['scan-root', 'scan-browse', 'scan-limit', 'exclusion-new', 'exclusion-add', 'exclusion-defaults', 'scan-start']],
    'open-settings': ['settings-panel', ['health-check', 'budget-gb', 'budget-save', 'backup-start', 'quit']],
  };
  for (const [opener, [panel, controls]] of Object.entries(panels)) {
    // The previous panel must be gone before this one is opened and walked.
    await page.locator('dialog[open]').waitFor({ state: 'detached' });
    await page.locator(`#${opener}`).focus();
    await page.keyboard.press('Enter');
    await page.locator(`#${panel}[open]`).waitFor();
    const inside = await tabThrough(40);
    const reached = inside.map((item) => item.id);
    for (const id of controls) assert.ok(reached.includes(id), `Tab reaches ${id} in the panel (reached: ${reached.join(', ')})`);
    for (const item of inside) assert.ok(item.ring, `${item.id} shows a focus ring`);
    const inDialog = await page.evaluate(() => Boolean(document.activeElement.closest('dialog[open]')));
    assert.ok(inDialog, 'focus stays inside the open panel');
    await page.keyboard.press('Escape');
    await eventually(async () => assert.equal(await page.evaluate(() => document.activeElement.id), opener));
  }
}));

test('the search box and the filters live in the address', () => withPage({}, async ({ page, kestrin }) => {
  await page.locator('#library').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
  await page.keyboard.type('harbour at dusk');
  await page.waitForURL((url) => url.searchParams.get('q') === 'harbour at dusk');

  await page.locator('#filter-kind').selectOption('aerial');
  await page.waitForURL((url) => url.searchParams.get('kind') === 'aerial');
  await page.locator('#filter-favourite').check();
  await page.waitForURL((url) => url.searchParams.get('favourite') === '1');
  await page.locator('#filter-status').selectOption('error');
  await page.waitForURL((url) => url.searchParams.get('status') === 'error');

  await page.reload();
  await page.locator('body[data-ready="true"]').waitFor();
  assert.equal(await page.locator('#search').inputValue(), 'harbour at dusk');
  assert.equal(await page.locator('#filter-kind').inputValue(), 'aerial');
  assert.equal(await page.locator('#filter-status').inputValue(), 'error');
  assert.ok(await page.locator('#filter-favourite').isChecked());

  await page.goBack();
  await page.waitForURL((url) => !url.searchParams.has('status'));
  assert.equal(await page.locator('#filter-status').inputValue(), '');
  assert.ok(await page.locator('#filter-favourite').isChecked());
  await page.goBack();
  await page.waitForURL((url) => !url.searchParams.has('favourite'));
  assert.ok(!(await page.locator('#filter-favourite').isChecked()));

  // A bookmarked search opens with its query and filter in place.
  await page.goto(`${kestrin.url}/?q=rain&location=Coast`);
  await page.locator('body[data-ready="true"]').waitFor();
  assert.equal(await page.locator('#search').inputValue(), 'rain');
  assert.equal(await page.locator('#filter-location').inputValue(), 'Coast');
  assert.equal(await page.title(), 'rain — Kestrin');
}));

test('reduced motion stops everything that would move by itself', () => withPage({ reducedMotion: 'reduce' }, async ({ page }) => {
  assert.equal(await page.evaluate(() => HoverPreview.reducedMotion()), true);
  const styles = await page.evaluate(() => {
    const progress = document.getElementById('job-progress');
    progress.removeAttribute('value');
    return {
      progress: getComputedStyle(progress).animationName,
      button: getComputedStyle(document.getElementById('open-scan')).transitionDuration,
    };
  });
  assert.equal(styles.progress, 'none');
  assert.equal(styles.button, '0s');
}));

test('a narrow window keeps the controls usable', () => withPage({ viewport: { width: 760, height: 900 } }, async ({ page }) => {
  await page.locator('#empty', { hasText: 'No clips catalogued yet' }).waitFor();
  // The top bar is complete once the check of local AI has shown its chip.
  await page.locator('#ai-chip').waitFor();
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `nothing sticks out sideways (by ${overflow} px)`);
  await screenshot(page, 'library-narrow');
}));

// The page's own count of the state requests it has sent and seen answered,
// on a clock the test moves. An answer counts once the page has read its
// body: the page sets its next poll in the same run as it handles the body,
// which comes a task or more after the headers, and a clock moved in between
// would put that poll off.
async function countStatePolls(page) {
  await page.addInitScript(() => {
    window.statePolls = { sent: 0, answered: 0 };
    const answered = () => { window.statePolls.answered += 1; };
    const fetchOf = window.fetch.bind(window);
    window.fetch = (address, ...rest) => {
      if (!String(address).startsWith('/api/state')) return fetchOf(address, ...rest);
      window.statePolls.sent += 1;
      return fetchOf(address, ...rest).then((response) => {
        const read = response.text.bind(response);
        response.text = () => read().finally(answered);
        return response;
      }, (error) => {
        answered();
        throw error;
      });
    };
  });
  await page.clock.install();
}

test('the state is polled gently: every 5 s when idle, every second during a scan, never while hidden', () => withPage({
  routes: countStatePolls,
}, async ({ page }) => {
  const sent = async () => (await page.evaluate(() => window.statePolls)).sent;
  const settled = () => eventually(async () => {
    const polls = await page.evaluate(() => window.statePolls);
    assert.equal(polls.answered, polls.sent);
  });
  // Polls sent while the page's clock moves by `seconds`, a second at a
  // time, each answer awaited before the clock moves on.
  const pollsDuring = async (seconds) => {
    const before = await sent();
    for (let i = 0; i < seconds; i += 1) {
      await page.clock.runFor(1_000);
      await settled();
    }
    return (await sent()) - before;
  };
  const setHidden = (hidden) => page.evaluate((value) => {
    Object.defineProperty(document, 'hidden', { value, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);

  // From here on the page's time moves only when the test moves it.
  await pauseClock(page);
  await settled();
  const idle = await pollsDuring(20);
  assert.ok(idle >= 3 && idle <= 5, `${idle} polls in 20 s when idle`);

  await setHidden(true);
  assert.equal(await pollsDuring(60), 0, 'a hidden page does not poll');
  const hidden = await sent();
  await setHidden(false);
  assert.equal(await sent(), hidden + 1, 'it reads the state at once when shown again');
  await settled();

  // A scan under way: the service's state with a running job laid over it.
  await page.route('**/api/state', async (route) => {
    const response = await route.fetch();
    await route.fulfill({ response, json: { ...(await response.json()), job: { state: 'running', index: 1, total: 4 } } });
  });
  await pollsDuring(6);
  await page.locator('#jobstrip:not([hidden])').waitFor();
  const running = await pollsDuring(20);
  assert.ok(running >= 15 && running <= 20, `${running} polls in 20 s during a scan`);
}));
