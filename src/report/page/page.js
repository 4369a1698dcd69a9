// Volumar's page: the folder tree as rows drawn only where they show, and a treemap of the
// folder in focus. Names are data: they reach the screen through textContent and the canvas,
// never as markup.
(function () {
  'use strict';

  const byId = (id) => document.getElementById(id);
  const OVERSCAN = 8;
  // Browsers cap an element's height near 2^25 pixels: taller lists scroll by proportion.
  const MAX_SCROLL_HEIGHT = 8000000;
  const SEARCH_OPEN_LIMIT = 10000;
  const TWO53 = 9007199254740992n;

  // ---------------------------------------------------------------- the data
  // The folders of every tree on the page, one after the other in report order, in arrays
  // indexed by folder. A tree's root has no parent.
  const model = {
    count: 0, parent: null, name: [], total: null, own: null, files: null, waste: null,
    change: null, filesChange: null, state: null, marked: null,
    // Byte counts too large for a double, as the digits the program wrote, by column.
    exact: {},
    kidStart: null, kids: null, folded: null, subWaste: null, subFiles: null,
    trees: [], roots: [], treeStart: [],
  };

  // A column that a tree lacks (a folder measured for the first time in a comparison of
  // several) is 0 there.
  function numberColumn(trees, key) {
    if (!trees.some((t) => Array.isArray(t[key]))) return null;
    const out = new Float64Array(model.count);
    trees.forEach((t, k) => {
      const values = t[key], base = model.treeStart[k];
      if (!Array.isArray(values)) return;
      if (values.length !== t.depth.length) throw new Error('damaged data');
      out.set(values, base);
      for (let i = 0; i < values.length; i++) {
        if (typeof values[i] !== 'string') continue;
        (model.exact[key] || (model.exact[key] = new Map())).set(base + i, values[i]);
      }
    });
    return out;
  }

  function load() {
    const facts = JSON.parse(byId('vm-facts').textContent);
    const trees = Array.from(document.querySelectorAll('script.vm-tree'),
      (el) => JSON.parse(el.textContent));
    model.facts = facts;
    model.trees = trees;
    if (!trees.length) return;  // no folder could be measured: the page says so
    let n = 0;
    for (const t of trees) {
      if (!Array.isArray(t.depth) || t.name.length !== t.depth.length) throw new Error('damaged data');
      model.treeStart.push(n);
      n += t.depth.length;
    }
    model.count = n;
    model.parent = new Int32Array(n);
    model.name = trees.length === 1 ? trees[0].name : [].concat(...trees.map((t) => t.name));
    model.marked = new Uint8Array(n);
    // The nearest earlier folder at each depth: the parent of the next folder a level down.
    const last = new Int32Array(n + 1);
    trees.forEach((t, k) => {
      const depth = t.depth, base = model.treeStart[k];
      let top = -1;
      for (let i = 0; i < depth.length; i++) {
        const d = depth[i];
        if (!(d <= top + 1) || (i === 0) !== (d === 0)) throw new Error('damaged data');
        model.parent[base + i] = d === 0 ? -1 : last[d - 1];
        last[d] = base + i;
        top = d;
      }
      model.roots.push(base);
      for (const m of t.marked || []) model.marked[base + m] = 1;
    });
    for (const key of ['total', 'own', 'files', 'waste', 'change', 'filesChange']) {
      model[key] = numberColumn(trees, key);
    }
    if (!model.total || !model.own) throw new Error('damaged data');
    model.state = trees.some((t) => Array.isArray(t.state))
      ? Int8Array.from(trees.flatMap((t) => t.state || t.depth.map(() => 0))) : null;
    derive();
  }

  // Children lists (in the order the program wrote them), subtree sums and the bytes folded
  // into each folder from subfolders it does not list.
  function derive() {
    const n = model.count, parent = model.parent;
    const kidStart = new Int32Array(n + 1);
    for (let i = 0; i < n; i++) if (parent[i] >= 0) kidStart[parent[i] + 1]++;
    for (let i = 0; i < n; i++) kidStart[i + 1] += kidStart[i];
    const fill = kidStart.slice(0, n);
    const kids = new Int32Array(Math.max(kidStart[n], 1));
    for (let i = 0; i < n; i++) if (parent[i] >= 0) kids[fill[parent[i]]++] = i;
    model.kidStart = kidStart;
    model.kids = kids;

    const kidTotal = new Float64Array(n);
    model.subWaste = model.waste ? Float64Array.from(model.waste) : null;
    model.subFiles = model.files ? Float64Array.from(model.files) : null;
    for (let i = n - 1; i >= 0; i--) {
      const p = parent[i];
      if (p < 0) continue;
      kidTotal[p] += model.total[i];
      if (model.subWaste) model.subWaste[p] += model.subWaste[i];
      if (model.subFiles) model.subFiles[p] += model.subFiles[i];
    }
    model.folded = new Float64Array(n);
    for (let i = 0; i < n; i++) {
      model.folded[i] = Math.max(0, model.total[i] - model.own[i] - kidTotal[i]);
    }
  }

  const kidCount = (i) => model.kidStart[i + 1] - model.kidStart[i];

  function exactValue(key, i) {
    const big = model.exact[key] && model.exact[key].get(i);
    return big !== undefined ? BigInt(big) : BigInt(model[key][i]);
  }

  function treeOf(i) {
    let t = 0;
    while (t + 1 < model.treeStart.length && model.treeStart[t + 1] <= i) t++;
    return model.trees[t];
  }

  function ancestors(i) {
    const chain = [];
    for (let p = i; p >= 0; p = model.parent[p]) chain.push(p);
    return chain.reverse();
  }

  // The full path, as the comma report writes it: the root's with its separator.
  function pathOf(i) {
    const chain = ancestors(i);
    const tree = treeOf(i);
    if (chain.length === 1) return tree.path;
    return tree.path + chain.slice(1).map((k) => model.name[k]).join(tree.sep);
  }

  // ---------------------------------------------------------------- number texts
  // The same texts as the program's text report.
  let thousands = ',';

  function group(digits) {
    let out = '';
    let lead = digits.length % 3 || 3;
    out = digits.slice(0, lead);
    for (let k = lead; k < digits.length; k += 3) out += thousands + digits.slice(k, k + 3);
    return out;
  }

  // bytes / 2^shift, rounded half up to 0 or 1 decimal places.
  function unitText(bytes, shift, decimals) {
    const scaled = bytes * (decimals ? 10n : 1n);
    const half = 1n << (shift - 1n);
    const rounded = (scaled >> shift) + ((scaled & ((half << 1n) - 1n)) >= half ? 1n : 0n);
    if (!decimals) return group(String(rounded));
    return group(String(rounded / 10n)) + '.' + String(rounded % 10n);
  }

  function formatSize(value) {
    let b = BigInt(value);
    if (b < 0n) b = 0n;
    if (b < 1024n) return group(String(b)) + ' bytes';
    if (b < 1048576n) return unitText(b, 10n, 0) + ' KB';
    if (b < 1073741824n) return unitText(b, 20n, 1) + ' MB';
    if (b < TWO53) return unitText(b, 30n, 1) + ' GB';
    const text = (Number(b) / 1073741824).toFixed(1);
    return group(text.slice(0, -2)) + text.slice(-2) + ' GB';
  }

  function formatCount(value) {
    const b = BigInt(value);
    return (b < 0n ? '-' : '') + group(String(b < 0n ? -b : b));
  }

  function formatBytes(value) {
    return formatCount(value) + ' bytes';
  }

  // part of total as a whole percentage, halves to the even neighbour.
  function formatPercent(part, total) {
    part = Number(part);
    total = Number(total);
    if (total === 0) return '0%';
    const x = part * 100 / total;
    let whole = Math.round(x);
    if (whole - x === 0.5 && whole % 2 !== 0) whole -= 1;
    if (whole >= 100) return '100%';
    if (whole <= -100) return '-99%';
    return whole + '%';
  }

  function formatChange(value) {
    const b = BigInt(value);
    if (b === 0n) return '0';
    const size = showBytes ? formatBytes(b < 0n ? -b : b) : formatSize(b < 0n ? -b : b);
    return (b < 0n ? '\u2212' : '+') + size;
  }

  // ---------------------------------------------------------------- figures of a folder
  let showBytes = false;

  function sizeText(key, i) {
    const v = exactValue(key, i);
    return showBytes ? formatCount(v) : formatSize(v);
  }

  const wasteBase = (i) => model.own[i] + model.folded[i];

  function wasteText(i) {
    if (treeOf(i).wasteAsPercent) return formatPercent(model.waste[i], wasteBase(i));
    return sizeText('waste', i);
  }

  // The columns of the tree, each with its heading, its text and its sort key.
  function columns() {
    const list = [
      { key: 'name', label: 'Folder', text: null },
      { key: 'total', label: 'Total', text: (i) => sizeText('total', i), num: (i) => model.total[i] },
      { key: 'own', label: 'Own', text: (i) => sizeText('own', i), num: (i) => model.own[i],
        title: 'Without subfolders' },
    ];
    if (model.files) list.push({ key: 'files', label: 'Files', text: (i) => formatCount(exactValue('files', i)), num: (i) => model.files[i] });
    // Sorted as it shows: by share when the column gives shares.
    if (model.waste) list.push({ key: 'waste', label: 'Waste', text: wasteText, num: (i) => (treeOf(i).wasteAsPercent ? (wasteBase(i) > 0 ? model.waste[i] / wasteBase(i) : 0) : model.waste[i]) });
    if (model.change) {
      list.push({ key: 'change', label: 'Change', text: (i) => formatChange(exactValue('change', i)),
        num: (i) => model.change[i],
        cls: (i) => (model.change[i] > 0 ? 'grow' : model.change[i] < 0 ? 'shrink' : '') });
    }
    return list;
  }

  // ---------------------------------------------------------------- tree state
  const view = {
    cols: [], sortKey: null, sortDesc: false,
    expanded: null, visible: new Int32Array(0), rowOf: null,
    selected: 0, sortedKids: new Map(), programOrder: false,
    matches: [], matchAt: -1, hit: null,
  };

  const SORT_WORDS = {
    name: 'name', local: 'own', total: 'total', waste: 'waste', files: 'files', change: 'change',
  };

  function upperName(i) {
    return model.name[i].toUpperCase();
  }

  // The subfolders of i in the order the headings ask for; the program's order stays the
  // order of ties.
  function orderedKids(i) {
    const plain = model.kids.subarray(model.kidStart[i], model.kidStart[i + 1]);
    if (!view.sortKey || view.programOrder || plain.length < 2) return plain;
    let sorted = view.sortedKids.get(i);
    if (sorted) return sorted;
    const list = Array.from(plain);
    const dir = view.sortDesc ? -1 : 1;
    if (view.sortKey === 'name') {
      const keys = new Map(list.map((k) => [k, upperName(k)]));
      list.sort((a, b) => {
        const x = keys.get(a), y = keys.get(b);
        return x < y ? -dir : x > y ? dir : 0;
      });
    } else {
      const col = view.cols.find((c) => c.key === view.sortKey);
      list.sort((a, b) => (col.num(a) - col.num(b)) * dir);
    }
    sorted = Int32Array.from(list);
    view.sortedKids.set(i, sorted);
    return sorted;
  }

  // The rows shown: every root and, below each open folder, its subfolders.
  function rebuildVisible() {
    const out = [];
    const stack = [];
    for (let r = model.roots.length - 1; r >= 0; r--) stack.push(model.roots[r]);
    while (stack.length) {
      const i = stack.pop();
      out.push(i);
      if (view.expanded[i]) {
        const kids = orderedKids(i);
        for (let k = kids.length - 1; k >= 0; k--) stack.push(kids[k]);
      }
    }
    view.visible = Int32Array.from(out);
    view.rowOf.fill(-1);
    for (let r = 0; r < out.length; r++) view.rowOf[out[r]] = r;
  }

  function openPathTo(i) {
    for (let p = model.parent[i]; p >= 0; p = model.parent[p]) view.expanded[p] = 1;
  }

  // ---------------------------------------------------------------- the rows
  const rowsEl = byId('rows'), spacer = byId('spacer'), thead = byId('thead');
  let rowHeight = 22;
  const pool = [];
  let drawQueued = false;

  function buildHeadings() {
    thead.textContent = '';
    const widths = view.cols.map((c) => (c.key === 'name' ? 'minmax(12em, 1fr)' : c.key === 'files' ? '6.5em' : c.key === 'waste' ? '6.5em' : '7.5em'));
    document.documentElement.style.setProperty('--cols', widths.join(' '));
    for (const c of view.cols) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = c.key === 'name' ? 'name' : '';
      b.textContent = c.label;
      b.dataset.key = c.key;
      if (c.title) b.title = c.title;
      b.setAttribute('role', 'columnheader');
      b.addEventListener('click', () => sortBy(c.key));
      thead.appendChild(b);
    }
    markSortHeading();
  }

  function markSortHeading() {
    for (const b of thead.children) {
      if (b.dataset.key === view.sortKey) b.setAttribute('aria-sort', view.sortDesc ? 'descending' : 'ascending');
      else b.removeAttribute('aria-sort');
    }
  }

  // A heading click sorts by its column, figures largest first; a second click turns it.
  function sortBy(key) {
    view.programOrder = false;
    if (view.sortKey === key) view.sortDesc = !view.sortDesc;
    else {
      view.sortKey = key;
      view.sortDesc = key !== 'name';
    }
    view.sortedKids.clear();
    markSortHeading();
    rebuildVisible();
    scrollToRow(view.rowOf[view.selected]);
    queueDraw();
  }

  function makeRow() {
    const row = document.createElement('div');
    row.className = 'row';
    row.setAttribute('role', 'row');
    for (const c of view.cols) {
      const cell = document.createElement('span');
      cell.className = 'c ' + (c.key === 'name' ? 'name' : c.key);
      cell.setAttribute('role', 'gridcell');
      if (c.key === 'name') {
        const twisty = document.createElement('span');
        twisty.className = 'tw';
        const nm = document.createElement('span');
        nm.className = 'nm';
        const mk = document.createElement('span');
        mk.className = 'mk';
        cell.append(twisty, nm, mk);
      }
      row.appendChild(cell);
    }
    spacer.appendChild(row);
    return row;
  }

  // Where the list stands: the first row shown and how far up it starts.
  function scrollGeometry() {
    const full = view.visible.length * rowHeight;
    const shown = Math.min(full, MAX_SCROLL_HEIGHT);
    const viewport = rowsEl.clientHeight;
    const ratio = shown > viewport ? Math.max(1, (full - viewport) / (shown - viewport)) : 1;
    return { full, shown, ratio, viewport };
  }

  function scrollToRow(r) {
    if (r < 0) return;
    const g = scrollGeometry();
    const top = rowsEl.scrollTop * g.ratio;
    const y = r * rowHeight;
    if (y < top) rowsEl.scrollTop = y / g.ratio;
    else if (y + rowHeight > top + g.viewport) rowsEl.scrollTop = (y + rowHeight - g.viewport) / g.ratio;
  }

  function queueDraw() {
    if (drawQueued) return;
    drawQueued = true;
    requestAnimationFrame(() => {
      drawQueued = false;
      drawRows();
    });
  }

  function fillRow(row, i) {
    const cells = row.children;
    const depth = ancestors(i).length - 1;
    const open = view.expanded[i] === 1;
    const hasKids = kidCount(i) > 0;
    row.dataset.i = i;
    row.setAttribute('aria-level', depth + 1);
    if (hasKids) row.setAttribute('aria-expanded', open ? 'true' : 'false');
    else row.removeAttribute('aria-expanded');
    row.setAttribute('aria-selected', i === view.selected ? 'true' : 'false');
    let cls = 'row';
    if (i === view.selected) cls += ' sel';
    if (view.hit && view.hit[i]) cls += ' hit';
    if (model.state && model.state[i] === 1) cls += ' new';
    if (model.state && model.state[i] === 2) cls += ' gone';
    row.className = cls;
    for (let k = 0; k < view.cols.length; k++) {
      const c = view.cols[k];
      const cell = cells[k];
      if (c.key === 'name') {
        cell.style.paddingLeft = (4 + depth * 16) + 'px';
        cell.children[0].textContent = hasKids ? (open ? '\u25BE' : '\u25B8') : '';
        cell.children[1].textContent = model.name[i];
        cell.children[2].textContent = model.marked[i] ? ' ...' : '';
        cell.title = pathOf(i);
      } else {
        cell.textContent = c.text(i);
        cell.className = 'c ' + c.key + (c.cls ? ' ' + c.cls(i) : '');
      }
    }
  }

  function drawRows() {
    const g = scrollGeometry();
    spacer.style.height = g.shown + 'px';
    const top = rowsEl.scrollTop * g.ratio;
    const first = Math.max(0, Math.floor(top / rowHeight) - OVERSCAN);
    const last = Math.min(view.visible.length, Math.ceil((top + g.viewport) / rowHeight) + OVERSCAN);
    const offset = rowsEl.scrollTop - top;
    let used = 0;
    for (let r = first; r < last; r++, used++) {
      const row = pool[used] || (pool[used] = makeRow());
      row.hidden = false;
      row.style.transform = 'translateY(' + (r * rowHeight + offset) + 'px)';
      fillRow(row, view.visible[r]);
    }
    for (let k = used; k < pool.length; k++) pool[k].hidden = true;
  }

  function toggle(i, open) {
    if (kidCount(i) === 0) return;
    view.expanded[i] = open === undefined ? 1 - view.expanded[i] : open ? 1 : 0;
    rebuildVisible();
    queueDraw();
  }

  // Selecting a folder opens the path to it, shows its row and focuses the treemap on it.
  function select(i) {
    view.selected = i;
    if (view.rowOf[i] < 0) {
      openPathTo(i);
      rebuildVisible();
    }
    scrollToRow(view.rowOf[i]);
    queueDraw();
    const f = mapFolderFor(i);
    if (f !== map.folder) setMapFolder(f);
    else drawMap();
  }

  function onRowsClick(ev) {
    const row = ev.target.closest('.row');
    if (!row) return;
    const i = Number(row.dataset.i);
    if (ev.target.classList.contains('tw')) toggle(i);
    select(i);
    rowsEl.focus({ preventScroll: true });
  }

  function onRowsKey(ev) {
    const r = view.rowOf[view.selected];
    const page = Math.max(1, Math.floor(rowsEl.clientHeight / rowHeight) - 1);
    const at = (k) => view.visible[Math.max(0, Math.min(view.visible.length - 1, k))];
    const i = view.selected;
    switch (ev.key) {
      case 'ArrowDown': select(at(r + 1)); break;
      case 'ArrowUp': select(at(r - 1)); break;
      case 'PageDown': select(at(r + page)); break;
      case 'PageUp': select(at(r - page)); break;
      case 'Home': select(at(0)); break;
      case 'End': select(at(view.visible.length - 1)); break;
      case 'ArrowRight':
        if (kidCount(i) > 0 && !view.expanded[i]) toggle(i, true);
        else if (kidCount(i) > 0) select(orderedKids(i)[0]);
        break;
      case 'ArrowLeft':
        if (kidCount(i) > 0 && view.expanded[i]) toggle(i, false);
        else if (model.parent[i] >= 0) select(model.parent[i]);
        break;
      case 'Enter':
      case ' ':
        toggle(i);
        break;
      default:
        return;
    }
    ev.preventDefault();
  }

  // ---------------------------------------------------------------- the treemap
  const mapEl = byId('map'), canvas = byId('canvas'), tip = byId('tip'), crumbs = byId('crumbs');
  const map = { folder: 0, rects: [], width: 0, height: 0 };

  // The folder the treemap shows for a selected one: the folder itself when it holds
  // subfolders, else its parent, where it is one of the rectangles.
  function mapFolderFor(i) {
    if (kidCount(i) > 0 || model.parent[i] < 0) return i;
    return model.parent[i];
  }

  // What the folder is made of: a rectangle per subfolder that holds bytes, one for its own
  // files and one for the subfolders folded into it.
  function mapItems(f) {
    const items = [];
    for (let k = model.kidStart[f]; k < model.kidStart[f + 1]; k++) {
      const i = model.kids[k];
      if (model.total[i] > 0) items.push({ kind: 'folder', i, value: model.total[i] });
    }
    if (model.own[f] > 0) items.push({ kind: 'own', i: f, value: model.own[f] });
    if (model.folded[f] > 0) items.push({ kind: 'folded', i: f, value: model.folded[f] });
    items.sort((a, b) => b.value - a.value);
    return items;
  }

  // The worst aspect ratio of a row of areas laid along a side of the given length.
  function worst(sum, min, max, side) {
    const s2 = side * side, sum2 = sum * sum;
    return Math.max(s2 * max / sum2, sum2 / (s2 * min));
  }

  // Squarified layout: rows of rectangles along the shorter side, each row kept while adding
  // the next item does not worsen its aspect ratios. Areas are exact to the value.
  function squarify(items, x, y, w, h) {
    const total = items.reduce((s, it) => s + it.value, 0);
    if (!(total > 0) || w <= 0 || h <= 0) return [];
    const scale = (w * h) / total;
    const out = [];
    let k = 0;
    while (k < items.length) {
      const side = Math.min(w, h);
      let sum = items[k].value * scale, min = sum, max = sum, end = k + 1;
      while (end < items.length) {
        const a = items[end].value * scale;
        const nsum = sum + a;
        if (worst(nsum, Math.min(min, a), Math.max(max, a), side) > worst(sum, min, max, side)) break;
        sum = nsum; min = Math.min(min, a); max = Math.max(max, a); end++;
      }
      // The last row takes what is left, so rounding never leaves a sliver uncovered.
      const rest = end === items.length;
      if (w >= h) {
        const rw = rest ? w : sum / h;
        let yy = y;
        for (let j = k; j < end; j++) {
          const rh = rest && j === end - 1 ? y + h - yy : (items[j].value * scale) / rw;
          out.push(Object.assign({ x, y: yy, w: rw, h: rh }, items[j]));
          yy += rh;
        }
        x += rw; w -= rw;
      } else {
        const rh = rest ? h : sum / w;
        let xx = x;
        for (let j = k; j < end; j++) {
          const rw = rest && j === end - 1 ? x + w - xx : (items[j].value * scale) / rh;
          out.push(Object.assign({ x: xx, y, w: rw, h: rh }, items[j]));
          xx += rw;
        }
        y += rh; h -= rh;
      }
      k = end;
    }
    return out;
  }

  function setMapFolder(f) {
    map.folder = f;
    layoutMap();
    drawCrumbs();
    drawMap();
  }

  function layoutMap() {
    map.width = mapEl.clientWidth;
    map.height = mapEl.clientHeight;
    map.rects = squarify(mapItems(map.folder), 0, 0, map.width, map.height);
    // Drawn on whole pixels: each edge rounded, so neighbours share it and no gap shows.
    for (const r of map.rects) {
      r.dx = Math.round(r.x); r.dy = Math.round(r.y);
      r.dw = Math.round(r.x + r.w) - r.dx; r.dh = Math.round(r.y + r.h) - r.dy;
    }
  }

  // Waste share: blue when none, through yellow, to red at a quarter of the bytes and more.
  function wasteColour(share) {
    const t = Math.sqrt(Math.min(1, Math.max(0, share) / 0.25));
    return 'hsl(' + Math.round(205 - 200 * t) + ',58%,' + Math.round(62 - 8 * t) + '%)';
  }

  // Growth red, shrinkage green, by the change's share of the bytes now.
  function changeColour(change, total, state) {
    if (state === 1) return 'hsl(2,70%,50%)';
    const share = total > 0 ? change / total : change > 0 ? 1 : -1;
    const t = Math.sqrt(Math.min(1, Math.abs(share)));
    if (change === 0) return 'hsl(210,8%,70%)';
    return change > 0 ? 'hsl(2,' + Math.round(25 + 50 * t) + '%,' + Math.round(72 - 20 * t) + '%)'
      : 'hsl(140,' + Math.round(25 + 40 * t) + '%,' + Math.round(70 - 22 * t) + '%)';
  }

  function rectColour(r) {
    const i = r.i;
    if (model.change) {
      if (r.kind !== 'folder') return changeColour(0, 1, 0);
      return changeColour(model.change[i], model.total[i], model.state ? model.state[i] : 0);
    }
    if (!model.waste) return 'hsl(' + ((r.kind === 'folder' ? i * 47 : 200) % 360) + ',35%,66%)';
    if (r.kind === 'folder') return wasteColour(model.subWaste[i] / model.total[i]);
    return wasteColour(wasteBase(i) > 0 ? model.waste[i] / wasteBase(i) : 0);
  }

  function rectLabel(r) {
    if (r.kind === 'own') return 'files of ' + model.name[r.i];
    if (r.kind === 'folded') return 'subfolders folded in';
    return model.name[r.i];
  }

  function fitText(ctx, text, width) {
    if (ctx.measureText(text).width <= width) return text;
    let lo = 0, hi = text.length;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (ctx.measureText(text.slice(0, mid) + '\u2026').width <= width) lo = mid; else hi = mid - 1;
    }
    return lo > 0 ? text.slice(0, lo) + '\u2026' : '';
  }

  function drawMap() {
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(map.width * ratio));
    canvas.height = Math.max(1, Math.round(map.height * ratio));
    const ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const style = getComputedStyle(document.documentElement);
    ctx.fillStyle = style.getPropertyValue('--bg');
    ctx.fillRect(0, 0, map.width, map.height);
    canvas.setAttribute('aria-label', 'Treemap of ' + pathOf(map.folder));
    if (!map.rects.length) {
      ctx.fillStyle = style.getPropertyValue('--fg');
      ctx.font = '13px system-ui, sans-serif';
      ctx.fillText('This folder occupies nothing.', 12, 24);
      return;
    }
    ctx.font = '12px system-ui, "DejaVu Sans", sans-serif';
    ctx.textBaseline = 'top';
    for (const r of map.rects) {
      if (r.dw <= 0 || r.dh <= 0) continue;
      ctx.fillStyle = rectColour(r);
      ctx.fillRect(r.dx, r.dy, r.dw, r.dh);
      if (r.kind !== 'folder') {
        // Files and folded bytes are hatched, so they are not taken for a subfolder.
        ctx.save();
        ctx.beginPath();
        ctx.rect(r.dx, r.dy, r.dw, r.dh);
        ctx.clip();
        ctx.strokeStyle = 'rgba(255,255,255,0.35)';
        ctx.lineWidth = 1;
        for (let s = -r.dh; s < r.dw; s += 8) {
          ctx.moveTo(r.dx + s, r.dy + r.dh);
          ctx.lineTo(r.dx + s + r.dh, r.dy);
        }
        ctx.stroke();
        ctx.restore();
      }
      ctx.strokeStyle = 'rgba(0,0,0,0.35)';
      ctx.lineWidth = 1;
      ctx.strokeRect(r.dx + 0.5, r.dy + 0.5, r.dw - 1, r.dh - 1);
      if (r.dw > 36 && r.dh > 16) {
        ctx.fillStyle = '#111';
        const label = fitText(ctx, rectLabel(r), r.dw - 8);
        ctx.fillText(label, r.dx + 4, r.dy + 3);
        if (r.dh > 32) {
          ctx.fillStyle = '#333';
          ctx.fillText(fitText(ctx, showBytes ? formatCount(r.value) : formatSize(r.value), r.dw - 8), r.dx + 4, r.dy + 18);
        }
      }
    }
    const sel = map.rects.find((r) => r.kind === 'folder' && r.i === view.selected);
    if (sel) {
      ctx.strokeStyle = style.getPropertyValue('--focus');
      ctx.lineWidth = 3;
      ctx.strokeRect(sel.dx + 1.5, sel.dy + 1.5, sel.dw - 3, sel.dh - 3);
    }
  }

  function drawCrumbs() {
    crumbs.textContent = '';
    const chain = ancestors(map.folder);
    for (const i of chain) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = model.name[i];
      b.title = pathOf(i);
      if (i === map.folder) b.setAttribute('aria-current', 'location');
      b.addEventListener('click', () => select(i));
      crumbs.appendChild(b);
    }
  }

  function rectAt(ev) {
    const box = canvas.getBoundingClientRect();
    const x = ev.clientX - box.left, y = ev.clientY - box.top;
    return map.rects.find((r) => x >= r.dx && x < r.dx + r.dw && y >= r.dy && y < r.dy + r.dh);
  }

  function tipLine(table, label, text) {
    const tr = table.insertRow();
    tr.insertCell().textContent = label;
    tr.insertCell().textContent = text;
  }

  function sizeWithBytes(key, i) {
    const v = exactValue(key, i);
    return formatSize(v) + ' (' + formatBytes(v) + ')';
  }

  // The figures of a rectangle: a subfolder's row, or the part of the folder it stands for.
  function showTip(r, ev) {
    tip.textContent = '';
    const title = document.createElement('b');
    title.textContent = rectLabel(r);
    const path = document.createElement('div');
    path.className = 'path';
    path.textContent = pathOf(r.i);
    const table = document.createElement('table');
    const i = r.i;
    if (r.kind === 'folder') {
      tipLine(table, 'Total', sizeWithBytes('total', i));
      tipLine(table, 'Own', sizeWithBytes('own', i));
      if (model.files) tipLine(table, 'Files', formatCount(exactValue('files', i)) + (kidCount(i) ? ' (' + formatCount(model.subFiles[i]) + ' with subfolders)' : ''));
      if (model.waste) tipLine(table, 'Waste', sizeWithBytes('waste', i) + ', ' + formatPercent(model.waste[i], wasteBase(i)));
      if (model.change) tipLine(table, 'Change', formatChange(exactValue('change', i)));
    } else {
      tipLine(table, r.kind === 'own' ? 'Own files' : 'Folded in', formatSize(r.value) + ' (' + formatBytes(r.value) + ')');
      tipLine(table, 'Share', formatPercent(r.value, model.total[map.folder]) + ' of the folder');
    }
    tip.append(title, path, table);
    tip.hidden = false;
    const box = mapEl.getBoundingClientRect();
    let x = ev.clientX - box.left + 14, y = ev.clientY - box.top + 14;
    if (x + tip.offsetWidth > box.width) x = Math.max(0, ev.clientX - box.left - tip.offsetWidth - 14);
    if (y + tip.offsetHeight > box.height) y = Math.max(0, ev.clientY - box.top - tip.offsetHeight - 14);
    tip.style.left = x + 'px';
    tip.style.top = y + 'px';
  }

  function onMapMove(ev) {
    const r = rectAt(ev);
    if (r) showTip(r, ev); else tip.hidden = true;
  }

  function onMapClick(ev) {
    const r = rectAt(ev);
    if (!r) return;
    select(r.kind === 'folder' ? r.i : map.folder);
  }

  function drawLegend() {
    const legend = byId('legend');
    legend.textContent = '';
    const ramp = document.createElement('span');
    ramp.className = 'ramp';
    const label = document.createElement('span');
    const stops = [];
    if (model.change) {
      for (let s = -1; s <= 1.001; s += 0.25) stops.push(changeColour(s, 1, 0));
      label.textContent = 'Colour: shrinkage (green) to growth (red)';
    } else if (model.waste) {
      for (let s = 0; s <= 0.25001; s += 0.025) stops.push(wasteColour(s));
      label.textContent = 'Colour: waste share, 0% to 25% and more';
    } else {
      legend.hidden = true;
      return;
    }
    ramp.style.background = 'linear-gradient(to right,' + stops.join(',') + ')';
    const note = document.createElement('span');
    note.textContent = 'Hatched: files of the folder itself';
    legend.append(ramp, label, note);
  }

  // ---------------------------------------------------------------- search
  const query = byId('query'), found = byId('found');
  let lowerNames = null, searchTimer = 0;

  function runSearch() {
    const q = query.value.trim().toLowerCase();
    view.matches = [];
    view.matchAt = -1;
    view.hit = null;
    if (!q) {
      found.textContent = '';
      queueDraw();
      return;
    }
    if (!lowerNames) lowerNames = model.name.map((s) => s.toLowerCase());
    const hit = new Uint8Array(model.count);
    const matches = [];
    for (let i = 0; i < model.count; i++) {
      if (lowerNames[i].includes(q)) {
        hit[i] = 1;
        matches.push(i);
      }
    }
    const opened = matches.slice(0, SEARCH_OPEN_LIMIT);
    for (const m of opened) openPathTo(m);
    rebuildVisible();
    opened.sort((a, b) => view.rowOf[a] - view.rowOf[b]);
    view.matches = opened;
    view.hit = hit;
    if (!matches.length) {
      found.textContent = 'no folder';
      queueDraw();
      return;
    }
    stepMatch(1, matches.length);
  }

  function stepMatch(step, all) {
    if (!view.matches.length) return;
    const n = view.matches.length;
    view.matchAt = ((view.matchAt + step) % n + n) % n;
    const total = all || Number(found.dataset.all || n);
    found.dataset.all = total;
    found.textContent = (view.matchAt + 1) + ' of ' + formatCount(total) + (total > n ? ' (first ' + formatCount(n) + ' opened)' : '');
    select(view.matches[view.matchAt]);
  }

  function onQueryKey(ev) {
    if (ev.key === 'Enter') {
      ev.preventDefault();
      clearTimeout(searchTimer);
      const pending = searchTimer !== 0;
      searchTimer = 0;
      if (pending || !view.matches.length) runSearch();
      else stepMatch(ev.shiftKey ? -1 : 1);
    } else if (ev.key === 'Escape') {
      query.value = '';
      runSearch();
    }
  }

  function onQueryInput() {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => {
      searchTimer = 0;
      runSearch();
    }, 250);
  }

  // ---------------------------------------------------------------- header and statistics
  function el(tag, text, cls) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  }

  function drawHeader() {
    const f = model.facts;
    const rootNames = model.roots.map((r) => model.name[r]);
    byId('title').textContent = f.program + ': ' + (rootNames.join(', ') || 'nothing measured');
    document.title = f.program + ': ' + (rootNames.join(', ') || 'nothing measured');
    const made = model.trees.length ? model.trees[0].made : '';
    byId('made').textContent = f.program + ' ' + f.version + ' report' + (made ? ', created at ' + made : '') +
      (f.command.length > 1 ? '. Parameters: ' + f.command.slice(1).join(' ') : '');
  }

  function figureRow(table, label, value) {
    const tr = table.insertRow();
    tr.insertCell().textContent = label;
    const td = tr.insertCell();
    td.className = 'v';
    td.textContent = value;
  }

  // The totals row and the statistics of each tree, as the text report ends.
  function drawStats() {
    const stats = byId('stats');
    stats.textContent = '';
    model.trees.forEach((t, k) => {
      const section = el('section');
      section.appendChild(el('h2', model.name[model.roots[k]]));
      const totals = document.createElement('table');
      const sum = t.totals;
      figureRow(totals, 'Total', formatSize(sum.total));
      if (model.waste) figureRow(totals, 'Wasted space', formatSize(sum.waste) + ' (' + formatPercent(sum.waste, sum.total) + ')');
      if (model.files) figureRow(totals, 'Files', formatCount(sum.files));
      figureRow(totals, 'Cluster size', formatSize(sum.cluster));
      section.appendChild(totals);
      if (t.unread > 0) {
        section.appendChild(el('p', t.unread === 1 ? '1 folder could not be read; the figures leave it out.'
          : formatCount(t.unread) + ' folders could not be read; the figures leave them out.', 'warn'));
      }
      stats.appendChild(section);
      if (t.statistics) {
        const block = el('section');
        block.appendChild(el('h2', t.statistics.heading));
        const table = document.createElement('table');
        for (const line of t.statistics.lines) figureRow(table, line[0] + ':', line[1]);
        block.appendChild(table);
        stats.appendChild(block);
      }
    });
    if (!model.trees.length) stats.appendChild(el('p', 'No folder could be measured.', 'warn'));
  }

  // ---------------------------------------------------------------- start
  function redrawAll() {
    queueDraw();
    layoutMap();
    drawMap();
  }

  function start() {
    load();
    thousands = model.facts.thousands;
    view.cols = columns();
    view.expanded = new Uint8Array(model.count);
    view.rowOf = new Int32Array(model.count);
    for (const r of model.roots) view.expanded[r] = 1;
    // The rows come in the program's order; its heading shows so until another is clicked.
    const word = SORT_WORDS[model.facts.sort];
    if (word && view.cols.some((c) => c.key === word)) {
      view.sortKey = word;
      view.sortDesc = word !== 'name';
      view.programOrder = true;
    }
    rowHeight = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--row-h')) || 22;
    drawHeader();
    buildHeadings();
    drawStats();
    drawLegend();
    if (!model.count) {
      byId('main').hidden = true;
      document.documentElement.dataset.ready = '1';
      return;
    }
    rebuildVisible();
    view.selected = model.roots[0];
    drawRows();
    setMapFolder(model.roots[0]);

    rowsEl.addEventListener('scroll', queueDraw, { passive: true });
    rowsEl.addEventListener('click', onRowsClick);
    rowsEl.addEventListener('dblclick', (ev) => {
      const row = ev.target.closest('.row');
      if (row && !ev.target.classList.contains('tw')) toggle(Number(row.dataset.i));
    });
    rowsEl.addEventListener('keydown', onRowsKey);
    canvas.addEventListener('mousemove', onMapMove);
    canvas.addEventListener('mouseleave', () => { tip.hidden = true; });
    canvas.addEventListener('click', onMapClick);
    query.addEventListener('keydown', onQueryKey);
    query.addEventListener('input', onQueryInput);
    byId('next').addEventListener('click', () => (view.matches.length ? stepMatch(1) : runSearch()));
    byId('prev').addEventListener('click', () => stepMatch(-1));
    byId('bytes').addEventListener('change', (ev) => {
      showBytes = ev.target.checked;
      redrawAll();
    });
    new ResizeObserver(redrawAll).observe(mapEl);
    new ResizeObserver(queueDraw).observe(rowsEl);
    document.documentElement.dataset.ready = '1';
    performance.mark('volumar-ready');
  }

  // For tests and for anyone curious: what the page computed, by full path.
  const rectInfo = (r) => ({
    kind: r.kind, path: pathOf(r.i), value: r.value,
    x: r.x, y: r.y, w: r.w, h: r.h, dx: r.dx, dy: r.dy, dw: r.dw, dh: r.dh,
  });
  window.volumarPage = {
    layout: () => ({ folder: pathOf(map.folder), width: map.width, height: map.height, rects: map.rects.map(rectInfo) }),
    rows: () => Array.from(view.visible, (i) => ({
      path: pathOf(i), name: model.name[i], depth: ancestors(i).length - 1,
      open: view.expanded[i] === 1, hit: !!(view.hit && view.hit[i]),
      cells: view.cols.slice(1).map((c) => c.text(i)),
    })),
    selected: () => pathOf(view.selected),
    mapFolder: () => pathOf(map.folder),
    formatSize, formatPercent, formatCount,
  };

  try {
    start();
  } catch (e) {
    const problem = byId('problem');
    problem.hidden = false;
    problem.textContent = 'This page could not be shown: ' + e.message;
    throw e;
  }
})();
