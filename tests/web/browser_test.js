// regiontool web's page in Debian's Chromium, looked at as a user would: the
// screen's pixels, from the file system and from a local web server.
//
// usage: node browser_test.js REGIONTOOL FONT.ttf
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const png = require('./png');
const { launch, openMap, settle, screen } = require('./browser');

const [REGIONTOOL, FONT] = process.argv.slice(2);
const UNPLACED = 0xffffffff;
const BACKGROUND = [0, 40, 255];
const YELLOW = [255, 255, 0];
const PAGE = { width: 1024, height: 800 };

// A 640 x 360 map: a square, a disc (transparent outside its circle), a
// dark square in the top-left corner and a light one in the bottom-right
// (looked at left of and above their labels), an unplaced region, and last
// a square that covers the first one's corner and spans four hit tiles.
const MAP = { width: 640, height: 360 };
const SQUARE = { number: 0, x: 40, y: 40, size: 160, colour: [200, 150, 50] };
const DISC = { number: 1, x: 260, y: 40, size: 160, colour: [60, 200, 120] };
const TOP_LEFT = { number: 2, x: 0, y: 0, size: 40, colour: [30, 30, 30] };
const BOTTOM_RIGHT = { number: 3, x: 600, y: 320, size: 40, colour: [250, 250, 250] };
const OVER = { number: 5, x: 180, y: 180, size: 90, colour: [90, 60, 200] };

function regionImage(region, inside) {
  const rgba = Buffer.alloc(region.size * region.size * 4);
  for (let y = 0; y < region.size; ++y)
    for (let x = 0; x < region.size; ++x) {
      if (!inside(x, y)) continue;
      rgba.set([...region.colour, 255], (y * region.size + x) * 4);
    }
  return png.encode({ width: region.size, height: region.size, rgba });
}

function makeMap(dir) {
  fs.mkdirSync(path.join(dir, 'region'), { recursive: true });
  const entries = [SQUARE, DISC, TOP_LEFT, BOTTOM_RIGHT, { x: UNPLACED, y: UNPLACED }, OVER];
  const list = Buffer.alloc(12 + 8 * entries.length);
  [entries.length, MAP.width, MAP.height].forEach((v, i) => list.writeUInt32LE(v, 4 * i));
  entries.forEach((e, i) => {
    list.writeUInt32LE(e.x, 12 + 8 * i);
    list.writeUInt32LE(e.y, 16 + 8 * i);
  });
  fs.writeFileSync(path.join(dir, 'regionlist.dat'), list);
  const r = DISC.size / 2;
  const shapes = [
    [SQUARE, () => true],
    [DISC, (x, y) => (x + 0.5 - r) ** 2 + (y + 0.5 - r) ** 2 <= r * r],
    [TOP_LEFT, () => true],
    [BOTTOM_RIGHT, () => true],
    [{ number: 4, size: 8, colour: [1, 2, 3] }, () => true],
    [OVER, () => true]
  ];
  for (const [region, inside] of shapes)
    fs.writeFileSync(path.join(dir, 'region', 'region' + region.number + '.png'), regionImage(region, inside));
  fs.copyFileSync(FONT, path.join(dir, 'stdfont.ttf'));
  // The user's columns: a name that would be markup if it were read as HTML.
  fs.writeFileSync(path.join(dir, 'regions.csv'),
    'region,colour,x,y,width,height,pixels,name,owner\n' +
    `0,#c89632,40,40,160,160,25600,"${HOSTILE_NAME.replace(/"/g, '""')}",Ann\n` +
    '1,#3cc878,260,40,160,160,20000,Disc,\n' +
    `2,#1e1e1e,0,0,40,40,1600,${RTL_NAME},Carol\n` +
    `3,#fafafa,600,320,40,40,1600,"${FORGED_NAME}",Bob\n` +
    `5,#5a3cc8,180,180,90,90,8100,${LONG_NAME},Eve\n`);
}
const HOSTILE_NAME = '<img src=x onerror="window.injected=1"> & "quoted" \'single\' <b>bold</b>';
// A field that would reverse what follows it, one that would draw a line of
// its own, and one word of 60,000 characters.
const RTL_NAME = '\u202egnp.exe';
const FORGED_NAME = 'Harbour\nRegion 7';
const LONG_NAME = 'W'.repeat(60000);

// Where a map pixel's centre is on the screen with the whole map fitted.
function fitted() {
  const scale = Math.min(PAGE.width / MAP.width, PAGE.height / MAP.height);
  const left = (PAGE.width - MAP.width * scale) / 2, top = (PAGE.height - MAP.height * scale) / 2;
  return { scale, at: (x, y) => [Math.round(left + (x + 0.5) * scale), Math.round(top + (y + 0.5) * scale)] };
}

function pixel(image, [x, y]) {
  const i = (y * image.width + x) * 4;
  return [image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]];
}
function near(actual, expected, slack = 3) {
  return actual.every((v, i) => Math.abs(v - expected[i]) <= slack);
}
function assertColour(image, point, expected, what) {
  const actual = pixel(image, point);
  assert.ok(near(actual, expected), `${what}: at ${point} the screen shows ${actual}, expected ${expected}`);
}

// The box of a label's glyphs: pixels like `colour` in the area right of and
// below the label's position (a quarter into its region).
function labelBox(image, [x0, y0], size, colour) {
  let box = null;
  for (let y = Math.max(0, y0 - 2); y < Math.min(image.height, y0 + 2 * size); ++y)
    for (let x = Math.max(0, x0 - 2); x < Math.min(image.width, x0 + 2 * size); ++x) {
      if (!near(pixel(image, [x, y]), colour, 60)) continue;
      box = box || { left: x, right: x, top: y, bottom: y };
      box.left = Math.min(box.left, x);
      box.right = Math.max(box.right, x);
      box.top = Math.min(box.top, y);
      box.bottom = Math.max(box.bottom, y);
    }
  return box && { ...box, height: box.bottom - box.top + 1 };
}

// How far a region of one flat colour reaches from `point` along a row and
// a column: the first pixels on each side that are no longer like the start.
function extent(image, [x, y]) {
  const start = pixel(image, [x, y]);
  const same = (p) => p[0] >= 0 && p[1] >= 0 && p[0] < image.width && p[1] < image.height &&
    !near(pixel(image, p), BACKGROUND, 40);
  assert.ok(!near(start, BACKGROUND, 40), `expected a region at ${x},${y}`);
  let left = x, right = x, top = y, bottom = y;
  while (same([left - 1, y])) --left;
  while (same([right + 1, y])) ++right;
  while (same([x, top - 1])) --top;
  while (same([x, bottom + 1])) ++bottom;
  return { left, right: right + 1, top, bottom: bottom + 1 };
}

