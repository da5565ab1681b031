'use strict';
// The page's requests: JSON answers, failures as sentences for the user,
// and the access token on every POST, learned again when the service has
// started anew.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { createApi, ApiError, MESSAGES } = require('../../web/app.js');

const json = (body, init = {}) => new Response(JSON.stringify(body), { headers: { 'Content-Type': 'application/json' }, ...init });

// A service stand-in: answers in turn, each a Response, an error to throw,
// or a function of the request; every request is noted.
function service(...answers) {
  const sent = [];
  const send = async (path, init) => {
    sent.push({ path, ...init });
    const answer = answers.shift();
    if (answer instanceof Error) throw answer;
    return typeof answer === 'function' ? answer(path, init) : answer;
  };
  return { send, sent };
}

async function refusal(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  assert.fail('the request succeeded');
}

test('a GET gives the JSON object the service answered, and is never cached', async () => {
  const { send, sent } = service(json({ clips: [], total: 0 }));
  const api = createApi({ send });
  const signal = new AbortController().signal;
  assert.deepEqual(await api.getJson('/api/clips?offset=0', { signal }), { clips: [], total: 0 });
  assert.deepEqual(sent, [{ path: '/api/clips?offset=0', cache: 'no-store', signal }]);
});

test('a failure is a sentence for the user: the service\'s own, else what happened', async () => {
  const cases = [
    [json({ error: 'Clip not found' }, { status: 404 }), 'Clip not found', 404],
    [json({ error: 'Another preview is being prepared.', code: 'preview_busy' }, { status: 409 }), 'Another preview is being prepared.', 409, 'preview_busy'],
    [json({ error: '' }, { status: 400 }), 'Kestrin answered 400.', 400],
    [new Response('<html>', { status: 503, statusText: 'Service Unavailable' }), 'Kestrin answered 503 Service Unavailable.', 503],
    [new Response('', { status: 200 }), 'Kestrin sent an answer this page cannot read.', 200],
    [new Response('not json', { status: 200 }), 'Kestrin sent an answer this page cannot read.', 200],
    [json(42), 'Kestrin sent an answer this page cannot read.', 200],
    [new TypeError('Failed to fetch'), MESSAGES.offline, 0],
  ];
  for (const [answer, message, status, code] of cases) {
    const error = await refusal(createApi({ send: service(answer).send }).getJson('/api/state'));
    assert.ok(error instanceof ApiError, message);
    assert.deepEqual([error.message, error.status, error.code], [message, status, code], message);
  }
});

test('an answer whose body cannot be read counts as no answer', async () => {
  const broken = { ok: true, status: 200, text: () => Promise.reject(new TypeError('network error')) };
  const error = await refusal(createApi({ send: service(broken).send }).getJson('/api/state'));
  assert.deepEqual([error.message, error.status], [MESSAGES.offline, 0]);
});

test('an abort passes through as it is', async () => {
  const abort = new DOMException('The operation was aborted.', 'AbortError');
  const fromFetch = await refusal(createApi({ send: service(abort).send }).getJson('/api/clips'));
  assert.equal(fromFetch, abort);
  const half = { ok: true, status: 200, text: () => Promise.reject(abort) };
  assert.equal(await refusal(createApi({ send: service(half).send }).getJson('/api/clips')), abort);
});

test('a POST sends JSON with the token, reading the state first when none is known', async () => {
  const { send, sent } = service(json({ ok: true }), json({ ok: true }));
  let refreshes = 0;
  const api = createApi({ send, refreshToken: async () => { refreshes += 1; api.useToken('first-token'); } });
  assert.deepEqual(await api.post('/api/clips/a1b2c3d4e5f60718293a/favourite', { value: true }), { ok: true });
  assert.equal(refreshes, 1);
  assert.equal(sent[0].method, 'POST');
  assert.deepEqual(sent[0].headers, { 'Content-Type': 'application/json', 'X-Kestrin-Token': 'first-token' });
  assert.equal(sent[0].body, '{"value":true}');
  assert.equal(sent[0].cache, 'no-store');
  await api.post('/api/pause', undefined, {});
  assert.equal(refreshes, 1, 'the token is kept');
  assert.equal(sent[1].body, '{}');
});

test('a state without a token keeps the one known', async () => {
  const { send, sent } = service(json({ ok: true }));
  const api = createApi({ send, refreshToken: () => assert.fail('no state read needed') });
  api.useToken('known');
  api.useToken('');
  api.useToken(undefined);
  await api.post('/api/backup');
  assert.equal(sent[0].headers['X-Kestrin-Token'], 'known');
});

const stale = () => json({ error: 'Refresh Kestrin before trying again' }, { status: 403 });

test('a POST refused for an old token is sent once more with the new one', async () => {
  const { send, sent } = service(stale(), json({ ok: true }));
  const api = createApi({ send, refreshToken: async () => api.useToken('after-restart') });
  api.useToken('before-restart');
  assert.deepEqual(await api.post('/api/retry', {}), { ok: true });
  assert.deepEqual(sent.map((request) => request.headers['X-Kestrin-Token']), ['before-restart', 'after-restart']);
});

test('a POST is not sent again when the token stays the same, or for other refusals', async () => {
  const same = service(stale());
  const api = createApi({ send: same.send, refreshToken: async () => api.useToken('same') });
  api.useToken('same');
  assert.equal((await refusal(api.post('/api/retry'))).message, 'Refresh Kestrin before trying again');
  assert.equal(same.sent.length, 1);

  let refreshes = 0;
  const foreign = service(json({ error: 'Cross-origin access is not allowed' }, { status: 403 }));
  const other = createApi({ send: foreign.send, refreshToken: async () => { refreshes += 1; } });
  other.useToken('t');
  assert.equal((await refusal(other.post('/api/quit'))).status, 403);
  assert.deepEqual([foreign.sent.length, refreshes], [1, 0]);
});
