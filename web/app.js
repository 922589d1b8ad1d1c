// The page: files dropped or chosen become galleries of their members. Two
// workers run the library (see worker.js): one makes the thumbnails of every
// file in turn, the other answers what is asked for meanwhile (a member at
// full size, a PNG, a ZIP), so that a click never waits for a long gallery.
'use strict';
/* global PLAKT_WORKER_SOURCE */

const THUMBNAIL_SIDE = 128;

const workerUrl = URL.createObjectURL(new Blob([PLAKT_WORKER_SOURCE], { type: 'text/javascript' }));

// A worker and the answers it owes: each request gets a ticket, its answer
// settles the promise of that ticket; thumbnails and progress arrive as
// they are made and go to the file's own handlers.
function startWorker() {
  const worker = new Worker(workerUrl);
  const waiting = new Map();
  const streams = new Map();
  let next = 1;
  worker.onmessage = (event) => {
    const message = event.data;
    const stream = streams.get(message.ticket);
    if (stream && (message.op === 'thumbnail' || message.op === 'zip-progress')) {
      stream(message);
      return;
    }
    const settle = waiting.get(message.ticket);
    if (!settle) return;
    waiting.delete(message.ticket);
    streams.delete(message.ticket);
    if (message.op === 'error') settle.reject(new Error(message.reason));
    else settle.resolve(message);
  };
  // A worker that could not start or went down fails everything it owes.
  worker.onerror = (event) => {
    for (const settle of waiting.values()) settle.reject(new Error(event.message || 'the page\'s worker stopped'));
    waiting.clear();
    streams.clear();
  };
  return {
    ask(request, onStream) {
      const ticket = next++;
      if (onStream) streams.set(ticket, onStream);
      return new Promise((resolve, reject) => {
        waiting.set(ticket, { resolve, reject });
        worker.postMessage({ ...request, ticket });
      });
    },
    tell(request) { worker.postMessage({ ...request, ticket: 0 }); },
  };
}

const galleryWorker = startWorker();
const requestWorker = startWorker();
let nextFileId = 1;

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function plural(n, one, many) { return `${n.toLocaleString('en')} ${n === 1 ? one : many}`; }

function byteCount(n) {
  if (n < 1024) return plural(n, 'byte', 'bytes');
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KiB`;
  if (n < 1024 * 1024 * 1024) return `${(n / 1024 / 1024).toFixed(1)} MiB`;
  return `${(n / 1024 / 1024 / 1024).toFixed(2)} GiB`;
}

// Grey levels, one of the two built-in palettes, or colour in the pixels.
function colours(member) {
  if (member.palette === 'grey') return 'grey';
  if (member.depth === 4) return 'palette (16 colours)';
  if (member.depth === 8) return 'palette (256 colours)';
  return member.palette;
}

function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = element('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function baseName(name) { return name.replace(/\.[^.]*$/, '') || name; }

function paint(canvas, width, height, rgba) {
  canvas.width = width;
  canvas.height = height;
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
}

function memberCard(archive, member, index) {
  const card = element('li', 'member');
  card.dataset.index = String(index);
  const thumb = element('button', 'thumb');
  thumb.type = 'button';
  thumb.title = `Bitmap ${index}: show it at full size`;
  thumb.disabled = true;
  const canvas = element('canvas', 'checker');
  canvas.width = 1;
  canvas.height = 1;
  thumb.append(canvas);
  thumb.addEventListener('click', () => showMember(archive, index));
  card.append(thumb);
  const facts = element('dl', 'facts');
  const fact = (name, value) => facts.append(element('dt', '', name), element('dd', '', value));
  const title = element('div', 'member-title', `#${index}`);
  card.append(title);
  if (member.known) {
    fact('size', `${member.width} × ${member.height}`);
    fact('depth', `${member.depth}-bit`);
    fact('colours', colours(member));
    fact('coding', member.coding);
    fact('alpha', member.alpha);
    fact('stored', plural(member.stored, 'byte', 'bytes'));
    if (member.maskFor >= 0) fact('mask', `#${member.maskFor}`);
    if (member.maskOf >= 0) fact('mask of', `#${member.maskOf}`);
    if (member.ownMask !== undefined) fact('own mask', member.ownMask);
    if (member.shown !== undefined) fact('shown', member.shown);
  }
  card.append(facts);
  return { card, thumb, canvas };
}

