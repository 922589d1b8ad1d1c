// The page's tests in Debian's chromium, driven by puppeteer-core:
//   node run-tests.mjs --page PLAKT_HTML --cli PLAKT_CLI --fixtures DIR [--corpus DIR]
// The page is served from a static server on 127.0.0.1 (and once opened from
// disk); files are given through the file chooser or dropped. What the page
// shows and saves is compared with plakt-cli's listing and extraction of the
// same files. Ends with one line "web: N passed, N failed, N skipped".
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, basename, dirname } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const options = {};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const scratch = mkdtempSync(join(tmpdir(), 'plakt-web-test-'));

// ---- plakt-cli, the reference -------------------------------------------

function cli(args) {
  const run = spawnSync(options.cli, args, { encoding: 'utf8' });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

// Member facts by index, as `plakt-cli list --json` gives them.
function cliListing(file) {
  const run = cli(['list', '--json', file]);
  const members = new Map();
  let fileFacts = null;
  for (const line of run.stdout.split('\n').filter(Boolean)) {
    const record = JSON.parse(line);
    if (record.kind === 'member') members.set(record.position, record);
    else fileFacts = record;
  }
  return { members, file: fileFacts, stderr: run.stderr };
}

let extractions = 0;
// The folder `plakt-cli extract --png [more]` fills for `file`.
function cliExtract(file, more = []) {
  const dir = join(scratch, `extract-${++extractions}`);
  const run = cli(['extract', '-q', '--png', ...more, '-o', dir, file]);
  return { dir, status: run.status, stderr: run.stderr };
}

// ---- the page -------------------------------------------------------------

const served = [];  // every request the static server got
const page = readFileSync(options.page);
const server = createServer((request, response) => {
  served.push(request.url);
  if (request.url === '/' || request.url === '/plakt.html') {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(page);
  } else {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${join(scratch, 'profile')}`],
});

// Downloads land in one folder under names of their own; each is awaited by
// the name the page suggests.
const downloads = join(scratch, 'downloads');
const browserSession = await browser.target().createCDPSession();
await browserSession.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
const begun = new Map();
const completed = new Set();
const waiters = new Map();
browserSession.on('Browser.downloadWillBegin', (event) => begun.set(event.guid, event.suggestedFilename));
browserSession.on('Browser.downloadProgress', (event) => {
  if (event.state !== 'completed') return;
  completed.add(event.guid);
  waiters.get(event.guid)?.();
});

async function download(start) {
  const before = new Set(begun.keys());
  await start();
  const deadline = Date.now() + 30000;
  let guid;
  while (!guid) {
    if (Date.now() > deadline) throw new Error('no download began');
    guid = [...begun.keys()].find((key) => !before.has(key));
    if (!guid) await sleep(20);
  }
  if (!completed.has(guid)) await new Promise((resolve) => waiters.set(guid, resolve));
  return { name: begun.get(guid), bytes: readFileSync(join(downloads, guid)) };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A fresh tab on the page, recording every request it makes (workers'
// too, through their targets) and every policy violation it reports.
async function openPage(url = `${origin}/plakt.html`) {
  const tab = await browser.newPage();
  await tab.setViewport({ width: 1200, height: 900 });
  const record = { requests: [], errors: [] };
  tab.on('request', (request) => record.requests.push(request.url()));
  tab.on('pageerror', (error) => record.errors.push(error.message));
  tab.on('console', (message) => { if (message.type() === 'error') record.errors.push(message.text()); });
  await tab.evaluateOnNewDocument(() => {
    window.plaktViolations = [];
    document.addEventListener('securitypolicyviolation', (event) =>
      window.plaktViolations.push(`${event.violatedDirective} ${event.blockedURI}`));
  });
  await tab.goto(url, { waitUntil: 'load' });
  tab.plakt = record;
  return tab;
}

async function chooseFile(tab, path) {
  const input = await tab.$('#choose');
  await input.uploadFile(path);
}

// Drops `path` on the page as a person would: a drop event carrying the file.
async function dropFile(tab, path) {
  const bytes = readFileSync(path).toString('base64');
  await tab.evaluate((name, base64) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], name));
    const target = document.getElementById('drop');
    target.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    target.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, basename(path), bytes);
}

// The gallery of the file named `name` once it is complete, as shown.
async function gallery(tab, name) {
  await tab.waitForFunction((wanted) => [...document.querySelectorAll('section.archive')].some((section) =>
    section.querySelector('h2').textContent === wanted && ['complete', 'unreadable'].includes(section.dataset.state)),
  { timeout: 120000 }, name);
  return tab.evaluate((wanted) => {
    const section = [...document.querySelectorAll('section.archive')].find((s) => s.querySelector('h2').textContent === wanted);
    return {
      state: section.dataset.state,
      summary: section.querySelector('.archive-facts').textContent,
      notice: section.querySelector(':scope > .status').hidden ? '' : section.querySelector(':scope > .status').textContent,
      bytesRead: Number(section.dataset.bytesRead),
      fileId: Number(section.dataset.fileId),
      members: [...section.querySelectorAll('li.member')].map((card) => {
        const facts = {};
        const names = card.querySelectorAll('dt');
        card.querySelectorAll('dd').forEach((value, i) => { facts[names[i].textContent] = value.textContent; });
        const canvas = card.querySelector('canvas');
        const status = card.querySelector('p.status');
        return { index: Number(card.dataset.index), facts, status: status ? status.textContent : null,
          thumbnail: [canvas.width, canvas.height], clickable: !card.querySelector('button.thumb').disabled };
      }),
    };
  }, name);
}

// The facts a card shows for a member that `plakt-cli list --json` lists.
function expectedFacts(member) {
  const colours = member.palette === 'grey' ? 'grey'
    : member.depth === 4 ? 'palette (16 colours)' : member.depth === 8 ? 'palette (256 colours)' : member.palette;
  return { size: `${member.width} × ${member.height}`, depth: `${member.depth}-bit`, colours, coding: member.coding,
    alpha: member.alpha, stored: `${member.storedSize.toLocaleString('en')} ${member.storedSize === 1 ? 'byte' : 'bytes'}` };
}

function checkFacts(shown, listing, fileName) {
  for (const [index, member] of listing.members) {
    const card = shown.members[index];
    expect(card !== undefined, `${fileName}: member ${index} is missing from the gallery`);
    const { mask, 'mask of': maskOf, ...facts } = card.facts;
    expectEqual(facts, expectedFacts(member), `${fileName} #${index} facts`);
    expect(card.status === null, `${fileName} #${index}: shown as damaged: ${card.status}`);
    expect(card.clickable && card.thumbnail[0] > 1, `${fileName} #${index}: no thumbnail`);
  }
  const count = listing.file.count;
  expect(shown.summary.includes(`${listing.file.layout} · ${count.toLocaleString('en')} bitmap${count === 1 ? '' : 's'}`),
    `${fileName}: summary "${shown.summary}"`);
}

async function openViewer(tab, fileId, index) {
  await tab.click(`section[data-file-id="${fileId}"] li[data-index="${index}"] button.thumb`);
  await tab.waitForFunction(() => ['shown', 'failed'].includes(document.getElementById('viewer').dataset.state));
}

async function closeViewer(tab) {
  await tab.click('#viewer-close');
  await tab.waitForFunction(() => !document.getElementById('viewer').open);
}

// Stored entries of a ZIP file: name -> bytes (the page writes no others).
function unzip(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const entries = new Map();
  let at = 0;
  while (view.getUint32(at, true) === 0x04034b50) {
    expectEqual(view.getUint16(at + 8, true), 0, 'ZIP entries are stored');
    const size = view.getUint32(at + 18, true);
    const nameLength = view.getUint16(at + 26, true);
    const extra = view.getUint16(at + 28, true);
    const name = bytes.subarray(at + 30, at + 30 + nameLength).toString('utf8');
    const start = at + 30 + nameLength + extra;
    entries.set(name, { bytes: bytes.subarray(start, start + size), crc: view.getUint32(at + 14, true) });
    at = start + size;
  }
  return entries;
}

// The page's ZIP of `fileId` holds exactly the files `extract --png` writes.
async function checkZip(tab, fileId, file, label) {
  const zip = await download(() => tab.click(`section[data-file-id="${fileId}"] .archive-head button`));
  const entries = unzip(zip.bytes);
  const extracted = cliExtract(file);
  const written = readdirSync(extracted.dir).sort();
  expectEqual([...entries.keys()].sort(), written, `${label}: the ZIP's files`);
  for (const name of written)
    expect(readFileSync(join(extracted.dir, name)).equals(entries.get(name).bytes), `${label}: ${name} in the ZIP differs from plakt-cli's`);
}

// ---- the tests ------------------------------------------------------------

class Failure extends Error {}
function expect(condition, message) { if (!condition) throw new Failure(message); }
function expectEqual(actual, wanted, message) {
  const a = JSON.stringify(actual);
  const w = JSON.stringify(wanted);
  if (a !== w) throw new Failure(`${message}: got ${a.slice(0, 400)}, expected ${w.slice(0, 400)}`);
}
class Skip extends Error {}

const tests = [];
const test = (name, body) => tests.push({ name, body });
const fixtures = options.fixtures;
const sample = new URL('../../samples/sample.mbm', import.meta.url).pathname;
const sampleRom = new URL('../../samples/sample-rom.mbm', import.meta.url).pathname;
const corpus = options.corpus && existsSync(options.corpus) ? options.corpus : null;

test('the samples, chosen: every member with the facts plakt-cli lists', async (tab) => {
  for (const file of [sample, sampleRom]) {
    await chooseFile(tab, file);
    const shown = await gallery(tab, basename(file));
    const listing = cliListing(file);
    expectEqual(shown.members.length, listing.members.size, `${basename(file)}: members shown`);
    checkFacts(shown, listing, basename(file));
  }
});

test('a member downloaded as PNG is byte for byte plakt-cli extract --png', async (tab) => {
  await chooseFile(tab, sample);
  const shown = await gallery(tab, 'sample.mbm');
  const extracted = cliExtract(sample);
  for (const member of shown.members) {
    await openViewer(tab, shown.fileId, member.index);
    const png = await download(() => tab.click('#viewer-png'));
    expectEqual(png.name, `sample-${member.index}.png`, 'the name offered');
    expect(png.bytes.equals(readFileSync(join(extracted.dir, `${member.index}.png`))), `sample.mbm #${member.index}: PNG differs`);
    await closeViewer(tab);
  }
});

test('672 icons: the gallery is complete, with the CLI\'s facts; masked PNGs and the ZIP are the CLI\'s', async (tab) => {
  const file = join(fixtures, 'icons.mbm');
  await chooseFile(tab, file);
  const shown = await gallery(tab, 'icons.mbm');
  const listing = cliListing(file);
  expectEqual(shown.members.length, 672, 'members shown');
  expectEqual(listing.members.size, 672, 'members plakt-cli lists');
  checkFacts(shown, listing, 'icons.mbm');
  // Every kind of mask once: 8-bit under 24-bit, 1-bit under 16-bit and 8-bit palette, 4-bit under 12-bit.
  const masked = shown.members.filter((m) => m.facts.mask !== undefined);
  const firstOfEach = new Map();
  for (const member of masked) {
    const key = `${member.facts.depth}/${shown.members[Number(member.facts.mask.slice(1))].facts.depth}`;
    if (!firstOfEach.has(key)) firstOfEach.set(key, member.index);
  }
  expectEqual(firstOfEach.size, 4, 'kinds of image and mask');
  const withMasks = cliExtract(file, ['--masks']);
  for (const index of firstOfEach.values()) {
    await openViewer(tab, shown.fileId, index);
    const png = await download(() => tab.click('#viewer-png-mask'));
    expect(png.bytes.equals(readFileSync(join(withMasks.dir, `${index}.png`))), `icons.mbm #${index}: masked PNG differs from --png --masks`);
    await closeViewer(tab);
  }
  await checkZip(tab, shown.fileId, file, 'icons.mbm');
});

test('a damaged file, dropped: its damaged members show the library\'s sentence, the rest their pictures', async (tab) => {
  const file = join(fixtures, 'damaged.mbm');
  await dropFile(tab, file);
  const shown = await gallery(tab, 'damaged.mbm');
  const extracted = cliExtract(file);
  expect(extracted.stderr.includes('bitmap 1 damaged') && extracted.stderr.includes('bitmap 3 damaged'),
    `plakt-cli reports other damage: ${extracted.stderr}`);
  const sentences = {
    1: 'the compressed data does not decode to exactly the bitmap\'s size',
    3: 'the bitmap names a compression this reader does not know',
  };
  for (const member of shown.members) {
    expectEqual(member.status, sentences[member.index] ?? null, `damaged.mbm #${member.index} status`);
    expectEqual(member.clickable, sentences[member.index] === undefined, `damaged.mbm #${member.index} clickable`);
  }
  expect(shown.summary.endsWith('2 bitmaps damaged'), `summary "${shown.summary}"`);
  checkFacts(shown, cliListing(file), 'damaged.mbm');
  await checkZip(tab, shown.fileId, file, 'damaged.mbm');
  // A file that is no MBM file at all gets plakt-cli's reason.
  const picture = new URL('../../docs/web-member.png', import.meta.url).pathname;
  await dropFile(tab, picture);
  const refused = await gallery(tab, basename(picture));
  const reason = cliListing(picture).stderr.trim().replace(/^plakt-cli: [^:]*: /, '');
  expectEqual([refused.state, refused.notice, refused.members.length], ['unreadable', reason, 0], 'a PNG file dropped');
});

test('real files from the corpus: facts, PNGs in the ZIP, and a damaged one', async (tab) => {
  if (!corpus) throw new Skip('no corpus (../shared/corpus) beside the checkout');
  for (const name of ['os1/multi_clock_frame.mbm', 'drjukka/old_data_icons.mbm']) {
    const file = join(corpus, name);
    await chooseFile(tab, file);
    const shown = await gallery(tab, basename(file));
    const listing = cliListing(file);
    expectEqual(shown.members.length, listing.file.count, `${name}: members shown`);
    checkFacts(shown, listing, name);
    await checkZip(tab, shown.fileId, file, name);
  }
  const damaged = join(corpus, 'os1/01_totalstramsize!.mbm');
  await dropFile(tab, damaged);
  const shown = await gallery(tab, basename(damaged));
  expect(cliListing(damaged).stderr.includes('bitmap 0 damaged'), 'plakt-cli finds bitmap 0 damaged');
  expect(shown.members[0].status !== null && shown.members[0].status.length > 0, 'bitmap 0 shows its status');
});

// The facts a card shows for an EPOC picture that `plakt-cli list --json` lists.
function expectedEpocFacts(member) {
  const facts = expectedFacts({ ...member, alpha: 'none', storedSize: 0 });
  delete facts.stored;
  if (member.mask) facts['own mask'] = `${member.mask.width} x ${member.mask.height}, ${member.mask.depth}-bit`;
  if (member.shown) facts.shown = `${member.shown.width} x ${member.shown.height} at ${member.shown.left}, ${member.shown.top}`;
  return facts;
}

test('EPOC files: AIF icons with their masks, sketches on their shown area, as plakt-cli lists and extracts them', async (tab) => {
  const files = [join(fixtures, 'icons.aif'), join(fixtures, 'picture.sketch')];
  // The shared EPOC samples, where they are: an AIF of version 2, a Sketch, a Word document with sketches inside.
  const samples = corpus ? join(dirname(corpus), 'epoc', 'samples') : null;
  if (samples && existsSync(samples)) {
    files.push(join(samples, 'cdaffara__symbiandump-os2/sf/os/ossrv/lowlevellibsandfws/pluginfw/Framework/TestData/ECOMTEST.aif'),
      join(samples, 'kianryan__psiconv/examples/Sketch'),
      join(samples, 'cdaffara__symbiandump-mw1/sf/mw/appinstall/installationservices/swi/test/tsisfile/data/files/P5Manual'));
  }
  for (const file of files) {
    await chooseFile(tab, file);
    const shown = await gallery(tab, basename(file));
    const listing = cliListing(file);
    expectEqual(shown.members.length, listing.file.count, `${basename(file)}: pictures shown`);
    expect(shown.summary.includes(`${listing.file.epoc} · `), `${basename(file)}: summary "${shown.summary}"`);
    for (const [index, member] of listing.members) {
      const { stored, ...facts } = shown.members[index].facts;
      expectEqual(facts, expectedEpocFacts(member), `${basename(file)} #${index} facts`);
      expect(shown.members[index].clickable, `${basename(file)} #${index}: no thumbnail`);
    }
    await checkZip(tab, shown.fileId, file, basename(file));
  }
});

test('the viewer shows a member at 1x, 2x and 4x, pixelated', async (tab) => {
  await chooseFile(tab, sample);
  const shown = await gallery(tab, 'sample.mbm');
  await openViewer(tab, shown.fileId, 0);
  for (const zoom of [1, 2, 4]) {
    await tab.click(`[data-zoom="${zoom}"]`);
    const canvas = await tab.$eval('#viewer-canvas', (c) => ({ width: c.width, height: c.height,
      shownWidth: c.getBoundingClientRect().width, rendering: getComputedStyle(c).imageRendering }));
    expectEqual(canvas, { width: 32, height: 24, shownWidth: 32 * zoom, rendering: 'pixelated' }, `zoom ${zoom}`);
  }
});

test('opened from disk (file://), the page reads a file as well', async () => {
  const tab = await openPage(pathToFileURL(options.page).href);
  try {
    await chooseFile(tab, sample);
    const shown = await gallery(tab, 'sample.mbm');
    checkFacts(shown, cliListing(sample), 'sample.mbm from disk');
    expectEqual(await tab.evaluate(() => window.plaktViolations), [], 'policy violations');
    expectEqual(tab.plakt.errors, [], 'errors in the page');
  } finally {
    await tab.close();
  }
});

test('a 2.5 GiB file: its gallery appears, and the page reads only pieces of it', async (tab) => {
  const file = join(fixtures, 'large.mbm');
  if (!existsSync(file)) throw new Skip('no large.mbm among the fixtures');
  await chooseFile(tab, file);
  const shown = await gallery(tab, 'large.mbm');
  checkFacts(shown, cliListing(file), 'large.mbm');
  expect(shown.bytesRead > 0 && shown.bytesRead <= 4 * 1024 * 1024, `bytes read for the gallery: ${shown.bytesRead}`);
});

test('no request leaves the page, and its policy forbids any', async (tab) => {
  const before = served.length;
  await chooseFile(tab, sample);
  await gallery(tab, 'sample.mbm');
  expectEqual(tab.plakt.requests.filter((url) => !url.startsWith('blob:')).slice(1), [], 'requests after the page loaded');
  // The page itself could not make one either: the policy blocks it.
  const attempt = await tab.evaluate(async (url) => {
    try {
      await fetch(url);
      return 'fetched';
    } catch {
      return 'blocked';
    }
  }, `${origin}/probe`);
  expectEqual(attempt, 'blocked', 'a fetch from the page');
  expectEqual(served.slice(before), [], 'requests the server got');
  const violations = await tab.evaluate(() => window.plaktViolations);
  expect(violations.length === 1 && violations[0].startsWith('connect-src'), `violations: ${violations}`);
});

let passed = 0;
let failed = 0;
let skipped = 0;
for (const { name, body } of tests) {
  const started = Date.now();
  const loadsBefore = served.length;
  const tab = body.length > 0 ? await openPage() : null;
  try {
    await body(tab);
    if (tab) {
      // Each tab loaded the page and asked for nothing else.
      expectEqual(served.slice(loadsBefore), ['/plakt.html'], 'requests the server got');
      expectEqual(tab.plakt.requests.filter((url) => !url.startsWith('blob:')), [`${origin}/plakt.html`], 'requests the tab made');
      expectEqual(await tab.evaluate(() => window.plaktViolations).then((v) => v.filter((x) => !x.includes('/probe'))), [], 'policy violations');
      expectEqual(tab.plakt.errors.filter((e) => !e.includes('/probe') && !e.includes('Content Security Policy')), [], 'errors in the page');
    }
    passed++;
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    if (error instanceof Skip) {
      skipped++;
      console.log(`skip ${name}: ${error.message}`);
    } else {
      failed++;
      console.log(`FAIL ${name}: ${error instanceof Failure ? error.message : error.stack}`);
    }
  } finally {
    if (tab) await tab.close();
  }
}

await browser.close();
server.close();
rmSync(scratch, { recursive: true, force: true });
console.log(`web: ${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed === 0 ? 0 : 1);