// The info box's lines as text.
function infoLines(page) {
  return page.evaluate(() => Array.from(document.querySelector('.region-info').children).map((l) => l.textContent));
}
let work, site, browser, server, serverUrl;
const renderTimes = [];

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'regionview-web-'));
  makeMap(path.join(work, 'map'));
  site = path.join(work, 'site');
  childProcess.execFileSync(REGIONTOOL, ['web', path.join(work, 'map'), '-o', site, '--title', 'Test map'], {
    stdio: ['ignore', 'ignore', 'inherit']
  });
  browser = await launch();
  // A static server on the loopback address, on a port the system picks.
  server = childProcess.spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', site],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  serverUrl = await new Promise((resolve, reject) => {
    let said = '';
    server.stdout.on('data', (d) => {
      said += d;
      const port = /port (\d+)/.exec(said);
      if (port) resolve(`http://127.0.0.1:${port[1]}/index.html`);
    });
    server.on('exit', () => reject(new Error('the web server ended: ' + said)));
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
  if (work) fs.rmSync(work, { recursive: true, force: true });
  for (const [from, ms] of renderTimes) console.log(`first full render from ${from}: ${ms.toFixed(0)} ms`);
});

for (const from of ['file', 'http']) {
  test(`the page from ${from === 'file' ? 'the file system' : 'a web server'}`, async (t) => {
    const url = from === 'file' ? 'file://' + path.join(site, 'index.html') : serverUrl;
    const { page, rendered, problems } = await openMap(browser, url, PAGE.width, PAGE.height);
    renderTimes.push([from, rendered]);
    const { scale, at } = fitted();
    const labelSize = 40 * scale;
    const labelAt = (r) => at(r.x + r.size / 4, r.y + r.size / 4);

    await t.test('the whole map at the start, on the background', async () => {
      const shot = await screen(page);
      assertColour(shot, at(3, 3), TOP_LEFT.colour, 'the top-left corner of the map');
      assertColour(shot, at(BOTTOM_RIGHT.x + 3, BOTTOM_RIGHT.y + 3), BOTTOM_RIGHT.colour, 'the bottom-right corner');
      assertColour(shot, at(170, 170), SQUARE.colour, 'the square');
      assertColour(shot, at(340, 150), DISC.colour, 'the disc');
      assertColour(shot, at(320, 300), BACKGROUND, 'the map where no region is');
      assertColour(shot, [PAGE.width / 2, 10], BACKGROUND, 'above the map');
      assertColour(shot, [PAGE.width / 2, PAGE.height - 10], BACKGROUND, 'below the map');
      assert.ok(labelBox(shot, labelAt(SQUARE), labelSize, [0, 0, 0]), "the square's label, black");
      assert.ok(labelBox(shot, labelAt(DISC), labelSize, [0, 0, 0]), "the disc's label, black");
    });

    await t.test('the page and the map are named for screen readers, and the info box is a live region', async () => {
      const named = await page.evaluate(() => ({
        title: document.title,
        heading: document.querySelector('h1').textContent,
        description: document.querySelector('meta[name="description"]').content,
        region: [document.getElementById('map').getAttribute('role'), document.getElementById('map').getAttribute('aria-label')],
        noscript: document.querySelector('noscript').textContent,
        live: document.querySelector('.region-info').parentElement.getAttribute('aria-live')
      }));
      assert.strictEqual(named.title, 'Test map');
      assert.strictEqual(named.heading, 'Test map');
      assert.match(named.description, /^Test map: a map of numbered regions/);
      assert.deepStrictEqual(named.region, ['region', 'Test map']);
      assert.match(named.noscript, /needs JavaScript/);
      assert.strictEqual(named.live, 'polite');
    });

    await t.test('the region under the pointer tinted red, its label yellow and larger; the other not', async () => {
      const plain = labelBox(await screen(page), labelAt(SQUARE), labelSize, [0, 0, 0]);
      await page.mouse.move(...at(150, 170));
      await settle(page, 0);
      const shot = await screen(page);
      assertColour(shot, at(170, 170), [SQUARE.colour[0], 0, 0], 'the hovered square');
      assertColour(shot, at(340, 150), DISC.colour, 'the disc beside it');
      const lit = labelBox(shot, labelAt(SQUARE), labelSize, YELLOW);
      assert.ok(lit, "the square's label, yellow");
      assert.ok(lit.left >= plain.left - 1 && lit.top >= plain.top - 1, 'the label grows from its top left');
      const growth = lit.height / plain.height;
      assert.ok(growth > 1.04 && growth < 1.17, `the label grows by a tenth: ${plain.height} -> ${lit.height} px`);
    });

    await t.test("the info box shows the hovered region's number and columns as text, nothing else", async () => {
      await page.mouse.move(...at(150, 170));
      await settle(page, 0);
      const box = await page.evaluate(() => {
        const element = document.querySelector('.region-info');
        const rect = element.getBoundingClientRect();
        return {
          lines: Array.from(element.children).map((line) => line.textContent),
          elements: Array.from(element.querySelectorAll('*')).map((e) => e.nodeName),
          attributes: Array.from(element.querySelectorAll('*')).flatMap((e) => e.getAttributeNames()),
          injected: window.injected === undefined ? null : window.injected,
          images: document.querySelectorAll('img:not(.leaflet-tile):not(.leaflet-image-layer)').length,
          rect: [rect.left, rect.top, rect.width, rect.height]
        };
      });
      assert.deepStrictEqual(box.lines, ['Region 0', `name: ${HOSTILE_NAME}`, 'owner: Ann']);
      assert.ok(box.elements.every((name) => ['DIV', 'BDI'].includes(name)), `only the box's own lines: ${box.elements}`);
      assert.ok(box.attributes.every((name) => ['class', 'title'].includes(name)), `no attribute from the table: ${box.attributes}`);
      assert.strictEqual(box.images, 0, 'no image was made from the name');
      assert.strictEqual(box.injected, null, 'nothing from the table ran');
      assert.ok(box.rect[0] > PAGE.width / 2 && box.rect[1] < PAGE.height / 4, `the box is top right: ${box.rect}`);
      const shot = await screen(page);
      assertColour(shot, [Math.round(box.rect[0] + 3), Math.round(box.rect[1] + 3)], [217, 223, 255],
        "the box's own background");
      await page.mouse.move(...at(340, 150));
      await settle(page, 0);
      assert.deepStrictEqual(await infoLines(page), ['Region 1', 'name: Disc', 'owner: ']);
      await page.mouse.move(...at(320, 300));
      await settle(page, 0);
      assert.strictEqual(await page.evaluate(() => document.querySelector('.region-info').style.display), 'none',
        'no box where no region is');
    });

    await t.test('the info box stays small and in order whatever the fields hold', async () => {
      const look = async (region) => {
        await page.mouse.move(...at(region.x + region.size / 2, region.y + region.size / 2));
        await settle(page, 0);
        return page.evaluate(() => {
          const box = document.querySelector('.region-info');
          const rect = (e) => {
            const r = e.getBoundingClientRect();
            return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
          };
          return {
            box: rect(box),
            lines: Array.from(box.children).map((line) => ({
              text: line.textContent, title: line.title, ...rect(line),
              bidi: Array.from(line.querySelectorAll('bdi')).map((b) => getComputedStyle(b).unicodeBidi)
            }))
          };
        });
      };
      // A 60,000-character word: wrapped, cut after a few lines, whole in the title.
      let info = await look(OVER);
      assert.strictEqual(info.lines.length, 3, 'the number and two columns');
      assert.ok(info.box.bottom - info.box.top <= PAGE.height / 3, `at most a third of the map high: ${JSON.stringify(info.box)}`);
      assert.ok(info.box.left >= 0 && info.box.right <= PAGE.width, `within the page: ${JSON.stringify(info.box)}`);
      assert.ok(info.lines[1].bottom - info.lines[1].top <= 3 * 18 + 1, 'three lines of the long field at most');
      assert.strictEqual(info.lines[1].title, `name: ${LONG_NAME}`, 'the whole field in the title');
      assert.ok(info.lines[2].top >= info.lines[1].bottom - 0.5, 'the next field below it');
      assert.strictEqual(info.lines[2].text, 'owner: Eve');
      // A line break: a mark within the field's own line, no forged line.
      info = await look(BOTTOM_RIGHT);
      assert.deepStrictEqual(info.lines.map((l) => l.text), ['Region 3', 'name: Harbour\u23ceRegion 7', 'owner: Bob']);
      for (let i = 1; i < info.lines.length; ++i)
        assert.ok(info.lines[i].top >= info.lines[i - 1].bottom - 0.5, `line ${i} below the one before`);
      // A right-to-left override: the field and its column isolated.
      info = await look(TOP_LEFT);
      assert.deepStrictEqual(info.lines.map((l) => l.text), ['Region 2', `name: ${RTL_NAME}`, 'owner: Carol']);
      assert.deepStrictEqual(info.lines[1].bidi, ['isolate', 'isolate'], 'the column and the field isolated');
      await page.mouse.move(...at(320, 300));
      await settle(page, 0);
    });

    await t.test('hover goes by shape: a transparent corner of the disc lights nothing', async () => {
      await page.mouse.move(...at(DISC.x + 6, DISC.y + 6));
      await settle(page, 0);
      let shot = await screen(page);
      assertColour(shot, at(DISC.x + 6, DISC.y + 6), BACKGROUND, 'the corner under the pointer');
      assertColour(shot, at(340, 150), DISC.colour, 'the disc');
      assertColour(shot, at(170, 170), SQUARE.colour, 'the square');
      // Inside the circle it lights, and the tint keeps the disc's shape.
      await page.mouse.move(...at(DISC.x + 40, DISC.y + 80));
      await settle(page, 0);
      shot = await screen(page);
      assertColour(shot, at(340, 150), [DISC.colour[0], 0, 0], 'the hovered disc');
      assertColour(shot, at(DISC.x + 6, DISC.y + 6), BACKGROUND, "the disc's transparent corner");
    });

    await t.test('where a later region covers the hovered one, the later one shows untinted', async () => {
      await page.mouse.move(...at(150, 170));
      await settle(page, 0);
      let shot = await screen(page);
      assertColour(shot, at(170, 170), [SQUARE.colour[0], 0, 0], 'the hovered square');
      assertColour(shot, at(190, 190), OVER.colour, 'the square over its corner');
      // The covering square lit, over four tiles of hit data; the first not.
      await page.mouse.move(...at(240, 240));
      await settle(page, 0);
      shot = await screen(page);
      for (const point of [[190, 190], [230, 230], [262, 200], [200, 262], [262, 262]])
        assertColour(shot, at(...point), [OVER.colour[0], 0, 0], 'the hovered square over the other');
      assertColour(shot, at(170, 170), SQUARE.colour, 'the square under it');
    });

    await t.test('a wheel zoom keeps the point under the pointer; labels keep their size', async () => {
      const pointer = at(90, 130);
      await page.mouse.move(...pointer);
      await settle(page, 0);
      const before = await screen(page);
      const square = extent(before, pointer);
      const discLabel = labelBox(before, labelAt(DISC), labelSize, [0, 0, 0]);
      const views = await page.evaluate(() => window.regionMapStatus.views);
      await page.mouse.wheel({ deltaY: -25 });
      await settle(page, views + 1);
      const after = await screen(page);
      const grown = extent(after, pointer);
      const factor = (grown.right - grown.left) / (square.right - square.left);
      assert.ok(factor > 1.1, `the wheel zoomed in (by ${factor.toFixed(3)})`);
      // The one point that stays put under this zoom, from both edges.
      const fixedX = (grown.left - factor * square.left) / (1 - factor);
      const fixedY = (grown.top - factor * square.top) / (1 - factor);
      assert.ok(Math.abs(fixedX - pointer[0]) <= 2 && Math.abs(fixedY - pointer[1]) <= 2,
        `zoomed about ${fixedX.toFixed(1)},${fixedY.toFixed(1)}, the pointer is at ${pointer}`);
      const { left, top } = grown;
      const discNow = [Math.round(pointer[0] + (labelAt(DISC)[0] - pointer[0]) * factor),
        Math.round(pointer[1] + (labelAt(DISC)[1] - pointer[1]) * factor)];
      const zoomedLabel = labelBox(after, discNow, labelSize, [0, 0, 0]);
      assert.ok(zoomedLabel, `the disc's label near ${discNow} (the square now from ${left},${top})`);
      assert.ok(Math.abs(zoomedLabel.height - discLabel.height) <= 1,
        `the label keeps its size: ${discLabel.height} -> ${zoomedLabel.height} px`);
    });

    assert.deepStrictEqual(problems, [], 'the page reports no errors and loads everything it asks for');
    await page.close();
  });
}

