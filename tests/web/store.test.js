'use strict';
// The page's state store: listeners hear the changes of their keys, in
// order, each once, and never inside themselves.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { createStore } = require('../../web/app.js');

test('a listener hears a change of its keys with the state it saw before', () => {
  const store = createStore({ query: 'rain', sheet: '', details: null });
  const heard = [];
  store.subscribe(['query'], (state, before) => heard.push([before.query, state.query]));
  store.set({ sheet: 'details' });
  store.set({ query: 'rain' }); // the same value
  store.set({ query: 'fog', sheet: '' });
  store.set({ query: 'sea' });
  assert.deepEqual(heard, [['rain', 'fog'], ['fog', 'sea']]);
  assert.deepEqual(store.get(), { query: 'sea', sheet: '', details: null });
});

test('values are compared by identity, so a fresh object is always heard', () => {
  const store = createStore({ warning: { text: '' } });
  let count = 0;
  store.subscribe(['warning'], () => { count += 1; });
  store.set({ warning: { text: '' } });
  store.set({ warning: { text: '' } });
  const same = store.get().warning;
  store.set({ warning: same });
  assert.equal(count, 2);
});

test('the state is frozen: it changes only through set', () => {
  const store = createStore({ closing: '' });
  assert.throws(() => { store.get().closing = 'closed'; }, TypeError);
  assert.equal(store.get().closing, '');
});

test('a set made by a listener is heard in the same round, after that listener returns', () => {
  const store = createStore({ details: null, sheet: '', closing: '' });
  const log = [];
  store.subscribe(['sheet'], ({ sheet }) => log.push(`library hears sheet ${sheet}`));
  store.subscribe(['details'], ({ details }) => {
    log.push(`details opens ${details}`);
    store.set({ sheet: 'details' });
    log.push('details has opened');
  });
  store.subscribe(['details', 'sheet'], ({ details, sheet }) => log.push(`form hears ${details} ${sheet}`));
  store.set({ details: 'a' });
  assert.deepEqual(log, [
    'details opens a',
    'details has opened',
    'form hears a details', // once, with both changes
    'library hears sheet details',
  ]);
});

test('listeners that answer one another settle', () => {
  const store = createStore({ count: 0, echo: 0 });
  store.subscribe(['count'], ({ count }) => store.set({ echo: count }));
  const echoes = [];
  store.subscribe(['echo'], ({ echo }) => echoes.push(echo));
  store.set({ count: 1 });
  store.set({ count: 2 });
  assert.deepEqual(echoes, [1, 2]);
});

test('a listener that unsubscribes hears nothing more, and the others go on', () => {
  const store = createStore({ service: null });
  const heard = [];
  const stop = store.subscribe(['service'], ({ service }) => heard.push(`first ${service}`));
  store.subscribe(['service'], ({ service }) => heard.push(`second ${service}`));
  store.set({ service: 1 });
  stop();
  store.set({ service: 2 });
  assert.deepEqual(heard, ['first 1', 'second 1', 'second 2']);
});

test('a listener that throws leaves the store able to notify', () => {
  const store = createStore({ service: null });
  let calls = 0;
  const stop = store.subscribe(['service'], () => { throw new Error('drawing failed'); });
  store.subscribe(['service'], () => { calls += 1; });
  assert.throws(() => store.set({ service: 1 }), /drawing failed/);
  stop();
  store.set({ service: 2 });
  assert.equal(store.get().service, 2);
  assert.equal(calls, 1, 'the state after the failure reached the listener that was still there');
});
