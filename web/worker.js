// The page's worker: the library as WebAssembly, reading dropped files
// through WORKERFS (File.slice() pieces read with FileReaderSync as the
// library asks for them, kept in a small cache: a file is never read whole). The page makes it
// from a Blob holding createPlaktModule followed by this script, so that it
// runs from disk and from any server alike. Requests are answered one at a
// time, in the order they came.
'use strict';
/* global createPlaktModule */

const open = new Map();  // file id -> { handle, dir }

// Reads of dropped files go through a cache of 1 MiB pieces, at most 48 of
// them (the least recently used go first): the library's reads jump between
// the directory and the bitmaps, and each read of a File costs a round trip
// to the browser, so a piece is read once while it is in use; memory stays
// bounded whatever the file's size.
const PIECE = 1 << 20;
const PIECES_KEPT = 48;
const pieces = new Map();  // "blob number:piece number" -> Uint8Array, oldest use first
const blobNumbers = new WeakMap();
let nextBlobNumber = 1;
let reader = null;
let bytesRead = 0;  // from every file: what a gallery cost, told to the page

function piece(blob, index) {
  if (!blobNumbers.has(blob)) blobNumbers.set(blob, nextBlobNumber++);
  const key = blobNumbers.get(blob) + ':' + index;
  let bytes = pieces.get(key);
  if (bytes) {
    pieces.delete(key);
  } else {
    reader = reader || new FileReaderSync();
    bytes = new Uint8Array(reader.readAsArrayBuffer(blob.slice(index * PIECE, (index + 1) * PIECE)));
    bytesRead += bytes.length;
    if (pieces.size >= PIECES_KEPT) pieces.delete(pieces.keys().next().value);
  }
  pieces.set(key, bytes);
  return bytes;
}

function cachedRead(stream, buffer, offset, length, position) {
  const blob = stream.node.contents;
  const end = Math.min(position + length, blob.size);
  let done = 0;
  for (let at = position; at < end;) {
    const index = Math.floor(at / PIECE);
    const bytes = piece(blob, index);
    const start = at - index * PIECE;
    const count = Math.min(end - at, bytes.length - start);
    if (count <= 0) break;  // the file is shorter than it said
    buffer.set(bytes.subarray(start, start + count), offset + done);
    done += count;
    at += count;
  }
  return done;
}

const modulePromise = createPlaktModule().then((m) => {
  m.FS.filesystems.WORKERFS.stream_ops.read = cachedRead;
  return m;
});

// The glue's result block: six 32-bit words (see wasm_exports.cpp).
function takeResult(m, pointer) {
  if (pointer === 0) return { ok: false, reason: 'out of memory' };
  const words = new Uint32Array(m.HEAPU8.buffer, pointer >>> 0, 6);
  const result = { ok: words[0] === 1, width: words[1], height: words[2] };
  const size = words[3];
  const bytes = words[4] >>> 0;
  const text = words[5] >>> 0;
  if (bytes !== 0) result.bytes = m.HEAPU8.slice(bytes, bytes + size);
  if (text !== 0) result.text = m.UTF8ToString(text);
  m._pw_release(pointer);
  if (!result.ok) result.reason = result.text || 'out of memory';
  return result;
}

function withString(m, text, use) {
  const size = m.lengthBytesUTF8(text) + 1;
  const pointer = m._malloc(size);
  if (pointer === 0) throw new Error('out of memory');
  try {
    m.stringToUTF8(text, pointer, size);
    return use(pointer);
  } finally {
    m._free(pointer);
  }
}

function openFile(m, id, file) {
  const readBefore = bytesRead;
  const dir = '/in' + id;
  m.FS.mkdir(dir);
  m.FS.mount(m.FS.filesystems.WORKERFS, { blobs: [{ name: 'file', data: file }] }, dir);
  const handle = withString(m, dir + '/file', (path) => m._pw_open(path));
  open.set(id, { handle, dir, readBefore });
  if (handle === 0) return { readable: false, reason: 'out of memory' };
  const described = takeResult(m, m._pw_describe(handle));
  return described.ok ? JSON.parse(described.text) : { readable: false, reason: described.reason };
}

function closeFile(m, id) {
  const entry = open.get(id);
  if (!entry) return;
  if (entry.handle !== 0) m._pw_close(entry.handle);
  m.FS.unmount(entry.dir);
  m.FS.rmdir(entry.dir);
  open.delete(id);
}

function picture(m, id, index, mask, side) {
  const result = takeResult(m, m._pw_picture(open.get(id).handle, index, mask, side));
  if (!result.ok) return { reason: result.reason };
  return { width: result.width, height: result.height, rgba: result.bytes.buffer };
}

