// Measures regiontool web's page in headless Chromium on sites of 5,000 and
// 100,000 regions (Voronoi masks of 8192 x 8192) and of 1,000,000 (16384 x
// 16384): how long the whole map takes to be on the screen, the longest task
// on the page's main thread while the pointer sweeps the map (whole and
// zoomed in) and while the wheel zooms, the JavaScript heap, and the site's
// files. Each mask and its map (regiontool split) are made once in WORK_DIR;
// the sites are made afresh every run, with regiontool web --force.
//
// Every figure is the median of RUNS runs, each in a browser of its own. The
// longest task comes from a DevTools trace of the phase (every task, however
// short); the Long Tasks API's longest (tasks of 50 ms or more only; 0 when
// none) is printed beside it. Nothing here fails on speed: it prints figures.
//
// With --smoke, the 5,000 regions alone on a 2048 x 2048 mask, one run:
// that every figure can still be measured, any problem on the page failing it.
//
// usage: NODE_PATH=MODULES_DIR/node_modules node page_bench.js [--smoke] WORK_DIR REGIONTOOL PAGE_MASK
//   PAGE_BENCH_SIZES=5k,100k,1m   the sizes to measure (default all three)
//   PAGE_BENCH_RUNS=3             runs of each
//   PAGE_BENCH_OPEN_TIMEOUT_S=300 how long a page may take to settle first
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const { launch } = require('../tests/web/browser.js');

const args = process.argv.slice(2);
const SMOKE = args[0] === '--smoke';
if (SMOKE) args.shift();
const SIZES = SMOKE ? [{ name: '5k', side: 2048, regions: 5000 }] : [
  { name: '5k', side: 8192, regions: 5000 },
  { name: '100k', side: 8192, regions: 100000 },
  { name: '1m', side: 16384, regions: 1000000 }
];
const VIEWPORT = { width: 1280, height: 800, deviceScaleFactor: 1 };
const SWEEP_STEPS = 20;
const WHEEL_STEPS = 10;
const ZOOM_STEPS = 4; // wheel steps in about the centre before the zoomed sweep
const WHEEL_DELTA = 100; // pixels: a notch of a common mouse, about a level here
const STEP_TIMEOUT_MS = 120000;
// A wheel step at a zoom limit changes no view; after this long without one
// the step counts as done once the page has settled.
const NO_VIEW_MS = 3000;
// The labels' font, as a real map has one: what install-deps installs.
const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';

const [work, tool, maskMaker] = args.map((p) => p && path.resolve(p));
if (!maskMaker) {
  console.error('usage: NODE_PATH=MODULES_DIR/node_modules node page_bench.js [--smoke] WORK_DIR REGIONTOOL PAGE_MASK');
  process.exit(2);
}
const wanted = (process.env.PAGE_BENCH_SIZES || SIZES.map((s) => s.name).join(',')).split(',').map((s) => s.trim());
const unknown = wanted.filter((w) => !SIZES.some((s) => s.name === w));
if (unknown.length) {
  console.error(`page_bench: PAGE_BENCH_SIZES: no size ${unknown.join(', ')} (there are ${SIZES.map((s) => s.name)})`);
  process.exit(2);
}
const RUNS = SMOKE ? 1 : Math.max(1, parseInt(process.env.PAGE_BENCH_RUNS || '3', 10) || 3);
const OPEN_TIMEOUT_MS = 1000 * Math.max(1, parseFloat(process.env.PAGE_BENCH_OPEN_TIMEOUT_S || '300') || 300);

const count = (n) => n.toLocaleString('en-US');
const mib = (bytes) => (bytes / 1048576).toFixed(1);
const fixed = (n, digits = 1) => (n === null || n === undefined ? 'n/a' : n.toFixed(digits));
function median(values) {
  const sorted = values.filter((v) => v !== null && v !== undefined).sort((a, b) => a - b);
  if (!sorted.length) return null;
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Runs a program, its output kept for when it fails; seconds taken.
function run(program, args) {
  const start = process.hrtime.bigint();
  const result = childProcess.spawnSync(program, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (result.error) return { ok: false, seconds, output: String(result.error) };
  return { ok: result.status === 0, seconds, output: (result.stdout + result.stderr).trim() };
}

function filesUnder(dir) {
  let files = 0, bytes = 0;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      const inner = filesUnder(full);
      files += inner.files, bytes += inner.bytes;
    } else if (entry.isFile()) {
      files += 1, bytes += fs.statSync(full).size;
    }
  }
  return { files, bytes };
}

