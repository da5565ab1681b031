'use strict';

// The page follows the service by polling its state. Every request stays on
// this origin; POSTs carry the access token that the state publishes.
const Kestrin = (() => {
  let token = '';

  function formatBytes(bytes) {
    const units = ['bytes', 'KB', 'MB', 'GB', 'TB'];
    let value = Number(bytes) || 0;
    let unit = 0;
    while (value >= 1000 && unit < units.length - 1) {
      value /= 1000;
      unit += 1;
    }
    return unit === 0 ? `${value} ${units[unit]}` : `${value.toFixed(1)} ${units[unit]}`;
  }

  function show(id, text) {
    document.getElementById(id).textContent = text;
  }

  function render(state) {
    token = state.token;
    show('version', `version ${state.version}`);
    show('workspace', state.workspace);
    show('total', String(state.totals.total));
    show('bytes', formatBytes(state.totals.bytes));
    show('favourites', String(state.totals.favourites));
    const counts = Object.entries(state.counts).map(([status, n]) => `${status}: ${n}`);
    show('counts', counts.length ? counts.join(', ') : 'none yet');
    const job = state.job || {};
    show('job', job.state === 'idle' ? 'No scan yet' : `${job.state}${job.message ? ' — ' + job.message : ''}`);
    const cache = state.cache || {};
    show('cache', `${cache.preview_count || 0} previews, ${formatBytes(cache.preview_bytes)} of ${cache.preview_limit_gb} GB`);
    document.getElementById('closing').hidden = !state.closing;

    const list = document.getElementById('locations');
    const items = state.locations.map(({ location, count }) => {
      const item = document.createElement('li');
      item.textContent = `${location || '(share root)'} — ${count}`;
      return item;
    });
    if (items.length === 0) {
      const empty = document.createElement('li');
      empty.className = 'muted';
      empty.textContent = 'No clips catalogued yet.';
      items.push(empty);
    }
    list.replaceChildren(...items);
  }

  async function refresh() {
    const problem = document.getElementById('problem');
    try {
      const answer = await fetch('/api/state', { cache: 'no-store' });
      if (!answer.ok) throw new Error(`The service answered ${answer.status}.`);
      render(await answer.json());
      problem.hidden = true;
    } catch (error) {
      problem.textContent = `Kestrin is not answering (${error.message}). Start it again if it was closed.`;
      problem.hidden = false;
    }
  }

  async function post(path, body = {}) {
    const answer = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Kestrin-Token': token },
      body: JSON.stringify(body),
    });
    const value = await answer.json();
    if (!answer.ok) throw new Error(value.error || `The service answered ${answer.status}.`);
    return value;
  }

  function start() {
    refresh();
    setInterval(refresh, 2000);
  }

  return { start, post };
})();

document.addEventListener('DOMContentLoaded', Kestrin.start);