function png(m, id, index, mask) {
  const result = takeResult(m, m._pw_png(open.get(id).handle, index, mask));
  return result.ok ? { png: result.bytes } : { reason: result.reason };
}

const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A ZIP file of stored (uncompressed) entries: PNG files gain nothing from
// deflating again. Entries are dated with `date` in local time, as DOS
// dates are.
function zipOf(entries, date) {
  const dosTime = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const dosDate = (Math.max(date.getFullYear() - 1980, 0) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  const parts = [];
  const central = [];
  let offset = 0;
  for (const entry of entries) {
    const name = new TextEncoder().encode(entry.name);
    const { crc, size } = entry;
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 10, true);   // version needed: 1.0
    local.setUint16(6, 0, true);    // flags
    local.setUint16(8, 0, true);    // stored
    local.setUint16(10, dosTime, true);
    local.setUint16(12, dosDate, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, size, true);
    local.setUint32(22, size, true);
    local.setUint16(26, name.length, true);
    local.setUint16(28, 0, true);
    parts.push(local.buffer, name, entry.data);
    const record = new DataView(new ArrayBuffer(46));
    record.setUint32(0, 0x02014b50, true);
    record.setUint16(4, 20, true);  // made by: 2.0, MS-DOS attributes
    record.setUint16(6, 10, true);
    record.setUint16(8, 0, true);
    record.setUint16(10, 0, true);
    record.setUint16(12, dosTime, true);
    record.setUint16(14, dosDate, true);
    record.setUint32(16, crc, true);
    record.setUint32(20, size, true);
    record.setUint32(24, size, true);
    record.setUint16(28, name.length, true);
    record.setUint32(42, offset, true);
    central.push(record.buffer, name);
    offset += 30 + name.length + size;
  }
  let centralSize = 0;
  for (const part of central) centralSize += part.byteLength;
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end.buffer], { type: 'application/zip' });
}

const ZIP_LIMIT = 0xffffffff;

function zip(m, id, count, date, progress) {
  const entries = [];
  const failed = [];
  let bytes = 0;
  for (let index = 0; index < count; index++) {
    const made = png(m, id, index, -1);
    if (made.png && bytes + made.png.length + 100 < ZIP_LIMIT && entries.length < 0xffff) {
      // Each entry as a Blob: the browser may keep big ones out of memory.
      entries.push({ name: index + '.png', crc: crc32(made.png), size: made.png.length, data: new Blob([made.png]) });
      bytes += made.png.length + 100;
    } else {
      failed.push({ index, reason: made.reason || 'the ZIP file would exceed 4 GiB' });
    }
    progress(index + 1);
  }
  return { zip: zipOf(entries, date), written: entries.length, failed };
}

function handle(m, request) {
  const reply = (message, transfer) => self.postMessage({ ...message, id: request.id, ticket: request.ticket }, transfer || []);
  switch (request.op) {
    case 'open':
      reply({ op: 'described', facts: openFile(m, request.id, request.file) });
      break;
    case 'thumbnails': {
      // Every member once, in order, each as soon as it is made.
      for (let index = 0; index < request.count; index++) {
        const made = picture(m, request.id, index, request.masks[index], request.side);
        reply({ op: 'thumbnail', index, ...made }, made.rgba ? [made.rgba] : []);
      }
      reply({ op: 'thumbnails-done', bytesRead: bytesRead - open.get(request.id).readBefore });
      break;
    }
    case 'picture': {
      const made = picture(m, request.id, request.index, request.mask, 0);
      reply({ op: 'picture', ...made }, made.rgba ? [made.rgba] : []);
      break;
    }
    case 'png': {
      const made = png(m, request.id, request.index, request.mask);
      reply({ op: 'png', ...made }, made.png ? [made.png.buffer] : []);
      break;
    }
    case 'zip': {
      const made = zip(m, request.id, request.count, new Date(request.lastModified),
        (done) => reply({ op: 'zip-progress', done }));
      reply({ op: 'zip', ...made });
      break;
    }
    case 'time-every-picture': {
      const entry = open.get(request.id);
      const path = entry.dir + '/file';
      const rounds = [];
      for (let i = 0; i < request.rounds; i++) {
        const start = performance.now();
        const read = withString(m, path, (p) => m._pw_read_every_picture(p));
        rounds.push({ read, ms: performance.now() - start });
      }
      reply({ op: 'timed', rounds });
      break;
    }
    case 'close':
      closeFile(m, request.id);
      break;
    default:
      reply({ op: 'error', reason: 'unknown request ' + request.op });
  }
}

let queue = Promise.resolve();
self.onmessage = (event) => {
  queue = queue.then(() => modulePromise).then((m) => handle(m, event.data)).catch((error) => {
    self.postMessage({ op: 'error', id: event.data.id, ticket: event.data.ticket, reason: String(error && error.message || error) });
  });
};