// The mask and the map, made once; the site, made every run. Null (having
// said why) when a step fails.
function makeSite(size) {
  const dir = path.join(work, size.name);
  const mask = path.join(dir, 'mask.png'), map = path.join(dir, 'map'), site = path.join(dir, 'site');
  fs.mkdirSync(dir, { recursive: true });
  const steps = [];
  const mapMade = fs.existsSync(path.join(map, 'regionlist.dat'));
  if (mapMade) steps.push(`map made earlier in ${dir}`);
  if (!mapMade && !fs.existsSync(mask)) {
    // Written aside and moved in, so an interrupted run leaves no half mask.
    const partial = mask + '.partial.png';
    const made = run(maskMaker, [partial, String(size.side), String(size.regions)]);
    if (!made.ok) return fail(size, 'making the mask', made.output);
    fs.renameSync(partial, mask);
    steps.push(`mask made in ${fixed(made.seconds)} s`);
  }
  if (!mapMade) {
    const args = ['split', mask, '-o', map, '--max-regions', String(size.regions), '--force'];
    if (fs.existsSync(FONT)) args.push('--font', FONT);
    const split = run(tool, args);
    if (!split.ok) return fail(size, 'regiontool split', split.output);
    steps.push(`map split in ${fixed(split.seconds)} s`);
  }
  const web = run(tool, ['web', map, '-o', site, '--force']);
  if (!web.ok) return fail(size, 'regiontool web', web.output);
  const { files, bytes } = filesUnder(site);
  steps.push(`site made in ${fixed(web.seconds)} s: ${count(files)} files, ${mib(bytes)} MiB`);
  console.log(`${size.name}: ${size.side} x ${size.side}, ${count(size.regions)} regions; ${steps.join('; ')}`);
  return { site, files, bytes };
}

function fail(size, what, output) {
  console.log(`${size.name}: ${what} failed:\n  ${output.split('\n').slice(-5).join('\n  ')}`);
  return null;
}

// Before the page's own scripts: every long task kept, and the moment the
// whole map is first settled noted on the first frame it is.
function recorder() {
  const bench = (window.pageBench = { longTasks: [], settledAt: null });
  try {
    new PerformanceObserver((list) => {
      for (const task of list.getEntries()) bench.longTasks.push([task.startTime, task.duration]);
    }).observe({ type: 'longtask', buffered: true });
  } catch (e) {
    bench.longTasks = null;
  }
  (function watch() {
    const status = window.regionMapStatus;
    if (status && status.firstFullRender !== null && typeof status.settled === 'function' && status.settled()) {
      bench.settledAt = performance.now();
      return;
    }
    requestAnimationFrame(watch);
  })();
}

// Waits for `predicate(arg)` in the page for up to `timeoutMs`, in waits
// short enough that no single DevTools call outlasts launch()'s protocol
// timeout while the page's main thread is busy. False when it never held.
async function waitIn(page, predicate, arg, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const left = deadline - Date.now();
    if (left <= 0) return false;
    try {
      await page.waitForFunction(predicate, { polling: 'raf', timeout: Math.min(left, 20000) }, arg);
      return true;
    } catch (e) {
      if (!/timed? ?out|exceeded/i.test(String(e && e.message))) throw e;
    }
  }
}

const views = (page) => page.evaluate(() => window.regionMapStatus.views);

// As browser.js's settle(): the view changed `atLeast` times in all (or none
// came for NO_VIEW_MS, at a zoom limit), everything asked for is drawn, then
// two frames more. False when the view was to change and did not.
async function settle(page, atLeast) {
  const moved =
    atLeast === undefined || (await waitIn(page, (n) => window.regionMapStatus.views >= n, atLeast, NO_VIEW_MS));
  if (!(await waitIn(page, () => window.regionMapStatus.settled(), null, STEP_TIMEOUT_MS)))
    throw new Error(`the page did not settle within ${STEP_TIMEOUT_MS / 1000} s`);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return moved;
}

