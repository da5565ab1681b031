'use strict';

// Plays a clip's short preview while the pointer rests on its card. The
// service encodes previews on demand, so the page asks for one, polls its
// status, and only then swaps the still frame for a muted looping video.
const HoverPreview = (() => {
  const POLL_MS = 700;
  const DELAY_MS = 350;

  function attach(card, clipId, post) {
    let timer = null;
    let video = null;

    async function poll() {
      const answer = await fetch(`/api/preview/${clipId}`, { cache: 'no-store' });
      if (!answer.ok) return;
      const status = await answer.json();
      if (status.ready) return play();
      if (status.working) timer = setTimeout(poll, POLL_MS);
    }

    function play() {
      video = document.createElement('video');
      video.src = `/media/${clipId}/preview.mp4`;
      video.muted = true;
      video.loop = true;
      video.playsInline = true;
      video.className = 'preview';
      card.append(video);
      video.play().catch(() => {});
    }

    async function begin() {
      try {
        const answer = await post(`/api/clips/${clipId}/preview`);
        if (answer.ready) play();
        else timer = setTimeout(poll, POLL_MS);
      } catch (error) {
        // Busy with another clip or not sampled yet: the still frame stays.
      }
    }

    card.addEventListener('pointerenter', () => {
      timer = setTimeout(begin, DELAY_MS);
    });
    card.addEventListener('pointerleave', () => {
      clearTimeout(timer);
      if (video) video.remove();
      video = null;
    });
  }

  return { attach };
})();
