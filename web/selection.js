'use strict';

// Choosing clips in the grid and handing them to an editor as a file
// (GET /api/export). It knows the grid only as elements `.card[data-id]`
// inside it, in their order, and decorates each card it sees with a check,
// however and whenever the grid draws its cards.
//
// A selection is either the clips checked one by one (or in ranges), or
// every result of the current search and filters less the ones unchecked.
// It survives paging and scrolling, and is dropped when the query changes.
//
// SelectionHelpers needs no browser (Node loads it for tests/web);
// ClipSelection is the part of the page.
const SelectionHelpers = (() => {
  const FORMATS = ['csv', 'fcpxml', 'mlt', 'ale', 'edl'];
  // The service reads request lines of up to 64 KiB; ids picked one by one
  // beyond that must go as "every result" instead.
  const ADDRESS_LIMIT = 60000;

  function empty() {
    return { all: false, ids: new Set(), excluded: new Set(), anchor: null };
  }

  function isSelected(selection, id) {
    return selection.all ? !selection.excluded.has(id) : selection.ids.has(id);
  }

  function count(selection, total) {
    return selection.all ? Math.max(0, total - selection.excluded.size) : selection.ids.size;
  }

  function withMark(selection, id, on) {
    const next = { ...selection, ids: new Set(selection.ids), excluded: new Set(selection.excluded) };
    if (selection.all) {
      if (on) next.excluded.delete(id);
      else next.excluded.add(id);
    } else if (on) {
      next.ids.add(id);
    } else {
      next.ids.delete(id);
    }
    return next;
  }

  function toggled(selection, id) {
    return { ...withMark(selection, id, !isSelected(selection, id)), anchor: id };
  }

  // From the anchor (the last card toggled) to `id`, both included, all
  // checked; without an anchor in `order`, just `id`.
  function withRange(selection, order, id) {
    const from = order.indexOf(selection.anchor);
    const to = order.indexOf(id);
    if (from < 0 || to < 0) return toggled(selection, id);
    let next = selection;
    for (let i = Math.min(from, to); i <= Math.max(from, to); i += 1) next = withMark(next, order[i], true);
    return { ...next, anchor: id };
  }

  function everyResult() {
    return { ...empty(), all: true };
  }

  // The ids of a selection in the order the grid lists them, then any no
  // longer listed in the order they were checked.
  function orderedIds(selection, order) {
    const listed = order.filter((id) => selection.ids.has(id));
    const known = new Set(listed);
    return [...listed, ...[...selection.ids].filter((id) => !known.has(id))];
  }

  // The export's address: the ids, or the query and filters (the words
  // trimmed, as the list asks for them) with the unchecked ones excluded.
  function exportAddress(format, selection, query, order) {
    const params = new URLSearchParams({ format });
    if (selection.all) {
      if (query.q.trim()) params.set('q', query.q.trim());
      if (query.location) params.set('location', query.location);
      if (query.kind) params.set('kind', query.kind);
      if (query.status) params.set('status', query.status);
      if (query.favourite) params.set('favourite', '1');
      if (selection.excluded.size) params.set('exclude', [...selection.excluded].join(','));
    } else {
      params.set('ids', orderedIds(selection, order).join(','));
    }
    // Commas need no escape in a query; left plain, twice as many ids fit.
    return `/api/export?${params.toString().replace(/%2C/g, ',')}`;
  }

  // The file name of a Content-Disposition answer: the UTF-8 form when
  // there is one, else the plain one; '' when there is neither.
  function fileNameOf(disposition) {
    if (!disposition) return '';
    const extended = /filename\*=UTF-8''([^;]+)/i.exec(disposition);
    if (extended) {
      try {
        return decodeURIComponent(extended[1].trim());
      } catch {
        // fall back to the plain name
      }
    }
    const plain = /filename="([^"]*)"/i.exec(disposition);
    return plain ? plain[1] : '';
  }

  function countText(selected, total) {
    const clips = (n) => `${n.toLocaleString('en')} ${n === 1 ? 'clip' : 'clips'}`;
    return total > 0 ? `${clips(selected)} of ${total.toLocaleString('en')} selected` : `${clips(selected)} selected`;
  }

  function selectAllText(total) {
    return total === 1 ? 'Select the 1 result' : `Select all ${total.toLocaleString('en')} results`;
  }

  return {
    FORMATS, ADDRESS_LIMIT,
    empty, isSelected, count, toggled, withRange, everyResult, orderedIds, exportAddress, fileNameOf, countText,
    selectAllText,
  };
})();