// The longest task on the page's main thread in a trace: its renderer is the
// one TracingStartedInBrowser names for the page's main frame.
function longestTaskMs(traceBytes) {
  const trace = JSON.parse(Buffer.from(traceBytes).toString('utf8'));
  const events = trace.traceEvents || trace;
  const pids = new Set();
  for (const e of events)
    if (e.name === 'TracingStartedInBrowser')
      for (const frame of (e.args && e.args.data && e.args.data.frames) || [])
        if (frame.isOutermostMainFrame !== false && /^file:/.test(frame.url || '')) pids.add(frame.processId);
  const mainThreads = new Set();
  for (const e of events)
    if (e.ph === 'M' && e.name === 'thread_name' && e.args.name === 'CrRendererMain' && pids.has(e.pid))
      mainThreads.add(e.pid + ':' + e.tid);
  let longest = 0;
  for (const e of events)
    if (e.ph === 'X' && e.name === 'RunTask' && mainThreads.has(e.pid + ':' + e.tid)) longest = Math.max(longest, e.dur);
  return mainThreads.size ? longest / 1000 : null;
}

// Runs `phase` traced; the longest task in the trace and the longest the
// Long Tasks API reported meanwhile (0 for none).
async function measured(page, phase) {
  await page.tracing.start({ categories: ['disabled-by-default-devtools.timeline', 'devtools.timeline'] });
  const from = await page.evaluate(() => performance.now());
  await phase();
  const to = await page.evaluate(() => performance.now());
  const trace = await page.tracing.stop();
  const reported = await page.evaluate(([from, to]) => {
    const tasks = window.pageBench.longTasks;
    if (!tasks) return null;
    return tasks.filter(([start, length]) => start < to && start + length > from)
      .reduce((longest, [, length]) => Math.max(longest, length), 0);
  }, [from, to]);
  return { trace: longestTaskMs(trace), reported };
}

// SWEEP_STEPS points from near one corner of `box` to near the other,
// zigzagging so that each step lands well away from the last.
function sweep(box) {
  const points = [];
  for (let i = 0; i < SWEEP_STEPS; ++i) {
    const t = i / (SWEEP_STEPS - 1), side = i % 2 ? 0.04 : -0.04;
    points.push([Math.round(box.left + box.width * (0.08 + 0.84 * t + side)),
      Math.round(box.top + box.height * (0.1 + 0.8 * t - side))]);
  }
  return points;
}

async function hoverSweep(page, box) {
  for (const [x, y] of sweep(box)) {
    await page.mouse.move(x, y);
    await settle(page);
  }
}

async function wheel(page, deltaY) {
  const before = await views(page);
  await page.mouse.wheel({ deltaY });
  return settle(page, before + 1);
}

async function heapMiB(page, client) {
  await client.send('HeapProfiler.collectGarbage');
  return (await page.metrics()).JSHeapUsedSize / 1048576;
}

