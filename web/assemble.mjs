// node assemble.mjs WEB_DIR MODULE_JS OUTPUT_HTML
// Makes the page one self-contained file: index.html with style.css and
// app.js inline, the worker's source (the emscripten module, which carries
// the WebAssembly inline, then worker.js) as a string the page turns into a
// Blob worker, and a Content-Security-Policy that admits exactly these
// inline blocks (by their SHA-256) and forbids every request.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync, renameSync } from 'node:fs';

const [webDir, moduleJs, output] = process.argv.slice(2);
const read = (name) => readFileSync(name, 'utf8');

const workerSource = read(moduleJs) + '\n' + read(`${webDir}/worker.js`);
// A string literal inside <script>: "</" must not end the element.
const workerLiteral = JSON.stringify(workerSource).replace(/<\//g, '<\\/').replace(/<!--/g, '<\\!--');
const script = `const PLAKT_WORKER_SOURCE = ${workerLiteral};\n${read(`${webDir}/app.js`)}`;
const style = read(`${webDir}/style.css`);
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

const policy = [
  "default-src 'none'",
  `script-src ${hash(script)} 'wasm-unsafe-eval'`,
  `style-src ${hash(style)}`,
  'worker-src blob:',
  'img-src blob: data:',
  "connect-src 'none'",
  "font-src 'none'",
  "media-src 'none'",
  "object-src 'none'",
  "frame-src 'none'",
  "form-action 'none'",
  "base-uri 'none'",
].join('; ');

let page = read(`${webDir}/index.html`);
const replaceOnce = (marker, text) => {
  if (!page.includes(marker)) throw new Error(`index.html lacks ${marker}`);
  page = page.replace(marker, () => text);
};
replaceOnce('<!--policy-->', `<meta http-equiv="Content-Security-Policy" content="${policy}">`);
replaceOnce('<!--style-->', `<style>${style}</style>`);
replaceOnce('<!--script-->', `<script>${script}</script>`);
writeFileSync(output + '.tmp', page);
renameSync(output + '.tmp', output);