// Seams: a 1536 x 1024 map tiled all over by 384 x 256 regions of warm
// colours, all with the same small blue, so that anything bluer inside the
// map is the blue background showing between tiles. Labels (black), the
// tint (red) and the hovered label (yellow) are all less blue.
const SEAM_MAP = { width: 1536, height: 1024, regionWidth: 384, regionHeight: 256 };
const SEAM_BLUE = 30;
const SEAM_COLOURS = [[220, 140, SEAM_BLUE], [170, 200, SEAM_BLUE], [240, 90, SEAM_BLUE], [120, 170, SEAM_BLUE]];

function makeSeamMap(dir) {
  fs.mkdirSync(path.join(dir, 'region'), { recursive: true });
  const columns = SEAM_MAP.width / SEAM_MAP.regionWidth, rows = SEAM_MAP.height / SEAM_MAP.regionHeight;
  const list = Buffer.alloc(12 + 8 * columns * rows);
  [columns * rows, SEAM_MAP.width, SEAM_MAP.height].forEach((v, i) => list.writeUInt32LE(v, 4 * i));
  for (let row = 0; row < rows; ++row)
    for (let column = 0; column < columns; ++column) {
      const n = row * columns + column;
      list.writeUInt32LE(column * SEAM_MAP.regionWidth, 12 + 8 * n);
      list.writeUInt32LE(row * SEAM_MAP.regionHeight, 16 + 8 * n);
      const colour = SEAM_COLOURS[(row * 3 + column) % SEAM_COLOURS.length];
      const rgba = Buffer.alloc(SEAM_MAP.regionWidth * SEAM_MAP.regionHeight * 4);
      for (let i = 0; i < rgba.length; i += 4) rgba.set([...colour, 255], i);
      fs.writeFileSync(path.join(dir, 'region', `region${n}.png`),
        png.encode({ width: SEAM_MAP.regionWidth, height: SEAM_MAP.regionHeight, rgba }));
    }
  fs.writeFileSync(path.join(dir, 'regionlist.dat'), list);
  fs.copyFileSync(FONT, path.join(dir, 'stdfont.ttf'));
}