// One run in a fresh browser: opening, the sweep of the whole map, the wheel
// in and back out, then the sweep zoomed in.
async function measureOnce(site) {
  const browser = await launch();
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    page.on('requestfailed', (r) => {
      if (!/\/hit\//.test(r.url())) problems.push('request failed: ' + r.url());
    });
    await page.setViewport(VIEWPORT);
    await page.evaluateOnNewDocument(recorder);
    const client = await page.createCDPSession();
    const result = { problems };
    try {
      await page.goto('file://' + path.join(site, 'index.html'), { waitUntil: 'load', timeout: OPEN_TIMEOUT_MS });
    } catch (e) {
      result.notOpen = `not loaded within ${OPEN_TIMEOUT_MS / 1000} s (${String(e.message).split('\n')[0]})`;
      return result;
    }
    if (!(await waitIn(page, () => window.pageBench.settledAt !== null, null, OPEN_TIMEOUT_MS))) {
      result.notOpen = `not settled within ${OPEN_TIMEOUT_MS / 1000} s of loading`;
      return result;
    }
    [result.open, result.firstRender] = await page.evaluate(() =>
      [window.pageBench.settledAt, window.regionMapStatus.firstFullRender]);
    await settle(page);
    result.heapOpen = await heapMiB(page, client);

    // The whole map fitted to the page: the maps are square, so a square of
    // the page's shorter side in its middle.
    const side = Math.min(VIEWPORT.width, VIEWPORT.height);
    const box = { left: (VIEWPORT.width - side) / 2, top: (VIEWPORT.height - side) / 2, width: side, height: side };
    result.hover = await measured(page, () => hoverSweep(page, box));

    // About a point off the centre, in and back out.
    await page.mouse.move(Math.round(VIEWPORT.width * 0.43), Math.round(VIEWPORT.height * 0.57));
    await settle(page);
    const zoom = () => page.evaluate(() => window.regionMapStatus.map.getZoom());
    const fitted = await zoom();
    let still = 0;
    result.wheel = await measured(page, async () => {
      for (let step = 0; step < WHEEL_STEPS; ++step)
        if (!(await wheel(page, step < WHEEL_STEPS / 2 ? -WHEEL_DELTA : WHEEL_DELTA))) ++still;
    });
    // Back where it started, unless a step was lost.
    if (still || Math.abs((await zoom()) - fitted) > 0.01)
      problems.push(`the wheel went from zoom ${fixed(fitted, 2)} to ${fixed(await zoom(), 2)}, ` +
        `${still} of its steps changing no view`);

    await page.mouse.move(VIEWPORT.width >> 1, VIEWPORT.height >> 1);
    await settle(page);
    for (let step = 0; step < ZOOM_STEPS; ++step) await wheel(page, -WHEEL_DELTA);
    result.zoom = await zoom();
    result.hoverZoomed = await measured(page, () =>
      hoverSweep(page, { left: 0, top: 0, width: VIEWPORT.width, height: VIEWPORT.height }));
    result.heapEnd = await heapMiB(page, client);
    return result;
  } finally {
    await browser.close();
  }
}

async function measureSize(size) {
  const made = makeSite(size);
  if (!made) return { size, failed: true };
  const runs = [];
  for (let i = 0; i < RUNS; ++i) {
    let r;
    try {
      r = await measureOnce(made.site);
    } catch (e) {
      r = { notOpen: 'run failed: ' + String(e.message).split('\n')[0], problems: [] };
    }
    if (r.notOpen) {
      console.log(`${size.name} run ${i + 1}: ${r.notOpen}; no more runs of it`);
      break;
    }
    const tasks = (m) => `${fixed(m.trace)} ms (Long Tasks API ${m.reported === null ? 'n/a' : fixed(m.reported)})`;
    console.log(`${size.name} run ${i + 1}: settled ${fixed(r.open, 0)} ms (first full render ` +
      `${fixed(r.firstRender, 0)}); longest task: hover ${tasks(r.hover)}, wheel ${tasks(r.wheel)}, ` +
      `hover at zoom ${fixed(r.zoom, 2)} ${tasks(r.hoverZoomed)}; heap ${fixed(r.heapOpen)} MiB open, ` +
      `${fixed(r.heapEnd)} at the end` + (r.problems.length ? `; problems: ${r.problems.slice(0, 3).join('; ')}` +
        (r.problems.length > 3 ? ` (${r.problems.length} in all)` : '') : ''));
    runs.push(r);
  }
  const of = (pick) => median(runs.map(pick));
  return {
    // A smoke run is there to find a broken page or benchmark.
    failed: SMOKE && (runs.length < RUNS || runs.some((r) => r.problems.length)),
    size, runs: runs.length, files: made.files, bytes: made.bytes,
    open: of((r) => r.open), firstRender: of((r) => r.firstRender),
    hover: of((r) => r.hover.trace), hoverReported: of((r) => r.hover.reported),
    hoverZoomed: of((r) => r.hoverZoomed.trace), hoverZoomedReported: of((r) => r.hoverZoomed.reported),
    wheel: of((r) => r.wheel.trace), wheelReported: of((r) => r.wheel.reported),
    heapOpen: of((r) => r.heapOpen), heapEnd: of((r) => r.heapEnd)
  };
}

