// Saves a screenshot of a site made by regiontool web, as a user sees it
// first: node screenshot.js SITE OUT.png [WIDTHxHEIGHT] [X,Y to point at]
'use strict';
const fs = require('fs');
const path = require('path');
const { launch, openMap, settle } = require('./browser');

async function main() {
  const [site, out, size = '1024x800', pointer] = process.argv.slice(2);
  if (!site || !out) {
    console.error('usage: node screenshot.js SITE OUT.png [WIDTHxHEIGHT] [X,Y]');
    process.exit(2);
  }
  const [width, height] = size.split('x').map(Number);
  const browser = await launch();
  try {
    const { page } = await openMap(browser, 'file://' + path.resolve(site, 'index.html'), width, height);
    if (pointer) {
      const [x, y] = pointer.split(',').map(Number);
      await page.mouse.move(x, y);
      await settle(page, 0);
    }
    fs.writeFileSync(out, await page.screenshot({ type: 'png' }));
  } finally {
    await browser.close();
  }
}
main().catch((e) => {
  console.error('screenshot.js: ' + e.message);
  process.exit(1);
});
