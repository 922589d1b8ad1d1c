// node bench.mjs PLAKT_HTML ROUNDS FILE...: the page's decoding of every
// member of each FILE (in its worker, the glue's readEveryPicture), ROUNDS
// times after the gallery is complete; prints "FILE MEDIAN_MS" per file.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const [pageFile, roundsText, ...files] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), 'plakt-web-bench-'));
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`],
});
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
for (const file of files) {
  const tab = await browser.newPage();
  await tab.goto(pathToFileURL(pageFile).href);
  const chooser = await tab.$('#choose');
  const started = Date.now();
  // The browser takes a file by its path as it stands (no "..").
  await chooser.uploadFile(resolve(file));
  await tab.waitForSelector('section[data-state=complete], section[data-state=unreadable], section[data-state=failed]',
    { timeout: 170000 });
  const state = await tab.$eval('section.archive', (s) => s.dataset.state);
  if (state !== 'complete') throw new Error(`${file}: the page could not read it (${state})`);
  const galleryMs = Date.now() - started;
  const fileId = await tab.$eval('section.archive', (s) => Number(s.dataset.fileId));
  const rounds = await tab.evaluate((id, n) => window.plaktTimeEveryPicture(id, n), fileId, Number(roundsText));
  console.log(`${file} ${median(rounds.map((r) => r.ms)).toFixed(3)} ${rounds[0].read} ${galleryMs}`);
  await tab.close();
}
await browser.close();
rmSync(profile, { recursive: true, force: true });