const ClipSelection = (() => {
  const S = SelectionHelpers;
  const $ = (id) => document.getElementById(id);

  function checkFor(card) {
    let check = card.querySelector(':scope .card-check');
    if (check) return check;
    check = document.createElement('button');
    check.type = 'button';
    check.className = 'card-check';
    check.tabIndex = -1;
    check.setAttribute('role', 'checkbox');
    check.setAttribute('aria-checked', 'false');
    check.title = 'Select (x); Shift selects a range';
    (card.querySelector(':scope .thumb') || card).append(check);
    return check;
  }

  // The export as a file: { blob, name }, or an Error with the service's
  // sentence.
  async function exportFile(address) {
    let answer;
    try {
      answer = await fetch(address, { cache: 'no-store' });
    } catch {
      throw new Error('Kestrin is not answering. Check that it is still running, then try again.');
    }
    if (!answer.ok) {
      let message = `Kestrin answered ${answer.status}.`;
      try {
        const body = await answer.json();
        if (typeof body?.error === 'string' && body.error) message = body.error;
      } catch {
        // the status says enough
      }
      throw new Error(message);
    }
    return { blob: await answer.blob(), name: S.fileNameOf(answer.headers.get('Content-Disposition')) };
  }

  // `store` holds `query` (the search words and filters), `listed`
  // ({ total } of the list shown) and `similar` (set while the grid lists the
  // footage most like a clip, which no filter of the export describes).
  function attach({ grid, store }) {
    let selection = S.empty();
    let total = 0;

    const order = () => [...grid.querySelectorAll('.card[data-id]')].map((card) => card.dataset.id);

    function showCard(card) {
      const id = card.dataset.id;
      const on = S.isSelected(selection, id);
      const check = checkFor(card);
      check.setAttribute('aria-checked', String(on));
      const title = card.querySelector('.card-title')?.textContent || 'clip';
      check.setAttribute('aria-label', `Select ${title}`);
      card.classList.toggle('is-selected', on);
    }

    function showBar() {
      const selected = S.count(selection, total);
      $('selection-bar').hidden = selected === 0;
      $('selection-count').textContent = S.countText(selected, total);
      grid.classList.toggle('is-selecting', selected > 0);
      const selectAll = $('select-all');
      selectAll.hidden = total === 0 || Boolean(store.get().similar) || (selection.all && selection.excluded.size === 0);
      selectAll.textContent = S.selectAllText(total);
    }

    function show() {
      for (const card of grid.querySelectorAll('.card[data-id]')) showCard(card);
      showBar();
    }

    function change(next) {
      selection = next;
      $('selection-error').textContent = '';
      show();
    }

    // Cards drawn or redrawn by the grid get their check before they are painted.
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (!(node instanceof Element)) continue;
          const card = node.closest('.card[data-id]') || null;
          if (card && grid.contains(card)) showCard(card);
          else for (const inner of node.querySelectorAll?.('.card[data-id]') || []) showCard(inner);
        }
      }
    }).observe(grid, { childList: true, subtree: true });

    // Before the grid's own handlers: a click on a check, or with Shift,
    // selects instead of opening the clip.
    grid.addEventListener('click', (event) => {
      const card = event.target.closest?.('.card[data-id]');
      if (!card) return;
      const onCheck = event.target.closest('.card-check');
      if (!onCheck && !event.shiftKey) return;
      event.preventDefault();
      event.stopPropagation();
      change(event.shiftKey ? S.withRange(selection, order(), card.dataset.id) : S.toggled(selection, card.dataset.id));
    }, true);

    // Shift with a click extends the selection rather than selecting text.
    grid.addEventListener('mousedown', (event) => {
      if (event.shiftKey && event.target.closest?.('.card[data-id]')) event.preventDefault();
    }, true);

    // x checks the card that has the focus; Shift+X checks the range to it.
    grid.addEventListener('keydown', (event) => {
      const card = event.target.closest?.('.card[data-id]');
      if (!card || event.altKey || event.ctrlKey || event.metaKey || event.key.toLowerCase() !== 'x') return;
      event.preventDefault();
      event.stopPropagation();
      change(event.shiftKey ? S.withRange(selection, order(), card.dataset.id) : S.toggled(selection, card.dataset.id));
    }, true);

    $('select-all').addEventListener('click', () => change(S.everyResult()));
    $('selection-clear').addEventListener('click', () => change(S.empty()));

    async function exportSelection() {
      const format = $('export-format').value;
      const address = S.exportAddress(format, selection, store.get().query, order());
      if (address.length > S.ADDRESS_LIMIT) {
        $('selection-error').textContent = 'Too many clips are picked one by one to send at once. '
          + 'Use “Select all” and uncheck the ones to leave out, or pick fewer.';
        return;
      }
      const button = $('selection-export');
      button.disabled = true;
      $('selection-error').textContent = '';
      $('selection-status').textContent = 'Exporting…';
      try {
        const { blob, name } = await exportFile(address);
        const link = document.createElement('a');
        link.href = URL.createObjectURL(blob);
        link.download = name || `kestrin-export.${format}`;
        link.hidden = true;
        document.body.append(link);
        link.click();
        link.remove();
        // The download has its own copy once it has started.
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
        $('selection-status').textContent = `Saved ${link.download}`;
      } catch (error) {
        $('selection-status').textContent = '';
        $('selection-error').textContent = error.message;
      } finally {
        button.disabled = false;
      }
    }
    $('selection-export').addEventListener('click', exportSelection);

    store.subscribe(['query', 'similar'], () => {
      $('selection-status').textContent = '';
      change(S.empty());
    });
    store.subscribe(['listed'], ({ listed }) => {
      total = Number(listed?.total) || 0;
      showBar();
    });
    show();
  }

  return { attach };
})();

if (typeof module === 'object' && module.exports) module.exports = SelectionHelpers;
