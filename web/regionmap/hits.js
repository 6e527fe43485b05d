// Which region is on top at each pixel, and the placed regions' boxes: the
// hit data, loaded a 1:1 tile at a time.
(function (rm) {
  'use strict';

  var data = rm.data;

  // The placed regions' boxes by number, [x, y, width, height], as the hit
  // data of the tiles they are on top in arrives: a hover finds its region
  // there first.
  var boxes = (rm.boxes = {});

  // Which region is on top at each 1:1 pixel, loaded a tile at a time the
  // first time the pointer or a tint comes to it. undefined: not asked for;
  // null: loading; otherwise rows of runs [length, number + 1, ...].
  // `ownTop` says whether the tile has top pixels of its own to tint (where
  // a region is not opaque); elsewhere the tile's own picture is them.
  var hits = (rm.hits = {}), ownTop = (rm.ownTop = {});
  var hitsLoading = 0;
  rm.hitsLoading = function () { return hitsLoading; };
  window.regionHits = function (column, row, rows, found, top) {
    var litHadBox = !!boxes[rm.lit];
    for (var i = 0; i + 4 < found.length; i += 5) boxes[found[i]] = found.slice(i + 1, i + 5);
    var key = column + ',' + row;
    if (hits[key] === null) hitsLoading -= 1;
    hits[key] = rows;
    ownTop[key] = !!top;
    rm.hoverSoon();
    rm.hitsArrived(column, row);
    rm.tapHitsArrived();
    // A region chosen by a key before its box came: its tint and lit label.
    if (rm.lit >= 0 && !litHadBox && boxes[rm.lit]) rm.repaint([rm.lit]);
  };
  rm.loadHits = function (column, row) {
    var key = column + ',' + row;
    if (!rm.onMapTile(column, row)) {
      hits[key] = [];
      return;
    }
    hits[key] = null;
    hitsLoading += 1;
    rm.loadScript(rm.fillPath(data.hitPath, { x: column, y: row }), function () {
      if (hits[key] === null) hitsLoading -= 1;
      hits[key] = [];
      rm.hitsArrived(column, row);
      rm.tapHitsArrived();
    });
  };
  // The number of the region on top at map pixel (x, y), or -1.
  rm.regionAt = function (x, y) {
    if (!(x >= 0 && y >= 0 && x < data.width && y < data.height)) return -1;
    var column = Math.floor(x / data.tileSize), row = Math.floor(y / data.tileSize);
    var rows = hits[column + ',' + row];
    if (rows === undefined) rm.loadHits(column, row);
    if (!rows) return -1;
    var runs = rows[y - row * data.tileSize];
    if (!runs) return -1;
    var left = x - column * data.tileSize;
    for (var i = 0; i < runs.length; i += 2) {
      if (left < runs[i]) return runs[i + 1] - 1;
      left -= runs[i];
    }
    return -1;
  };
})(window.regionMap);