async function main() {
  const chosen = SIZES.filter((s) => wanted.includes(s.name));
  const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(`page benchmark: regiontool web's page in headless Chromium at ${VIEWPORT.width} x ${VIEWPORT.height}, ` +
    `${chosen.map((s) => count(s.regions)).join(', ')} regions; medians of ${RUNS} runs, a fresh browser each; ` +
    `load average ${load}\n`);
  const results = {};
  let failed = false;
  for (const size of chosen) {
    results[size.name] = await measureSize(size);
    failed = failed || Boolean(results[size.name].failed);
    console.log();
  }

  const measuredSizes = chosen.filter((s) => results[s.name].runs);
  if (measuredSizes.length) {
    const rows = [['regions', 'settled ms', 'first render ms', 'hover ms', 'zoomed hover ms', 'wheel ms',
      'heap MiB open/end', 'site files', 'site MiB']];
    for (const { name } of measuredSizes) {
      const r = results[name];
      rows.push([count(r.size.regions), fixed(r.open, 0), fixed(r.firstRender, 0), fixed(r.hover), fixed(r.hoverZoomed),
        fixed(r.wheel), `${fixed(r.heapOpen)}/${fixed(r.heapEnd)}`, count(r.files), mib(r.bytes)]);
    }
    const widths = rows[0].map((_, i) => Math.max(...rows.map((row) => row[i].length)));
    for (const row of rows) console.log(row.map((cell, i) => cell.padStart(widths[i])).join('  '));
    console.log('(longest main-thread tasks from DevTools traces; the Long Tasks API, which sees only tasks of ' +
      '50 ms or more, reported ' + measuredSizes.map(({ name }) => {
      const r = results[name];
      return `${name}: ${fixed(r.hoverReported)}, ${fixed(r.hoverZoomedReported)}, ${fixed(r.wheelReported)}`;
    }).join('; ') + ')\n');
  }

  const line = (name, value, target, digits = 3) =>
    console.log(`ratio ${name} ${value === null || value === undefined ? 'skipped' : Number(value.toFixed(digits))}` +
      (target ? ` (target <= ${target})` : ''));
  const got = (name) => results[name] && results[name].runs ? results[name] : null;
  const base = got('5k');
  for (const name of ['100k', '1m']) {
    if (!wanted.includes(name)) continue;
    const big = got(name);
    const target = name === '1m' ? 1.5 : 1.3;
    if (big && base) line(`page_open_${name}_vs_5k`, big.open / base.open, target);
    else console.log(`ratio page_open_${name}_vs_5k skipped: the ${big ? '5k' : name} page was not measured`);
  }
  for (const { name } of chosen) {
    const r = got(name);
    if (!r) {
      console.log(`ratio page_*_${name} skipped: the ${name} page was not measured`);
      continue;
    }
    line(`page_open_ms_${name}`, r.open, null, 0);
    line(`page_hover_longest_task_ms_${name}`, r.hover, 50, 1);
    line(`page_hover_zoomed_longest_task_ms_${name}`, r.hoverZoomed, 50, 1);
    line(`page_wheel_longest_task_ms_${name}`, r.wheel, 100, 1);
    line(`page_heap_mib_${name}`, r.heapEnd, null, 1);
  }
  for (const { name } of chosen) {
    const r = results[name];
    if (r.failed) continue;
    line(`site_files_${name}`, r.files, null, 0);
    line(`site_bytes_${name}`, r.bytes, null, 0);
  }
  if (results['100k'] && !results['100k'].failed)
    line('site_files_per_1000_regions', results['100k'].files / 100, 50, 2);
  console.log('(times are wall time on a machine other work may share; the ratios of the open times mean more ' +
    'than the times themselves)');
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error('page_bench:', e);
  process.exit(1);
});
