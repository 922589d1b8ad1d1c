// node screenshots.mjs PLAKT_HTML FILE OTHER_FILE MEMBER OUT_DIR: the
// README's pictures, taken in Debian's chromium: the gallery of FILE
// (web-gallery.png) and member MEMBER of OTHER_FILE enlarged 4x in the
// viewer (web-member.png).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const [pageFile, file, otherFile, member, out] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), 'plakt-web-shots-'));
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--hide-scrollbars', `--user-data-dir=${profile}`],
});
const tab = await browser.newPage();
await tab.setViewport({ width: 1100, height: 760 });
await tab.goto(pathToFileURL(pageFile).href);
await (await tab.$('#choose')).uploadFile(file);
await tab.waitForSelector('section[data-state=complete]');
await tab.screenshot({ path: join(out, 'web-gallery.png') });
await (await tab.$('#choose')).uploadFile(otherFile);
await tab.waitForFunction(() => [...document.querySelectorAll('section')].every((s) => s.dataset.state === 'complete'));
await tab.click(`section:last-of-type li[data-index="${member}"] button.thumb`);
await tab.waitForFunction(() => document.getElementById('viewer').dataset.state === 'shown');
await tab.click('[data-zoom="4"]');
await (await tab.$('#viewer')).screenshot({ path: join(out, 'web-member.png') });
await browser.close();
rmSync(profile, { recursive: true, force: true });