// The pixels inside the map's area on the screen (two pixels in from its
// edges, which are drawn over the background) that are bluer than any
// colour of the map: the places between tiles where the background shows.
// The controls, which are meant to be over the map (the zoom and keys
// buttons, the hovered region's info box), are left out.
async function seams(page) {
  const box = await page.evaluate(({ width, height }) => {
    const map = window.regionMapStatus.map, size = map.getSize();
    const topLeft = map.latLngToContainerPoint([0, 0]);
    const bottomRight = map.latLngToContainerPoint([-height, width]);
    const controls = Array.from(document.querySelectorAll('.leaflet-control')).map((c) => c.getBoundingClientRect())
      .filter((r) => r.width > 0 && r.height > 0).map((r) => [r.left - 2, r.top - 2, r.right + 2, r.bottom + 2]);
    return {
      controls,
      left: Math.max(0, Math.ceil(topLeft.x) + 2), top: Math.max(0, Math.ceil(topLeft.y) + 2),
      right: Math.min(size.x, Math.floor(bottomRight.x) - 2), bottom: Math.min(size.y, Math.floor(bottomRight.y) - 2),
      zoom: map.getZoom()
    };
  }, SEAM_MAP);
  const shot = await screen(page);
  const found = { pixels: 0, rows: new Set(), columns: new Set(), first: null };
  for (let y = box.top; y < box.bottom; ++y)
    for (let x = box.left; x < box.right; ++x) {
      if (box.controls.some((c) => x >= c[0] && x < c[2] && y >= c[1] && y < c[3])) continue;
      const blue = shot.rgba[(y * shot.width + x) * 4 + 2];
      if (blue <= SEAM_BLUE + 6) continue;
      found.pixels += 1;
      found.rows.add(y);
      found.columns.add(x);
      found.first = found.first || [x, y, pixel(shot, [x, y])];
    }
  return { ...found, box };
}

test('no background shows between tiles, at fractional zooms too', async (t) => {
  const seamMap = path.join(work, 'seam-map'), seamSite = path.join(work, 'seam-site');
  makeSeamMap(seamMap);
  childProcess.execFileSync(REGIONTOOL, ['web', seamMap, '-o', seamSite], { stdio: ['ignore', 'ignore', 'inherit'] });
  const url = 'file://' + path.join(seamSite, 'index.html');
  const report = [];
  const check = async (page, what) => {
    const found = await seams(page);
    report.push(`${what} (zoom ${found.box.zoom.toFixed(3)}): ${found.pixels} pixels in ` +
      `${found.columns.size} columns, ${found.rows.size} rows`);
    return [what, found];
  };
  const failures = [];
  for (const [width, height] of [[1024, 800], [777, 555], [1301, 917]]) {
    const { page, problems } = await openMap(browser, url, width, height);
    const results = [await check(page, `${width}x${height} fitted`)];
    // Zoomed by the map to levels between those of the tiles, about a
    // corner where four 1:1 tiles meet (a little off it, so no edge falls
    // on a whole pixel).
    for (const zoom of [-2.3, -1.6, -0.9, -0.35, 0.45, 1.3, 2.7]) {
      const views = await page.evaluate(() => window.regionMapStatus.views);
      await page.evaluate((z) => window.regionMapStatus.map.setView([-512.37, 768.61], z, { animate: false }), zoom);
      await settle(page, views + 1);
      results.push(await check(page, `${width}x${height} setZoom`));
      // A zoom without animation keeps the labels: the one of the region
      // right of and below the centre, when it is in view.
      const label = await page.evaluate(([x, y]) => window.regionMapStatus.map.latLngToContainerPoint([-y, x]),
        [768 + SEAM_MAP.regionWidth / 4, 512 + SEAM_MAP.regionHeight / 4]);
      if (label.x < width - 40 && label.y < height - 40) {
        const at = [Math.round(label.x), Math.round(label.y)];
        assert.ok(labelBox(await screen(page), at, 30, [0, 0, 0]), `at zoom ${zoom}, a label at ${at}`);
      }
    }
    // And by the wheel, about the pointer, a step at a time.
    await page.evaluate(({ width, height }) =>
      window.regionMapStatus.map.fitBounds([[0, 0], [-height, width]], { animate: false }), SEAM_MAP);
    await page.mouse.move(Math.round(width * 0.43), Math.round(height * 0.57));
    for (let step = 0; step < 6; ++step) {
      const views = await page.evaluate(() => window.regionMapStatus.views);
      await page.mouse.wheel({ deltaY: -37 });
      await settle(page, views + 1);
      results.push(await check(page, `${width}x${height} wheel ${step + 1}`));
    }
    for (const [what, found] of results)
      if (found.pixels > 0) failures.push(`${what}: ${found.pixels} background pixels, the first ${JSON.stringify(found.first)}`);
    assert.deepStrictEqual(problems, [], 'the page reports no errors and loads everything it asks for');
    await page.close();
  }
  t.diagnostic(report.join('\n'));
  assert.deepStrictEqual(failures, [], 'no background between tiles');

  // Nor a line of another level: in a copy of the site whose other levels'
  // tiles are all bluer than the map, none of that blue shows at zooms
  // between the levels (the level shown is the nearest, as Leaflet picks it).
  const levels = fs.readdirSync(path.join(seamSite, 'tiles')).length;
  const blueTile = png.encode({ width: 256, height: 256,
    rgba: Buffer.alloc(256 * 256 * 4).fill(Buffer.from([0, 0, 255, 255])) });
  const levelFailures = [];
  for (const zoom of [-2.3, -1.6, -0.9, -0.35, 0.45, 1.3]) {
    const level = Math.max(0, Math.min(levels - 1, Math.round(zoom) + levels - 1));
    const copy = path.join(work, `seam-site-level-${level}`);
    if (!fs.existsSync(copy)) {
      fs.cpSync(seamSite, copy, { recursive: true });
      for (let other = 0; other < levels; ++other) {
        if (other === level) continue;
        const dir = path.join(copy, 'tiles', String(other));
        for (const column of fs.readdirSync(dir))
          for (const file of fs.readdirSync(path.join(dir, column)))
            fs.writeFileSync(path.join(dir, column, file), blueTile);
      }
    }
    const { page, problems } = await openMap(browser, 'file://' + path.join(copy, 'index.html'), 1024, 800);
    const views = await page.evaluate(() => window.regionMapStatus.views);
    await page.evaluate((z) => window.regionMapStatus.map.setView([-512.37, 768.61], z, { animate: false }), zoom);
    await settle(page, views + 1);
    const found = await seams(page);
    if (found.pixels > 0)
      levelFailures.push(`zoom ${zoom}, level ${level}: ${found.pixels} pixels of another level, the first ` +
                         JSON.stringify(found.first));
    assert.deepStrictEqual(problems, [], 'the page reports no errors and loads everything it asks for');
    await page.close();
  }
  assert.deepStrictEqual(levelFailures, [], 'no other level between tiles');
});