function showThumbnail(archive, message) {
  const view = archive.cards[message.index];
  if (message.reason !== undefined) {
    view.card.classList.add('damaged');
    const status = element('p', 'status', message.reason);
    status.setAttribute('role', 'status');
    view.card.append(status);
    view.thumb.title = `Bitmap ${message.index} cannot be read`;
  } else {
    paint(view.canvas, message.width, message.height, message.rgba);
    // Small icons are drawn larger, a whole number of times, pixel for pixel.
    const scale = Math.max(1, Math.floor(Math.min(THUMBNAIL_SIDE / message.width, 96 / message.height)));
    view.canvas.style.width = `${message.width * scale}px`;
    view.canvas.style.height = `${message.height * scale}px`;
    view.thumb.disabled = false;
  }
  archive.done++;
  archive.progress.value = archive.done;
  if (archive.done === archive.facts.listable) finishGallery(archive);
}

function finishGallery(archive) {
  archive.progress.hidden = true;
  archive.section.dataset.state = 'complete';
  const damaged = archive.cards.filter((view) => view.card.classList.contains('damaged')).length;
  if (damaged > 0) archive.summary.textContent += ` · ${plural(damaged, 'bitmap', 'bitmaps')} damaged`;
}

async function downloadZip(archive, button) {
  button.disabled = true;
  const label = button.textContent;
  try {
    const made = await requestWorker.ask(
      { op: 'zip', id: archive.id, count: archive.facts.listable, lastModified: archive.file.lastModified },
      (progress) => { button.textContent = `ZIP: ${progress.done} of ${archive.facts.listable}`; });
    saveBlob(made.zip, `${baseName(archive.file.name)}.zip`);
    if (made.failed.length > 0) {
      archive.notice.textContent = `The ZIP file leaves out ${plural(made.failed.length, 'bitmap', 'bitmaps')} that cannot be read: ` +
        made.failed.map((f) => `#${f.index}`).join(', ');
      archive.notice.hidden = false;
    }
  } catch (error) {
    archive.notice.textContent = `No ZIP file: ${error.message}`;
    archive.notice.hidden = false;
  } finally {
    button.textContent = label;
    button.disabled = false;
  }
}

async function addFile(file) {
  const id = nextFileId++;
  const section = element('section', 'archive');
  section.dataset.state = 'opening';
  const head = element('div', 'archive-head');
  head.append(element('h2', '', file.name));
  const summary = element('span', 'archive-facts', byteCount(file.size));
  head.append(summary);
  const zipButton = element('button', '', 'Download all as ZIP');
  zipButton.type = 'button';
  zipButton.hidden = true;
  head.append(zipButton);
  const progress = element('progress');
  const notice = element('p', 'status');
  notice.hidden = true;
  const gallery = element('ul', 'gallery');
  section.append(head, progress, notice, gallery);
  document.getElementById('files').append(section);
  const archive = { id, file, section, summary, progress, notice, gallery, cards: [], done: 0, facts: null };
  section.dataset.fileId = String(id);

  const described = await galleryWorker.ask({ op: 'open', id, file })
    .catch((error) => ({ facts: { readable: false, reason: error.message } }));
  requestWorker.tell({ op: 'open', id, file });
  const facts = described.facts;
  archive.facts = facts;
  if (!facts.readable) {
    progress.hidden = true;
    notice.textContent = facts.reason;
    notice.hidden = false;
    section.dataset.state = 'unreadable';
    return;
  }
  summary.textContent = facts.kind
    ? `${byteCount(file.size)} · ${facts.kind} · ${plural(facts.count, 'picture', 'pictures')}`
    : `${byteCount(file.size)} · ${facts.layout} · ${plural(facts.count, 'bitmap', 'bitmaps')}`;
  if (facts.count > facts.listable) {
    notice.textContent = `Bitmaps ${facts.listable} to ${facts.count - 1} are missing (the directory is cut short).`;
    notice.hidden = false;
  }
  const fragment = document.createDocumentFragment();
  facts.members.forEach((member, index) => {
    const view = memberCard(archive, member, index);
    archive.cards.push(view);
    fragment.append(view.card);
  });
  gallery.append(fragment);
  progress.max = Math.max(facts.listable, 1);
  progress.value = 0;
  section.dataset.state = 'decoding';
  zipButton.hidden = facts.listable === 0;
  zipButton.addEventListener('click', () => downloadZip(archive, zipButton));
  if (facts.listable === 0) {
    finishGallery(archive);
    return;
  }
  const masks = facts.members.map((member) => member.maskFor);
  let done;
  try {
    done = await galleryWorker.ask({ op: 'thumbnails', id, count: facts.listable, masks, side: THUMBNAIL_SIDE },
      (message) => showThumbnail(archive, message));
  } catch (error) {
    progress.hidden = true;
    notice.textContent = `The gallery stopped: ${error.message}`;
    notice.hidden = false;
    section.dataset.state = 'failed';
    return;
  }
  // What making the gallery read of the file (the tests check it stays small).
  section.dataset.bytesRead = String(done.bytesRead);
}

