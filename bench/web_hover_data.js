// Weighs the two ways regiontool web's page can tell which region is under
// the pointer, on the benchmark's map: what each loads, how long it takes to
// read, and what one look-up costs.
//   hit/: which region is on top at each 1:1 pixel, one file per tile,
//         loaded the first time the pointer comes to that tile (what web writes);
//   alpha.js: every region's alpha as runs per row and its box, all loaded at
//         the start (written by web_bench).
//
// usage: node web_hover_data.js SITE ALPHA_JS
'use strict';
const fs = require('fs');
const path = require('path');

const [site, alphaFile] = process.argv.slice(2);
if (!alphaFile) {
  console.error('usage: node web_hover_data.js SITE ALPHA_JS');
  process.exit(2);
}
// A site or alpha.js laid out otherwise than this expects: one line that says
// what could not be measured, not a stack trace.
process.on('uncaughtException', (e) => {
  console.log(`web_hover_data: could not measure the hover data in ${site}: ${String(e && e.message).split('\n')[0]}`);
  process.exit(1);
});
const LOOKUPS = 200000;
const TILE = 256;
const data = (() => {
  let map;
  new Function('window', fs.readFileSync(path.join(site, 'data', 'map.js'), 'utf8') + '\nwindow.m = regionMapData;')(
    (map = {}));
  return map.m;
})();

function evaluate(file, name) {
  let value;
  new Function(name, fs.readFileSync(file, 'utf8'))((...args) => (value = args));
  return value;
}

// Random points on the map, the same for both.
let seed = 12345;
function random() {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return seed / 0x80000000;
}
const points = Array.from({ length: LOOKUPS }, () => [Math.floor(random() * data.width), Math.floor(random() * data.height)]);

function timed(fn) {
  const start = process.hrtime.bigint();
  const result = fn();
  return [result, Number(process.hrtime.bigint() - start) / 1e6];
}

// hit/: every tile read once (the page reads only those the pointer visits).
const hitDir = path.join(site, 'hit');
const hitFiles = fs.readdirSync(hitDir);
const hitBytes = hitFiles.reduce((sum, f) => sum + fs.statSync(path.join(hitDir, f)).size, 0);
const hits = {};
const [, hitParse] = timed(() => {
  for (const f of hitFiles) {
    const [column, row, rows] = evaluate(path.join(hitDir, f), 'regionHits');
    hits[column + ',' + row] = rows;
  }
});
function hitAt(x, y) {
  const column = Math.floor(x / TILE), row = Math.floor(y / TILE);
  const runs = hits[column + ',' + row][y - row * TILE];
  let left = x - column * TILE;
  for (let i = 0; i < runs.length; i += 2) {
    if (left < runs[i]) return runs[i + 1] - 1;
    left -= runs[i];
  }
  return -1;
}

// alpha.js: all regions at once, with a grid of the boxes over each cell.
const alphaBytes = fs.statSync(alphaFile).size;
const [[regions], alphaParse] = timed(() => evaluate(alphaFile, 'regionAlpha'));
const grid = {};
const [, gridBuild] = timed(() => {
  regions.forEach((r, n) => {
    const [x, y, w, h] = r;
    for (let cy = Math.floor(y / TILE); cy <= Math.floor((y + h - 1) / TILE); ++cy)
      for (let cx = Math.floor(x / TILE); cx <= Math.floor((x + w - 1) / TILE); ++cx)
        (grid[cx + ',' + cy] = grid[cx + ',' + cy] || []).push(n);
  });
});
function alphaAt(x, y) {
  const cell = grid[Math.floor(x / TILE) + ',' + Math.floor(y / TILE)] || [];
  for (let i = cell.length - 1; i >= 0; --i) {
    const [rx, ry, w, h, rows] = regions[cell[i]];
    if (x < rx || y < ry || x >= rx + w || y >= ry + h) continue;
    const runs = rows[y - ry];
    let left = x - rx;
    for (let k = 0; k < runs.length; ++k) {
      if (left < runs[k]) {
        if (k % 2 === 1) return cell[i];
        break;
      }
      left -= runs[k];
    }
  }
  return -1;
}

const [hitAnswers, hitLookup] = timed(() => points.map(([x, y]) => hitAt(x, y)));
const [alphaAnswers, alphaLookup] = timed(() => points.map(([x, y]) => alphaAt(x, y)));
const disagree = hitAnswers.filter((n, i) => n !== alphaAnswers[i]).length;
const perTile = hitBytes / hitFiles.length;
console.log(`hover data on the ${data.width} x ${data.height} map of ${regions.length} regions (${LOOKUPS} look-ups)`);
console.log(`  hit/ (written): ${(hitBytes / 1048576).toFixed(1)} MiB in ${hitFiles.length} files, ` +
  `${(perTile / 1024).toFixed(1)} KiB and ${(hitParse / hitFiles.length).toFixed(2)} ms to read per tile visited, ` +
  `${((hitLookup * 1e6) / LOOKUPS).toFixed(0)} ns a look-up`);
console.log(`  alpha.js (all at the start): ${(alphaBytes / 1048576).toFixed(1)} MiB, ` +
  `${(alphaParse + gridBuild).toFixed(0)} ms to read, ${((alphaLookup * 1e6) / LOOKUPS).toFixed(0)} ns a look-up`);
console.log(`  answers that differ: ${disagree}`);
console.log(`ratio hover_hit_lookup_vs_alpha_lookup ${(hitLookup / alphaLookup).toFixed(3)}`);
// The two must agree on every point: anything else is a fault in one of them.
console.log(`ratio hover_answers_that_differ ${disagree} (target 0)`);