// Many labels: a 3200 x 2400 map with a 20 x 15 grid of 16-pixel squares,
// 160 pixels apart, and last one more square over a corner of the one at
// (160, 160), whose label overlaps that one's.
const GRID_MAP = { width: 3200, height: 2400, columns: 20, rows: 15, step: 160, size: 16 };
const GRID_EXTRA = { x: 170, y: 166 };

function makeGridMap(dir) {
  fs.mkdirSync(path.join(dir, 'region'), { recursive: true });
  const places = [];
  for (let row = 0; row < GRID_MAP.rows; ++row)
    for (let column = 0; column < GRID_MAP.columns; ++column)
      places.push([column * GRID_MAP.step, row * GRID_MAP.step]);
  places.push([GRID_EXTRA.x, GRID_EXTRA.y]);
  const list = Buffer.alloc(12 + 8 * places.length);
  [places.length, GRID_MAP.width, GRID_MAP.height].forEach((v, i) => list.writeUInt32LE(v, 4 * i));
  places.forEach(([x, y], n) => {
    list.writeUInt32LE(x, 12 + 8 * n);
    list.writeUInt32LE(y, 16 + 8 * n);
    const rgba = Buffer.alloc(GRID_MAP.size * GRID_MAP.size * 4);
    for (let i = 0; i < rgba.length; i += 4) rgba.set([200, 120 + (n % 5) * 20, 40, 255], i);
    fs.writeFileSync(path.join(dir, 'region', `region${n}.png`), png.encode({ width: GRID_MAP.size, height: GRID_MAP.size, rgba }));
  });
  fs.writeFileSync(path.join(dir, 'regionlist.dat'), list);
  fs.copyFileSync(FONT, path.join(dir, 'stdfont.ttf'));
}

// Counts the labels the page draws: every fillText on a canvas.
async function countText(page) {
  await page.evaluateOnNewDocument(() => {
    const fillText = CanvasRenderingContext2D.prototype.fillText;
    window.textDrawn = 0;
    CanvasRenderingContext2D.prototype.fillText = function (...args) {
      window.textDrawn += 1;
      return fillText.apply(this, args);
    };
  });
}
async function textDrawnBy(page, action) {
  const before = await page.evaluate(() => window.textDrawn);
  await action();
  return (await page.evaluate(() => window.textDrawn)) - before;
}
function screenPoint(page, [x, y]) {
  return page.evaluate(([x, y]) => {
    const p = window.regionMapStatus.map.latLngToContainerPoint([-y - 0.5, x + 0.5]);
    return [Math.round(p.x), Math.round(p.y)];
  }, [x, y]);
}

test('a hover draws again only what it changes, as a full draw would', async (t) => {
  const gridMap = path.join(work, 'grid-map'), gridSite = path.join(work, 'grid-site');
  makeGridMap(gridMap);
  // Every label, though few would fit their 16-pixel squares: many in view.
  childProcess.execFileSync(REGIONTOOL, ['web', gridMap, '-o', gridSite, '--labels', 'all'],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  const labels = GRID_MAP.columns * GRID_MAP.rows + 1;
  const extra = labels - 1, under = GRID_MAP.columns + 1;
  // Map points and the region each lights: across borders, between the two
  // squares whose labels overlap, and off any region.
  const moves = [
    [[GRID_EXTRA.x + 10, GRID_EXTRA.y + 10], extra],
    [[163, 163], under],
    [[GRID_EXTRA.x + 2, GRID_EXTRA.y + 2], extra],
    [[168, 175], under],
    [[250, 250], -1],
    [[1600 + 5, 960 + 5], 130],
    [[GRID_EXTRA.x + 12, GRID_EXTRA.y + 3], extra]
  ];
  for (const scale of [1, 2]) {
    await t.test(`at ${scale} device pixel${scale > 1 ? 's' : ''} a CSS pixel`, async () => {
      const { page, problems } = await openMap(browser, 'file://' + path.join(gridSite, 'index.html'),
        PAGE.width, PAGE.height, { scale, prepare: countText });
      await settle(page, 0);
      let previous = await screen(page);
      for (const [point, number] of moves) {
        const drawnByHover = await textDrawnBy(page, async () => {
          await page.mouse.move(...await screenPoint(page, point));
          await settle(page, 0);
        });
        const lit = await page.evaluate(() => {
          const box = document.querySelector('.region-info');
          return box.style.display === 'none' ? 'none' : box.firstChild.textContent;
        });
        assert.strictEqual(lit, number < 0 ? 'none' : `Region ${number}`, `the region lit at ${point}`);
        const hovered = await screen(page);
        assert.ok(!hovered.rgba.equals(previous.rgba), `the screen changed for ${point}`);
        // The same view drawn whole: a pan by nothing redraws the overlay.
        const views = await page.evaluate(() => window.regionMapStatus.views);
        const drawnWhole = await textDrawnBy(page, async () => {
          await page.evaluate(() => window.regionMapStatus.map.panBy([0, 0]));
          await settle(page, views + 1);
        });
        const full = await screen(page);
        assert.strictEqual(drawnWhole, labels, 'a full draw draws every label');
        assert.ok(drawnByHover <= 12, `a hover over ${point} drew ${drawnByHover} labels`);
        const differing = hovered.rgba.findIndex((v, i) => v !== full.rgba[i]);
        assert.strictEqual(differing, -1, `after the hover over ${point} the screen is as a full draw makes it; ` +
          `it differs first at pixel ${Math.floor(differing / 4) % hovered.width},` +
          `${Math.floor(differing / 4 / hovered.width)}`);
        previous = full;
      }
      assert.deepStrictEqual(problems, [], 'the page reports no errors and loads everything it asks for');
      await page.close();
    });
  }

  await t.test('pointer moves within a frame make one hover update, at the last place', async () => {
    const { page } = await openMap(browser, 'file://' + path.join(gridSite, 'index.html'), PAGE.width, PAGE.height);
    await settle(page, 0);
    const points = [];
    for (let column = 0; column < 8; ++column) points.push(await screenPoint(page, [column * GRID_MAP.step + 8, 8]));
    const updates = await page.evaluate((points) => {
      const map = document.getElementById('map'), before = window.regionMapStatus.hoverUpdates;
      // All within one task, so one frame. This frame callback comes after
      // the page's (asked for first), and before hit data arriving later
      // could ask for another look.
      for (const [x, y] of points)
        map.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: y, bubbles: true }));
      return new Promise((resolve) => requestAnimationFrame(() =>
        resolve(window.regionMapStatus.hoverUpdates - before)));
    }, points);
    assert.strictEqual(updates, 1, `${points.length} moves`);
    await settle(page, 0);
    assert.strictEqual((await infoLines(page))[0], 'Region 7', 'the region under the last move');
    await page.close();
  });
});

