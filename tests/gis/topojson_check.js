// regiontool vector's TopoJSON read by topojson-client, as web maps read it:
// feature() must give the GeoJSON that vector writes for the same mask,
// coordinate for coordinate; neighbors() must give the pairs that regiontool
// neighbours lists (regions sharing a pixel edge share an arc, regions
// meeting at a corner share none); and each border must be one arc, used at
// most once each way round.
//
// usage: NODE_PATH=MODULES/node_modules node topojson_check.js
//          (NAME MAP.topojson MAP.geojson NEIGHBOURS.csv)...
'use strict';
const assert = require('assert');
const fs = require('fs');
const topojson = require('topojson-client');

function readJson(path) {
  return JSON.parse(fs.readFileSync(path, 'utf8'));
}

// regiontool neighbours' pairs of regions, as "a,b" with a < b; its 'edge'
// and 'none' rows name no region.
function neighbourPairs(path) {
  const pairs = new Set();
  for (const line of fs.readFileSync(path, 'utf8').trim().split('\n').slice(1)) {
    const [region, neighbour] = line.split(',');
    if (/^\d+$/.test(neighbour)) pairs.add(`${region},${neighbour}`);
  }
  return pairs;
}

function topologyPairs(topology) {
  const geometries = topology.objects.regions.geometries;
  const pairs = new Set();
  topojson.neighbors(geometries).forEach((around, i) => {
    for (const j of around) {
      const [a, b] = [geometries[i].id, geometries[j].id].sort((x, y) => x - y);
      pairs.add(`${a},${b}`);
    }
  });
  return pairs;
}

// An arc's points as a key that is the same run either way round and, for a
// closed arc, from whichever point it starts.
function arcKey(arc) {
  let x = 0, y = 0;
  const points = arc.map(([dx, dy]) => [(x += dx), (y += dy)]);
  const closed = points.length > 2 && points[0][0] === x && points[0][1] === y;
  const text = (run) => run.map((p) => p.join(' ')).join(',');
  if (!closed) {
    const reversed = [...points].reverse();
    return [text(points), text(reversed)].sort()[0];
  }
  const ring = points.slice(0, -1);
  const keys = [];
  for (const run of [ring, [...ring].reverse()])
    for (let i = 0; i < run.length; ++i) keys.push(text([...run.slice(i), ...run.slice(0, i)]));
  return keys.sort()[0];
}

// Every arc reference of the regions' rings, each ring a list of them.
function arcReferences(topology) {
  const refs = [];
  for (const geometry of topology.objects.regions.geometries) {
    if (geometry.type === 'Polygon') refs.push(...geometry.arcs.flat());
    else if (geometry.type === 'MultiPolygon') refs.push(...geometry.arcs.flat(2));
  }
  return refs;
}

function check(topologyPath, geoJsonPath, neighboursPath) {
  const topology = readJson(topologyPath);
  const geoJson = readJson(geoJsonPath);
  const problems = [];

  const features = topojson.feature(topology, topology.objects.regions).features;
  if (features.length !== geoJson.features.length)
    problems.push(`${features.length} features, the GeoJSON has ${geoJson.features.length}`);
  features.forEach((feature, i) => {
    try {
      assert.deepStrictEqual(feature, geoJson.features[i]);
    } catch (error) {
      problems.push(`feature ${i} differs from the GeoJSON's:\n  ${JSON.stringify(feature)}\n  ` +
                    JSON.stringify(geoJson.features[i]));
    }
  });

  const want = neighbourPairs(neighboursPath);
  const got = topologyPairs(topology);
  const missing = [...want].filter((pair) => !got.has(pair));
  const extra = [...got].filter((pair) => !want.has(pair));
  if (missing.length || extra.length)
    problems.push(`neighbors() lacks [${missing.join(' ')}] and has [${extra.join(' ')}] beyond regiontool neighbours`);

  const seen = new Map();
  topology.arcs.forEach((arc, i) => {
    const key = arcKey(arc);
    if (seen.has(key)) problems.push(`arcs ${seen.get(key)} and ${i} are the same border`);
    seen.set(key, i);
  });
  // Once on each side at most: one region's ring forward, its neighbour's
  // backward.
  const uses = new Map();
  for (const ref of arcReferences(topology)) {
    const use = ref < 0 ? `~${~ref}` : `${ref}`;
    uses.set(use, (uses.get(use) || 0) + 1);
  }
  for (const [use, count] of uses) if (count > 1) problems.push(`arc ${use} used ${count} times`);
  topology.arcs.forEach((_, i) => {
    if (!uses.has(`${i}`) && !uses.has(`~${i}`)) problems.push(`arc ${i} is used by no region`);
  });
  return problems;
}

function main(args) {
  if (args.length === 0 || args.length % 4 !== 0) {
    console.error('usage: topojson_check.js (NAME MAP.topojson MAP.geojson NEIGHBOURS.csv)...');
    return 2;
  }
  let failed = 0;
  for (let i = 0; i < args.length; i += 4) {
    const problems = check(args[i + 1], args[i + 2], args[i + 3]);
    console.log(`${problems.length ? 'FAIL' : 'ok'}: ${args[i]} (TopoJSON)`);
    for (const problem of problems) console.log(`FAIL: ${args[i]}: ${problem}`);
    if (problems.length) ++failed;
  }
  return failed ? 1 : 0;
}

process.exitCode = main(process.argv.slice(2));