// The viewer: one member at full size, zoomed by whole factors.
const viewer = {
  dialog: document.getElementById('viewer'),
  title: document.getElementById('viewer-title'),
  canvas: document.getElementById('viewer-canvas'),
  status: document.getElementById('viewer-status'),
  png: document.getElementById('viewer-png'),
  pngMask: document.getElementById('viewer-png-mask'),
  zoom: 1,
  showing: null,
};

function setZoom(zoom) {
  viewer.zoom = zoom;
  for (const button of viewer.dialog.querySelectorAll('[data-zoom]'))
    button.setAttribute('aria-pressed', String(Number(button.dataset.zoom) === zoom));
  viewer.canvas.style.width = `${viewer.canvas.width * zoom}px`;
  viewer.canvas.style.height = `${viewer.canvas.height * zoom}px`;
}

async function showMember(archive, index) {
  const member = archive.facts.members[index];
  viewer.showing = { archive, index };
  viewer.title.textContent = `${archive.file.name}: #${index}`;
  viewer.status.hidden = true;
  viewer.pngMask.hidden = member.maskFor < 0;
  viewer.canvas.width = 0;
  viewer.canvas.height = 0;
  if (!viewer.dialog.open) viewer.dialog.showModal();
  viewer.dialog.dataset.state = 'loading';
  const made = await requestWorker.ask({ op: 'picture', id: archive.id, index, mask: member.maskFor })
    .catch((error) => ({ reason: error.message }));
  if (viewer.showing === null || viewer.showing.archive !== archive || viewer.showing.index !== index) return;
  if (made.reason !== undefined) {
    viewer.status.textContent = made.reason;
    viewer.status.hidden = false;
    viewer.dialog.dataset.state = 'failed';
    return;
  }
  paint(viewer.canvas, made.width, made.height, made.rgba);
  setZoom(made.width * made.height <= 64 * 64 ? 4 : 1);
  viewer.dialog.dataset.state = 'shown';
}

async function downloadPng(withMask) {
  const { archive, index } = viewer.showing;
  const mask = withMask ? archive.facts.members[index].maskFor : -1;
  const made = await requestWorker.ask({ op: 'png', id: archive.id, index, mask })
    .catch((error) => ({ reason: error.message }));
  if (made.reason !== undefined) {
    viewer.status.textContent = made.reason;
    viewer.status.hidden = false;
    return;
  }
  saveBlob(new Blob([made.png], { type: 'image/png' }), `${baseName(archive.file.name)}-${index}${withMask ? '-masked' : ''}.png`);
}

for (const button of viewer.dialog.querySelectorAll('[data-zoom]'))
  button.addEventListener('click', () => setZoom(Number(button.dataset.zoom)));
viewer.png.addEventListener('click', () => downloadPng(false));
viewer.pngMask.addEventListener('click', () => downloadPng(true));
document.getElementById('viewer-close').addEventListener('click', () => viewer.dialog.close());
viewer.dialog.addEventListener('close', () => { viewer.showing = null; });

// Files come from the chooser or are dropped anywhere on the page.
const drop = document.getElementById('drop');
const chooser = document.getElementById('choose');
function addFiles(files) {
  for (const file of files) addFile(file).catch((error) => console.error(error));
}
chooser.addEventListener('change', () => {
  addFiles(Array.from(chooser.files));
  chooser.value = '';
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  addFiles(Array.from(event.dataTransfer.files));
});

// For the benchmark (scripts/bench-web.sh): the page's decoding of every
// member of a file it shows, timed in its worker.
window.plaktTimeEveryPicture = (fileId, rounds) =>
  requestWorker.ask({ op: 'time-every-picture', id: fileId, rounds }).then((made) => made.rounds);
