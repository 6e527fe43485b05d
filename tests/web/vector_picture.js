// regiontool vector's TopoJSON drawn in Chromium by the reference client, as
// a D3 or canvas map draws it: each feature that topojson-client's feature()
// gives, filled in its colour on a canvas of the mask's size, must give back
// the mask pixel for pixel (its borders run along pixel edges, so nothing is
// blended). With SCREENSHOT.png it also saves the picture the README shows:
// the regions filled, their shared borders stroked once from mesh(). Options
// for regiontool vector (--background, --simplify) change what the regions
// are, so with them only the picture is made.
//
// usage: NODE_PATH=MODULES/node_modules node vector_picture.js REGIONTOOL MASK.png WORK_DIR
//          [SCREENSHOT.png] [regiontool vector options...]
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { launch } = require('./browser');
const png = require('./png');

// Draws the topology on a canvas in the page and returns its RGBA pixels:
// the features filled, over `background`, and with `borders` the mesh of
// borders between two regions stroked on top.
async function draw(page, topology, width, height, scale, background, borders) {
  const data = await page.evaluate(
    (topology, width, height, scale, background, borders) => {
      const canvas = document.createElement('canvas');
      canvas.width = Math.round(width * scale);
      canvas.height = Math.round(height * scale);
      document.body.style.margin = '0';
      document.body.appendChild(canvas);
      const context = canvas.getContext('2d');
      context.fillStyle = background;
      context.fillRect(0, 0, canvas.width, canvas.height);
      context.setTransform(scale, 0, 0, scale, 0, 0);
      const trace = (geometry) => {
        const polygons = geometry.type === 'Polygon' ? [geometry.coordinates] : geometry.coordinates;
        for (const rings of polygons)
          for (const ring of rings) {
            context.moveTo(ring[0][0], ring[0][1]);
            for (const [x, y] of ring.slice(1)) context.lineTo(x, y);
            context.closePath();
          }
      };
      const regions = topology.objects.regions;
      for (const feature of topojson.feature(topology, regions).features) {
        if (!feature.geometry) continue;
        context.beginPath();
        trace(feature.geometry);
        context.fillStyle = feature.properties.colour;
        context.fill('evenodd');
      }
      if (borders) {
        context.beginPath();
        for (const line of topojson.mesh(topology, regions, (a, b) => a !== b).coordinates) {
          context.moveTo(line[0][0], line[0][1]);
          for (const [x, y] of line.slice(1)) context.lineTo(x, y);
        }
        context.lineWidth = 1.2 / scale;
        context.strokeStyle = 'rgba(20, 20, 20, 0.8)';
        context.stroke();
      }
      const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
      let text = '';
      for (let i = 0; i < pixels.length; i += 32768)
        text += String.fromCharCode.apply(null, pixels.subarray(i, i + 32768));
      return btoa(text);
    },
    topology, width, height, scale, background, borders);
  return Buffer.from(data, 'base64');
}

// Whether the features filled at the mask's size give back the mask.
async function compare(page, topology, mask, maskPath) {
  // Pixels of no region stay the canvas's own: transparent black.
  const drawn = await draw(page, topology, mask.width, mask.height, 1, 'rgba(0, 0, 0, 0)', false);
  let differing = 0, first = '';
  for (let i = 0; i < mask.width * mask.height; ++i) {
    const want = mask.rgba.subarray(i * 4, i * 4 + 4), got = drawn.subarray(i * 4, i * 4 + 4);
    // A transparent pixel of the mask is no region, whatever its colour bytes.
    const same = want[3] === 0 ? got[3] === 0 : want.equals(got);
    if (!same && differing++ === 0)
      first = `(${i % mask.width}, ${Math.floor(i / mask.width)}): mask ${[...want]}, drawn ${[...got]}`;
  }
  if (differing > 0) {
    console.error(`vector_picture.js: ${differing} pixels of the drawn TopoJSON differ from ${maskPath}; ` +
                  `first at ${first}`);
    return false;
  }
  console.log(`the TopoJSON drawn by topojson-client gives back all ${mask.width * mask.height} pixels of the mask`);
  return true;
}

async function main() {
  const [regiontool, maskPath, work, screenshot, ...options] = process.argv.slice(2);
  if (!regiontool || !maskPath || !work) {
    console.error('usage: node vector_picture.js REGIONTOOL MASK.png WORK_DIR [SCREENSHOT.png] [OPTIONS...]');
    process.exit(2);
  }
  const mask = png.decode(fs.readFileSync(maskPath));
  fs.mkdirSync(work, { recursive: true });
  const topologyPath = path.join(work, 'vector-picture.topojson');
  fs.rmSync(topologyPath, { force: true });
  execFileSync(regiontool, ['vector', maskPath, '-o', topologyPath, '--no-world', ...options], { stdio: 'inherit' });
  const topology = JSON.parse(fs.readFileSync(topologyPath, 'utf8'));

  const browser = await launch();
  let failures = 0;
  try {
    const page = await browser.newPage();
    await page.addScriptTag({ path: require.resolve('topojson-client') });
    if (options.length === 0 && !(await compare(page, topology, mask, maskPath))) ++failures;
    if (screenshot) {
      const scale = Math.min(1, 1024 / mask.width);
      const width = Math.round(mask.width * scale), height = Math.round(mask.height * scale);
      const pixels = await draw(page, topology, mask.width, mask.height, scale, '#1e4a78', true);
      fs.writeFileSync(screenshot, png.encode({ width, height, rgba: pixels }));
      console.log(`saved ${screenshot}`);
    }
  } finally {
    await browser.close();
  }
  process.exit(failures ? 1 : 0);
}
main().catch((e) => {
  console.error('vector_picture.js: ' + e.message);
  process.exit(1);
});
