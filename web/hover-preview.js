'use strict';

// Hover previews of clip cards. Moving across a card scrubs through its five
// stills, which exist as soon as a clip is sampled. Resting on it asks the
// service for the playback preview, which it encodes on demand (one clip at
// a time), and plays it muted and looping until the pointer leaves.
const HoverPreview = (() => {
  const REST_MS = 250;
  const POLL_MS = 500;
  const FRAMES = 5;
  const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');

  function wait(ms, signal) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(resolve, ms);
      signal?.addEventListener('abort', () => {
        clearTimeout(timer);
        reject(new DOMException('Stopped', 'AbortError'));
      }, { once: true });
    });
  }

  function isAbort(error) {
    return error?.name === 'AbortError';
  }

  // Resolves "ready" once the preview can be streamed, or "busy" when another
  // clip's preview is being encoded; rejects with the service's message.
  async function prepare(clipId, { post, getJson, signal }) {
    try {
      const answer = await post(`/api/clips/${clipId}/preview`, {}, { signal });
      if (answer.ready) return 'ready';
    } catch (error) {
      if (error.status === 409 && error.code === 'preview_busy') return 'busy';
      throw error;
    }
    for (;;) {
      await wait(POLL_MS, signal);
      const status = await getJson(`/api/preview/${clipId}`, { signal });
      if (status.ready) return 'ready';
      if (status.error) throw new Error(status.error);
      if (!status.working) throw new Error('The preview could not be prepared. Try again.');
    }
  }

  // Stops a video and lets the browser drop its connection and buffers now,
  // rather than whenever the element is collected.
  function release(video) {
    if (!video) return;
    video.pause();
    video.removeAttribute('src');
    video.load();
    video.remove();
  }

  function frameUrl(clipId, index) {
    return `/media/${clipId}/frame-${index}.jpg`;
  }

  function scrubLayer(card, clipId) {
    let layer = card.querySelector('.scrub');
    if (layer) return layer;
    layer = document.createElement('div');
    layer.className = 'scrub';
    layer.setAttribute('aria-hidden', 'true');
    const ticks = document.createElement('div');
    ticks.className = 'scrub-ticks';
    for (let i = 0; i < FRAMES; i += 1) {
      const image = document.createElement('img');
      image.alt = '';
      image.decoding = 'async';
      image.draggable = false;
      image.src = frameUrl(clipId, i);
      layer.append(image);
      ticks.append(document.createElement('span'));
    }
    layer.append(ticks);
    card.querySelector('.thumb').append(layer);
    return layer;
  }

  function showFrame(layer, index) {
    const images = layer.querySelectorAll('img');
    const ticks = layer.querySelectorAll('.scrub-ticks span');
    images.forEach((image, i) => image.classList.toggle('on', i === index));
    ticks.forEach((tick, i) => tick.classList.toggle('on', i === index));
  }

  // A hover follows one card at a time: `hover.session` is that card's
  // { card, id, hasFrames, timer, controller, video, failed }, or null.
  function stop(hover) {
    const session = hover.session;
    if (!session) return;
    clearTimeout(session.timer);
    session.controller?.abort();
    release(session.video);
    session.card.classList.remove('scrubbing', 'playing');
    hover.session = null;
  }

  function hoverVideo(current) {
    const video = document.createElement('video');
    video.className = 'hover-video';
    video.muted = true;
    video.loop = true;
    video.playsInline = true;
    video.preload = 'auto';
    video.setAttribute('aria-hidden', 'true');
    video.addEventListener('playing', () => current.card.classList.add('playing'), { once: true });
    return video;
  }

  function play(hover, current) {
    const { options } = hover;
    const video = hoverVideo(current);
    const playingHere = () => hover.session === current && current.video === video;
    video.addEventListener('error', () => {
      if (!playingHere()) return;
      options.onError(current.card, 'The preview could not be played.');
      release(video);
      current.video = null;
      current.failed = true;
    });
    video.src = `/media/${current.id}/preview.mp4`;
    current.card.querySelector('.thumb').append(video);
    current.video = video;
    video.play().catch((error) => {
      if (!isAbort(error) && playingHere() && error.name !== 'NotSupportedError') {
        options.onError(current.card, `The preview could not be played: ${error.message}`);
      }
    });
  }

  // The pointer rests on the card: its preview is asked for, and played once
  // it is there.
  async function rest(hover, current) {
    if (hover.session !== current || current.video || current.controller || current.failed) return;
    if (reducedMotion.matches) return;
    current.controller = new AbortController();
    try {
      const outcome = await prepare(current.id, { ...hover.options, signal: current.controller.signal });
      if (hover.session !== current) return;
      // Busy with another clip: keep scrubbing; the next rest asks again.
      if (outcome === 'ready') play(hover, current);
    } catch (error) {
      if (isAbort(error) || hover.session !== current) return;
      current.failed = true;
      hover.options.onError(current.card, error.message);
    } finally {
      if (hover.session === current) current.controller = null;
    }
  }

  function enter(hover, card, event) {
    const info = hover.options.describe(card);
    if (!info) return;
    hover.session = { card, id: info.id, hasFrames: info.hasFrames, timer: null, controller: null, video: null, failed: false };
    hover.options.onClear?.(card);
    if (info.hasFrames) {
      card.classList.add('scrubbing');
      move(hover, event);
    }
  }

  // The frame under the pointer shows; the rest timer starts again.
  function move(hover, event) {
    const current = hover.session;
    if (!current || !current.hasFrames) return;
    const thumb = current.card.querySelector('.thumb');
    const box = thumb.getBoundingClientRect();
    if (box.width > 0) {
      const fraction = Math.min(Math.max((event.clientX - box.left) / box.width, 0), 0.9999);
      showFrame(scrubLayer(current.card, current.id), Math.floor(fraction * FRAMES));
    }
    clearTimeout(current.timer);
    if (!current.video && !current.controller) {
      current.timer = setTimeout(() => rest(hover, current), REST_MS);
    }
  }

  function listen(hover) {
    const { grid } = hover;
    const cardOf = (node) => {
      const card = node instanceof Element ? node.closest('.card') : null;
      return card && grid.contains(card) ? card : null;
    };
    grid.addEventListener('pointerover', (event) => {
      if (event.pointerType === 'touch') return;
      const card = cardOf(event.target);
      if (!card || (hover.session && hover.session.card === card)) return;
      stop(hover);
      enter(hover, card, event);
    });
    grid.addEventListener('pointerout', (event) => {
      if (!hover.session) return;
      const to = event.relatedTarget;
      if (to instanceof Node && hover.session.card.contains(to)) return;
      stop(hover);
    });
    grid.addEventListener('pointermove', (event) => {
      if (hover.session && hover.session.card.contains(event.target)) move(hover, event);
    });
    document.addEventListener('visibilitychange', () => {
      if (document.hidden) stop(hover);
    });
    reducedMotion.addEventListener('change', () => {
      const session = hover.session;
      if (reducedMotion.matches && session) {
        release(session.video);
        session.video = null;
        session.card.classList.remove('playing');
      }
    });
  }

  // options: post and getJson (the page's request helpers), describe(card)
  // giving { id, hasFrames } or null, onError(card, message), onClear(card).
  function attach(grid, options) {
    const hover = { grid, options, session: null };
    listen(hover);
    return { stop: () => stop(hover), current: () => hover.session?.id ?? null };
  }

  return { attach, prepare, release, frameUrl, reducedMotion: () => reducedMotion.matches };
})();