// Labels that can be read: on a 1024 x 800 map (shown whole at 1:1), a wide
// region whose label fits, a thin one whose label fits only from twice the
// scale of the whole map on, and two whose labels would overlap until four
// times it: the larger's shows first. And one whose image cannot be loaded,
// whose label always shows, as the viewer shows it.
const LABEL_MAP = { width: 1024, height: 800 };
const LABEL_REGIONS = [
  { x: 0, y: 0, width: 600, height: 400 },    // 0: fits
  { x: 300, y: 450, width: 30, height: 300 },  // 1: fits from about 1.13
  { x: 700, y: 0, width: 300, height: 300 },   // 2: over 3's label, larger
  { x: 740, y: 40, width: 180, height: 180 },  // 3: apart from 2's from 2.6
  { x: 100, y: 600, width: 0, height: 0 }      // 4: its image cannot be loaded
];

function makeLabelMap(dir) {
  fs.mkdirSync(path.join(dir, 'region'), { recursive: true });
  const list = Buffer.alloc(12 + 8 * LABEL_REGIONS.length);
  [LABEL_REGIONS.length, LABEL_MAP.width, LABEL_MAP.height].forEach((v, i) => list.writeUInt32LE(v, 4 * i));
  LABEL_REGIONS.forEach((r, n) => {
    list.writeUInt32LE(r.x, 12 + 8 * n);
    list.writeUInt32LE(r.y, 16 + 8 * n);
    if (r.width === 0) {
      fs.writeFileSync(path.join(dir, 'region', `region${n}.png`), 'not a picture');
      return;
    }
    const rgba = Buffer.alloc(r.width * r.height * 4);
    for (let i = 0; i < rgba.length; i += 4) rgba.set([60 + 40 * n, 200 - 30 * n, 90, 255], i);
    fs.writeFileSync(path.join(dir, 'region', `region${n}.png`), png.encode({ width: r.width, height: r.height, rgba }));
  });
  fs.writeFileSync(path.join(dir, 'regionlist.dat'), list);
  fs.copyFileSync(FONT, path.join(dir, 'stdfont.ttf'));
}

// The texts of the labels drawn by a full draw of the view at `zoom` (the
// map's scale 2^zoom here) about map point `centre`, and the lit one.
async function labelsDrawn(page, centre, zoom) {
  await page.evaluate(() => {
    const fillText = CanvasRenderingContext2D.prototype.fillText;
    if (!window.textsDrawn) {
      CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
        window.textsDrawn.push(text);
        return fillText.call(this, text, ...rest);
      };
    }
    window.textsDrawn = [];
  });
  const views = await page.evaluate(() => window.regionMapStatus.views);
  await page.evaluate(([x, y, z]) => window.regionMapStatus.map.setView([-y, x], z, { animate: false }),
    [...centre, zoom]);
  await settle(page, views + 1);
  return page.evaluate(() => window.textsDrawn.slice().sort());
}

test('labels show where they fit, the larger of two that would overlap, the lit one always', async () => {
  const labelMap = path.join(work, 'label-map');
  makeLabelMap(labelMap);
  const sites = {};
  for (const labels of ['fit', 'all']) {
    sites[labels] = path.join(work, `label-site-${labels}`);
    const args = ['web', labelMap, '-o', sites[labels]].concat(labels === 'all' ? ['--labels', 'all'] : []);
    childProcess.execFileSync(REGIONTOOL, args, { stdio: ['ignore', 'ignore', 'ignore'] });
  }
  // The overlay reaches past the view, so a zoomed view may draw labels
  // just outside it too: each case names what must and must not be drawn.
  const cases = [
    // site, centre, zoom, labels drawn, labels not drawn
    ['fit', [512, 400], 0, ['0', '2', '4'], ['1', '3']],
    ['fit', [500, 400], 1, ['1'], ['3']],
    ['fit', [780, 100], 2, ['2', '3'], []],
    ['all', [512, 400], 0, ['0', '1', '2', '3', '4'], []]
  ];
  for (const [labels, centre, zoom, shown, hidden] of cases) {
    const { page, problems } = await openMap(browser, 'file://' + path.join(sites[labels], 'index.html'),
      PAGE.width, PAGE.height);
    const drawn = await labelsDrawn(page, centre, zoom);
    const what = `--labels ${labels}, zoom ${zoom} about ${centre}: drew ${drawn}`;
    for (const text of shown) assert.ok(drawn.includes(text), `${what}; expected ${text}`);
    for (const text of hidden) assert.ok(!drawn.includes(text), `${what}; expected no ${text}`);
    assert.deepStrictEqual(problems, [], 'the page reports no errors and loads everything it asks for');
    await page.close();
  }

  // The thin region's label, hidden at the whole map's view, shows lit
  // while the pointer is on the region, and goes again when it leaves.
  const { page } = await openMap(browser, 'file://' + path.join(sites.fit, 'index.html'), PAGE.width, PAGE.height);
  assert.deepStrictEqual(await labelsDrawn(page, [512, 400], 0), ['0', '2', '4']);
  const thin = await screenPoint(page, [315, 600]);
  await page.mouse.move(...thin);
  await settle(page, 0);
  assert.strictEqual((await infoLines(page))[0], 'Region 1');
  const lit = await page.evaluate(() => {
    const at = window.regionMapStatus.map.latLngToContainerPoint([-(450 + 75), 300 + 7]);
    return [Math.round(at.x), Math.round(at.y)];
  });
  assert.ok(labelBox(await screen(page), lit, 60, YELLOW), 'the lit label of the thin region, yellow');
  await page.mouse.move(...await screenPoint(page, [100, 100]));
  await settle(page, 0);
  assert.ok(!labelBox(await screen(page), lit, 60, YELLOW), 'no lit label once the pointer has left');
  assert.ok(!labelBox(await screen(page), lit, 60, [0, 0, 0]), 'and no plain one either');
  await page.close();
});

// A 1100 x 600 map: labels in three levels of cells (2048, 1024 and 512
// pixels square), a half-transparent square in the top-left cell and an
// opaque one far from it.
const CELL_MAP = { width: 1100, height: 600 };
const HALF_CLEAR = { x: 40, y: 40, size: 200, colour: [250, 200, 10], alpha: 128 };
const FAR = { x: 800, y: 300, size: 200, colour: [20, 160, 60], alpha: 255 };

function makeCellMap(dir) {
  fs.mkdirSync(path.join(dir, 'region'), { recursive: true });
  const regions = [HALF_CLEAR, FAR];
  const list = Buffer.alloc(12 + 8 * regions.length);
  [regions.length, CELL_MAP.width, CELL_MAP.height].forEach((v, i) => list.writeUInt32LE(v, 4 * i));
  regions.forEach((r, n) => {
    list.writeUInt32LE(r.x, 12 + 8 * n);
    list.writeUInt32LE(r.y, 16 + 8 * n);
    const rgba = Buffer.alloc(r.size * r.size * 4);
    for (let i = 0; i < rgba.length; i += 4) rgba.set([...r.colour, r.alpha], i);
    fs.writeFileSync(path.join(dir, 'region', `region${n}.png`), png.encode({ width: r.size, height: r.size, rgba }));
  });
  fs.writeFileSync(path.join(dir, 'regionlist.dat'), list);
  fs.writeFileSync(path.join(dir, 'regions.csv'),
    'region,colour,x,y,width,height,pixels,name\n0,#fac80a,40,40,200,200,40000,Shallows\n1,#14a03c,800,300,200,200,40000,Far\n');
}

