import puppeteer from 'puppeteer-core';
import { mkdtempSync } from 'node:fs';
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox','--disable-gpu','--disable-quic','--no-first-run','--disable-background-networking','--disable-component-update','--disable-sync', '--user-data-dir=' + mkdtempSync('/tmp/chr-')] });
const page = await browser.newPage();
page.on('console', (m) => console.log('console:', m.type(), m.text()));
page.on('pageerror', (e) => console.log('pageerror:', e.message));
page.on('request', (r) => console.log('request:', r.url().slice(0, 80)));
await page.goto('file:///work/wt-web/build/web/plakt.html');
const input = await page.$('#choose');
await input.uploadFile(process.argv[2]);
await page.waitForSelector('section[data-state=complete], section[data-state=unreadable]', { timeout: 30000 });
console.log(await page.$eval('#files', (e) => e.innerText.slice(0, 1500)));
await page.setViewport({ width: 1100, height: 800 });
await page.screenshot({ path: '/tmp/smoke.png' });
await browser.close();
