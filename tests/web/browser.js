// Debian's Chromium, headless, driven over DevTools by puppeteer-core: the
// page opened, waited for, looked at as pixels.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const png = require('./png');

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
// Waits that only matter when something is broken.
const PAGE_TIMEOUT_MS = 60000;

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'regionview-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--user-data-dir=' + profile
    ],
    protocolTimeout: PAGE_TIMEOUT_MS
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Opens `url` in a page of `width` x `height` and waits for the map's first
// full render (tiles and labels); returns the page and that time in ms.
// `scale` is the device pixel ratio; `prepare(page)` runs before the page
// loads.
async function openMap(browser, url, width, height, { scale = 1, prepare = null } = {}) {
  const page = await browser.newPage();
  page.setDefaultTimeout(PAGE_TIMEOUT_MS);
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('requestfailed', (r) => {
    if (!/\/hit\//.test(r.url())) problems.push('request failed: ' + r.url());
  });
  await page.setViewport({ width, height, deviceScaleFactor: scale });
  if (prepare) await prepare(page);
  await page.goto(url);
  await page.waitForFunction(() => window.regionMapStatus && window.regionMapStatus.firstFullRender !== null);
  const rendered = await page.evaluate(() => window.regionMapStatus.firstFullRender);
  return { page, rendered, problems };
}

// Waits until the view has changed `views` times in all and everything the
// page asked for (tiles, hit data, the tint) is drawn, then two frames more.
async function settle(page, views) {
  await page.waitForFunction((n) => window.regionMapStatus.views >= n, {}, views);
  await page.waitForFunction(() => window.regionMapStatus.settled());
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

async function screen(page) {
  return png.decode(Buffer.from(await page.screenshot({ type: 'png' })));
}

module.exports = { launch, openMap, settle, screen };