test('the page asks only for what its view shows, and tints a half-transparent region as it is', async () => {
  const cellMap = path.join(work, 'cell-map'), cellSite = path.join(work, 'cell-site');
  makeCellMap(cellMap);
  childProcess.execFileSync(REGIONTOOL, ['web', cellMap, '-o', cellSite], { stdio: ['ignore', 'ignore', 'inherit'] });
  const asked = [];
  const { page, problems } = await openMap(browser, 'file://' + path.join(cellSite, 'index.html'),
    PAGE.width, PAGE.height, {
      prepare: (p) => p.on('request', (r) => {
        const file = path.relative(cellSite, decodeURIComponent(new URL(r.url()).pathname));
        if (/^(labels|hit|top)\//.test(file)) asked.push(file);
      })
    });
  const take = () => asked.splice(0).sort();
  await settle(page, 0);
  assert.deepStrictEqual(take(), ['labels/0/0-0.js'], 'the whole map: its one cell of labels, no hit data');

  // Five times the whole map's scale about (100, 100): the cells of the
  // next two levels too, of each only the top-left one, which the view
  // reaches with its margin.
  const views = await page.evaluate(() => window.regionMapStatus.views);
  await page.evaluate(() => {
    const map = window.regionMapStatus.map;
    map.setView([-100, 100], map.getZoom() + Math.log2(5), { animate: false });
  });
  await settle(page, views + 1);
  assert.deepStrictEqual(take(), ['labels/1/0-0.js', 'labels/2/0-0.js'], 'zoomed in: one cell of each finer level');

  // A hover loads the hit data and top pixels of the tile under the
  // pointer, and the info box's fields come with the labels' cell.
  await page.mouse.move(...await screenPoint(page, [100, 100]));
  await settle(page, 0);
  assert.deepStrictEqual(take(), ['hit/0-0.js', 'top/0-0.png']);
  assert.deepStrictEqual(await infoLines(page), ['Region 0', 'name: Shallows']);
  // The tint is the region's own colour, red kept, at its own alpha, over
  // the map: not the map's pixel there tinted.
  const blend = (a, b) => Math.round((a * HALF_CLEAR.alpha + b * (255 - HALF_CLEAR.alpha)) / 255);
  const mapPixel = HALF_CLEAR.colour.map((c, i) => blend(c, BACKGROUND[i]));
  const tinted = [blend(HALF_CLEAR.colour[0], mapPixel[0]), blend(0, mapPixel[1]), blend(0, mapPixel[2])];
  assertColour(await screen(page), await screenPoint(page, [150, 150]), tinted, 'the half-transparent square lit');
  assert.deepStrictEqual(problems, [], 'the page reports no errors and loads everything it asks for');
  await page.close();
});

test('zooming back out shows the tiles it showed at once, asks for none anew, and looks as it did', async () => {
  const keptMap = path.join(work, 'kept-map'), keptSite = path.join(work, 'kept-site');
  makeCellMap(keptMap);
  childProcess.execFileSync(REGIONTOOL, ['web', keptMap, '-o', keptSite], { stdio: ['ignore', 'ignore', 'inherit'] });
  const asked = [];
  // A small page, so that the whole map shows at a quarter of its size:
  // two levels of tiles above the 1:1 ones.
  const { page, problems } = await openMap(browser, 'file://' + path.join(keptSite, 'index.html'), 320, 200, {
    prepare: (p) => p.on('request', (r) => {
      const file = path.relative(keptSite, decodeURIComponent(new URL(r.url()).pathname));
      if (/^tiles\//.test(file)) asked.push(file);
    })
  });
  await settle(page, 0);
  const whole = await screen(page);
  const fitted = await page.evaluate(() => window.regionMapStatus.map.getZoom());
  // Zooms about the map's middle; how many tile layers are still waiting
  // for a tile just after the view has changed.
  const zoomTo = async (zoom) => {
    const views = await page.evaluate(() => window.regionMapStatus.views);
    const waiting = await page.evaluate(async (z) => {
      const map = window.regionMapStatus.map;
      map.setView([-300, 550], z, { animate: false });
      await Promise.resolve();
      let loading = 0;
      map.eachLayer((layer) => { if (layer instanceof L.TileLayer && layer.isLoading()) ++loading; });
      return loading;
    }, zoom);
    await settle(page, views + 1);
    return waiting;
  };
  for (const step of [1, 2, 3]) await zoomTo(fitted + step);
  const levels = new Set(asked.map((file) => file.split('/')[1]));
  assert.ok(levels.size >= 3, `the way in shows tiles of three levels (${[...levels]})`);
  asked.splice(0);
  for (const step of [2, 1, 0])
    assert.strictEqual(await zoomTo(fitted + step), 0, `the way back out shows its tiles at once (zoom +${step})`);
  assert.deepStrictEqual(asked, [], 'and asks for none anew');
  assert.ok((await screen(page)).rgba.equals(whole.rgba), 'and the whole map looks as it did');
  assert.deepStrictEqual(problems, []);
  await page.close();
});

// The rules of axe-core (pinned in package-lock.json) that the page as it is
// now breaks, a line each: the rule and the elements.
async function accessibilityViolations(page) {
  if (!(await page.evaluate(() => !!window.axe)))
    await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
  // Without preloading, which fetches the style sheets again (refused from
  // the file system); it reads them from the page.
  return page.evaluate(async () => (await window.axe.run(document, { preload: false })).violations.map((v) =>
    `${v.id} (${v.help}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
}

// The live region's text: what a screen reader announces.
function announced(page) {
  return page.evaluate(() => document.querySelector('[aria-live="polite"]').textContent);
}
function focused(page) {
  return page.evaluate(() => {
    const e = document.activeElement;
    return e.id || e.getAttribute('aria-label') || e.nodeName;
  });
}

test('the keyboard alone reaches the map, lights regions, reads their data and zooms', async () => {
  const { page, problems } = await openMap(browser, 'file://' + path.join(site, 'index.html'), PAGE.width, PAGE.height);
  const { at } = fitted();
  assert.deepStrictEqual(await accessibilityViolations(page), [], 'axe-core on the whole map');
  const middleLeft = [1, PAGE.height / 2], inside = [4, PAGE.height / 2];
  assertColour(await screen(page), middleLeft, BACKGROUND, 'no ring before the map has the focus');
  await page.keyboard.press('Tab');
  assert.strictEqual(await focused(page), 'map', 'the first Tab reaches the map');
  const ringed = await screen(page);
  assertColour(ringed, middleLeft, [0, 0, 0], "the focus ring's dark edge");
  assertColour(ringed, inside, [255, 255, 255], "the focus ring's light edge");

  // n and p step through the regions in view by number; the data is read
  // from the live region, and the lit region is tinted as under the pointer.
  const steps = [
    ['n', 'Region 0', `name: ${HOSTILE_NAME}`],
    ['n', 'Region 1', 'name: Disc'],
    ['p', 'Region 0', 'owner: Ann']
  ];
  for (const [key, number, field] of steps) {
    await page.keyboard.press(key);
    await settle(page, 0);
    const text = await announced(page);
    assert.ok(text.startsWith(number) && text.includes(field), `after ${key}: "${text.slice(0, 80)}"`);
  }
  assertColour(await screen(page), at(170, 170), [SQUARE.colour[0], 0, 0], 'the square lit by the keys');
  assert.deepStrictEqual(await accessibilityViolations(page), [], 'axe-core with a region lit');
  await page.keyboard.press('Escape');
  await settle(page, 0);
  assert.strictEqual(await announced(page), '', 'Escape puts the lit region out');
  assertColour(await screen(page), at(170, 170), SQUARE.colour, 'the square no longer lit');

  // ? lists the keys; Escape closes the list.
  const keysShown = () => page.evaluate(() => !document.getElementById('region-keys').hidden);
  await page.keyboard.press('?');
  assert.ok(await keysShown(), '? shows the keys');
  assert.match(await page.evaluate(() => document.getElementById('region-keys').textContent), /n and p/);
  await page.keyboard.press('Escape');
  assert.ok(!(await keysShown()), 'Escape closes the list');

  // The zoom buttons come next in the Tab order, named.
  await page.keyboard.press('Tab');
  assert.strictEqual(await focused(page), 'Zoom in');
  const zoom = await page.evaluate(() => window.regionMapStatus.map.getZoom());
  const views = await page.evaluate(() => window.regionMapStatus.views);
  await page.keyboard.press('Enter');
  await settle(page, views + 1);
  const zoomed = await page.evaluate(() => window.regionMapStatus.map.getZoom());
  assert.ok(zoomed > zoom, `Enter on Zoom in zoomed in: ${zoom} -> ${zoomed}`);
  await page.keyboard.press('Tab');
  assert.strictEqual(await focused(page), 'Zoom out');
  await page.keyboard.press('Tab');
  assert.strictEqual(await focused(page), 'Keys');
  assert.deepStrictEqual(problems, [], 'the page reports no errors and loads everything it asks for');
  await page.close();
});

test('on a phone a tap lights a region and shows its data in a panel; a tap or Escape puts it out', async () => {
  const { KnownDevices } = require('puppeteer-core');
  const phone = KnownDevices['iPhone 15'];
  const { page, problems } = await openMap(browser, 'file://' + path.join(site, 'index.html'),
    phone.viewport.width, phone.viewport.height, { prepare: (p) => p.emulate(phone) });
  const lit = () => page.evaluate(() => {
    const box = document.querySelector('.region-info');
    return box.style.display === 'none' ? 'none' : box.firstChild.textContent;
  });
  // Taps apart by more than a double tap's time, which would zoom.
  const tap = async (point) => {
    await new Promise((resolve) => setTimeout(resolve, 700));
    await page.touchscreen.tap(...await screenPoint(page, point));
    await settle(page, 0);
  };
  // Each case: where to tap (or a key), and the region lit after it.
  const cases = [
    [[120, 120], 'Region 0'],
    [[130, 100], 'none'],        // the same region again
    [[340, 150], 'Region 1'],
    [[120, 120], 'Region 0'],    // another region: lit instead
    [[320, 300], 'none'],        // off any region
    [[340, 150], 'Region 1'],
    ['Escape', 'none']
  ];
  for (const [where, expected] of cases) {
    if (where === 'Escape') {
      await page.keyboard.press('Escape');
      await settle(page, 0);
    } else {
      await tap(where);
    }
    assert.strictEqual(await lit(), expected, `after ${where}`);
  }
  // The long field: a panel along the bottom, as wide as the screen, that
  // scrolls instead of growing past a third of it.
  await tap([OVER.x + 45, OVER.y + 45]);
  assert.strictEqual(await lit(), 'Region 5');
  const panel = await page.evaluate(() => {
    const box = document.querySelector('.region-info'), r = box.getBoundingClientRect();
    return { left: r.left, right: r.right, bottom: r.bottom, height: r.height, overflow: getComputedStyle(box).overflowY };
  });
  const { width, height } = phone.viewport;
  assert.ok(Math.abs(panel.left) <= 1 && Math.abs(panel.right - width) <= 1 && Math.abs(panel.bottom - height) <= 1,
    `a panel along the bottom: ${JSON.stringify(panel)}`);
  assert.ok(panel.height <= height * 0.35 + 1, `at most 35% of the screen high: ${panel.height}`);
  assert.strictEqual(panel.overflow, 'auto', 'and it scrolls');
  assert.deepStrictEqual(await accessibilityViolations(page), [], 'axe-core on a phone with a region lit');
  // A tap on the cut field opens it in full, within the panel, which scrolls.
  const field = () => page.evaluate(() => {
    const box = document.querySelector('.region-info'), r = box.children[1].getBoundingClientRect();
    return { at: [Math.round(r.left + 20), Math.round(r.top + 10)], height: r.height,
      box: box.getBoundingClientRect().height, scrolls: box.scrollHeight > box.clientHeight };
  });
  const cut = await field();
  await new Promise((resolve) => setTimeout(resolve, 700));
  await page.touchscreen.tap(...cut.at);
  await settle(page, 0);
  const open = await field();
  assert.strictEqual(await lit(), 'Region 5', 'the tap on the panel leaves the region lit');
  assert.ok(open.height > 3 * cut.height, `the field opened: ${cut.height} -> ${open.height} px high`);
  assert.ok(open.box <= height * 0.35 + 1 && open.scrolls, `the panel stays as high and scrolls: ${JSON.stringify(open)}`);
  await page.keyboard.press('Escape');
  await settle(page, 0);
  // A drag lights nothing where it ends.
  const from = await screenPoint(page, [320, 300]), to = await screenPoint(page, [120, 120]);
  const views = await page.evaluate(() => window.regionMapStatus.views);
  await page.touchscreen.touchStart(...from);
  await page.touchscreen.touchMove(...to);
  await page.touchscreen.touchEnd();
  await settle(page, views + 1);
  assert.strictEqual(await lit(), 'none', 'a drag lights nothing');
  // A region the panel would cover: the map moves up, so that the tapped
  // place shows above the panel.
  await page.evaluate(({ x, y }) => {
    const map = window.regionMapStatus.map;
    map.setView([-(y + 20), x + 20], map.getZoom() + 1, { animate: false });
    map.panBy([0, -(map.getSize().y / 2 - 20)], { animate: false });
  }, BOTTOM_RIGHT);
  await settle(page, 0);
  const covered = [BOTTOM_RIGHT.x + 20, BOTTOM_RIGHT.y + 20];
  assert.ok((await screenPoint(page, covered))[1] > phone.viewport.height - 40, 'the region is at the bottom');
  await tap(covered);
  await settle(page, 0);
  assert.strictEqual(await lit(), 'Region 3');
  const top = await page.evaluate(() => document.querySelector('.region-info').getBoundingClientRect().top);
  const tapped = await screenPoint(page, covered);
  assert.ok(tapped[1] < top, `the tapped place (${tapped}) shows above the panel (from ${top})`);
  assert.deepStrictEqual(problems, [], 'the page reports no errors and loads everything it asks for');
  await page.close();
});
