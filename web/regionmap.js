// The region map page. Leaflet shows the tiles, zooms and pans; a canvas over
// the tiles draws the labels and the tint of the region under the pointer.
// Everything it reads comes in through <script> elements, so the page also
// works opened from the file system, where scripts may not fetch files.
(function () {
  'use strict';

  var data = window.regionMapData;
  var style = data.style;
  var FONT_FAMILY = 'RegionLabels';
  // How far past the view the overlay reaches, as a share of the view, so a
  // drag shows labels before it ends: Leaflet's own choice. Each frame that
  // changes the overlay hands the whole canvas to the compositor, which
  // costs in proportion to its area (about 60 ms a frame for half a view
  // each side, without a GPU).
  var OVERLAY_PADDING = 0.1;

  // Timings and counts a test or a curious user can read, and the Leaflet
  // map; `settled()` says whether everything asked for so far is on the screen.
  var status = (window.regionMapStatus = { firstFullRender: null, views: 0, settled: null });

  function cssColour(rgb) {
    return 'rgb(' + rgb.join(',') + ')';
  }
  function fillPath(pattern, values) {
    return pattern.replace(/\{(\w)\}/g, function (_, key) { return values[key]; });
  }

  document.title = data.title;
  var container = document.getElementById('map');
  container.style.background = cssColour(style.background);

  // Map pixels are Leaflet's simple coordinates with y turned down; zoom 0 is
  // 1:1 and each level of tiles below it halves the scale.
  function latLngOf(x, y) { return L.latLng(-y, x); }
  var finestLevel = data.levels - 1;
  var mapBounds = L.latLngBounds(latLngOf(0, Math.max(data.height, 1)), latLngOf(Math.max(data.width, 1), 0));

  var map = L.map(container, {
    crs: L.CRS.Simple,
    zoomSnap: 0,
    zoomControl: false,
    attributionControl: false,
    // Tiles show the moment they load, as the viewer draws: no fade, so the
    // tile layer's 'load' means they are on the screen.
    fadeAnimation: false,
    // Leaflet clamps fitting to these; the real lower bound follows the fit.
    minZoom: -64,
    maxZoom: 6
  });
  status.map = map;
  map.fitBounds(mapBounds, { animate: false });
  var fitZoom = map.getZoom();
  map.setMinZoom(fitZoom - 2);
  // Labels keep the size on the screen they have when the whole map is shown.
  var fitScale = map.getZoomScale(fitZoom, 0);
  var labelPixels = style.labelSize * fitScale;

  // Between zoom levels tiles meet at fractions of a screen pixel, where
  // Chromium draws each tile's edge partly transparent: whatever is under the
  // tiles would show through in thin lines. Under the tiles lies a copy of
  // them, each stretched by SEAM_OVERLAP of its pixels to the right and down
  // (except on the map's own edges), so what shows there is the same tiles'
  // pixels, never the background or another level. A level is shown at no
  // less than 1/sqrt(2) of its size, so the copy reaches past every seam by
  // more than a screen pixel.
  var SEAM_OVERLAP = 2;
  var tileOptions = {
    tileSize: data.tileSize,
    minZoom: -1000,
    maxZoom: 1000,
    minNativeZoom: -finestLevel,
    maxNativeZoom: 0,
    zoomOffset: finestLevel,
    bounds: mapBounds,
    noWrap: true
  };
  // A tile layer that keeps the elements of the tiles it last showed, to
  // show them again when the view comes back: zooming in and back out, or
  // panning back, asks for nothing anew. It is bounded: what it drops is
  // garbage for the browser to collect, and each image collected costs the
  // collector's pause time (a wheel step on a million-region map once paused
  // for 150 ms, collecting the last few levels' tiles).
  var KEPT_TILE_VIEWS = 8;
  var KeptTileLayer = L.TileLayer.extend({
    createTile: function (coords, done) {
      var url = this.getTileUrl(coords), kept = this._kept && this._kept.get(url);
      if (!kept) return L.TileLayer.prototype.createTile.call(this, coords, done);
      this._kept.delete(url);
      // Leaflet takes a tile as ready only once it has placed it.
      Promise.resolve().then(function () { done(null, kept); });
      return kept;
    },
    _removeTile: function (key) {
      var tile = this._tiles[key];
      if (!tile || !tile.loaded || !tile.el.complete || !tile.el.naturalWidth)
        return L.TileLayer.prototype._removeTile.call(this, key);
      if (!this._kept) this._kept = new Map();
      var size = this._map.getSize(), side = this.getTileSize();
      var bound = KEPT_TILE_VIEWS * (Math.ceil(size.x / side.x) + 1) * (Math.ceil(size.y / side.y) + 1);
      this._kept.set(tile.el.getAttribute('src'), tile.el);
      while (this._kept.size > bound) this._kept.delete(this._kept.keys().next().value);
      return L.GridLayer.prototype._removeTile.call(this, key);
    }
  });
  var SeamCover = KeptTileLayer.extend({
    createTile: function (coords, done) {
      var tile = KeptTileLayer.prototype.createTile.call(this, coords, done);
      tile.regionMapCoords = coords;
      return tile;
    },
    _initTile: function (tile) {
      L.TileLayer.prototype._initTile.call(this, tile);
      var coords = tile.regionMapCoords, covered = data.tileSize * Math.pow(2, -coords.z);
      if ((coords.x + 1) * covered < data.width) tile.style.width = data.tileSize + SEAM_OVERLAP + 'px';
      if ((coords.y + 1) * covered < data.height) tile.style.height = data.tileSize + SEAM_OVERLAP + 'px';
    }
  });
  var tiles = null, seamCover = null;
  if (data.levels > 0) {
    map.createPane('seams').style.zIndex = 150;
    seamCover = new SeamCover(data.tilePath, L.extend({ pane: 'seams' }, tileOptions)).addTo(map);
    tiles = new KeptTileLayer(data.tilePath, tileOptions).addTo(map);
  }

  // The placed regions' boxes by number, [x, y, width, height], as the hit
  // data of the tiles they are on top in arrives: a hover finds its region
  // there first.
  var boxes = {};
  // A data file, read as a script that calls the page back; its element goes
  // once it has run, so that thousands loaded leave no trace in the page.
  function scriptLoader(path, onError) {
    var script = document.createElement('script');
    script.src = path;
    script.onload = function () { script.remove(); };
    script.onerror = function () {
      script.remove();
      onError();
    };
    document.head.appendChild(script);
  }
  // Whether 1:1 tile (column, row) is on the map.
  var tileColumns = Math.ceil(data.width / data.tileSize), tileRows = Math.ceil(data.height / data.tileSize);
  function onMapTile(column, row) {
    return column >= 0 && row >= 0 && column < tileColumns && row < tileRows;
  }

  // Which region is on top at each 1:1 pixel, loaded a tile at a time the
  // first time the pointer or a tint comes to it. undefined: not asked for;
  // null: loading; otherwise rows of runs [length, number + 1, ...].
  // `ownTop` says whether the tile has top pixels of its own to tint (where
  // a region is not opaque); elsewhere the tile's own picture is them.
  var hits = {}, ownTop = {};
  var hitsLoading = 0;
  window.regionHits = function (column, row, rows, found, top) {
    for (var i = 0; i + 4 < found.length; i += 5) boxes[found[i]] = found.slice(i + 1, i + 5);
    var key = column + ',' + row;
    if (hits[key] === null) hitsLoading -= 1;
    hits[key] = rows;
    ownTop[key] = !!top;
    hoverSoon();
    hitsArrived(column, row);
  };
  function loadHits(column, row) {
    var key = column + ',' + row;
    if (!onMapTile(column, row)) {
      hits[key] = [];
      return;
    }
    hits[key] = null;
    hitsLoading += 1;
    scriptLoader(fillPath(data.hitPath, { x: column, y: row }), function () {
      if (hits[key] === null) hitsLoading -= 1;
      hits[key] = [];
      hitsArrived(column, row);
    });
  }
  // The number of the region on top at map pixel (x, y), or -1.
  function regionAt(x, y) {
    if (!(x >= 0 && y >= 0 && x < data.width && y < data.height)) return -1;
    var column = Math.floor(x / data.tileSize), row = Math.floor(y / data.tileSize);
    var rows = hits[column + ',' + row];
    if (rows === undefined) loadHits(column, row);
    if (!rows) return -1;
    var runs = rows[y - row * data.tileSize];
    if (!runs) return -1;
    var left = x - column * data.tileSize;
    for (var i = 0; i < runs.length; i += 2) {
      if (left < runs[i]) return runs[i + 1] - 1;
      left -= runs[i];
    }
    return -1;
  }

  // The labels by cell: label level j's cells are tileSize * 2^(labelLevels
  // - j) map pixels square and hold the labels that start to show between
  // relative zooms (1: the whole map in view) 2^(j-1) and 2^j; at zoom r the
  // page reads the cells its view reaches of levels up to ceil(log2 r), a
  // few of each at any map size. Each label is four numbers of a flat
  // array: number, x, y, the relative zoom it shows from. The finest
  // level's cells also bring the info box's fields of the regions anchored
  // in them. undefined: not asked for; null: loading.
  var labelCells = {};
  var labelsLoading = 0;
  var fields = {};
  status.labelCellsAsked = 0;
  function cellSide(level) {
    return data.tileSize * Math.pow(2, data.labelLevels - level);
  }
  function labelLevelAt(scale) {
    var relative = scale / fitScale, level = data.firstLabelLevel;
    while (level + 1 < data.labelLevels && relative > Math.pow(2, level)) ++level;
    return level;
  }
  // The cells of `level` a map area reaches: those past the map's edge are
  // its edge cells, which hold the labels anchored past it.
  function cellsOver(level, left, top, right, bottom) {
    var side = cellSide(level);
    var columns = Math.max(1, Math.ceil(data.width / side)), rows = Math.max(1, Math.ceil(data.height / side));
    var clamp = function (v, n) { return Math.max(0, Math.min(n - 1, Math.floor(v / side))); };
    return [clamp(left, columns), clamp(top, rows), clamp(right, columns), clamp(bottom, rows)];
  }
  window.regionLabels = function (level, column, row, flat, cellFields) {
    var key = level + '/' + column + '/' + row;
    if (labelCells[key] === null) labelsLoading -= 1;
    labelCells[key] = flat;
    if (cellFields) for (var number in cellFields) fields[number] = cellFields[number];
    if (cellFields && hovered >= 0) showInfo(hovered);
    labelsArrived(key);
  };
  function labelCell(level, column, row) {
    var key = level + '/' + column + '/' + row;
    var cell = labelCells[key];
    if (cell !== undefined) return cell;
    labelCells[key] = null;
    labelsLoading += 1;
    status.labelCellsAsked += 1;
    scriptLoader(fillPath(data.labelPath, { z: level, x: column, y: row }), function () {
      if (labelCells[key] === null) labelsLoading -= 1;
      labelCells[key] = [];
      labelsArrived(key);
    });
    return null;
  }
  // Once the last of the cells the view was drawn without has come, it is
  // drawn again (once, not as each one comes).
  function labelsArrived(key) {
    if (drawn && drawn.waiting[key]) {
      delete drawn.waiting[key];
      if (--drawn.waitingFor === 0) redrawSoon();
    }
  }
  var redrawFrame = 0;
  function redrawSoon() {
    if (!redrawFrame) redrawFrame = requestAnimationFrame(function () {
      redrawFrame = 0;
      redraw();
    });
  }

  // The hovered region's own pixels with only its red channel kept, cut to
  // where it is on top: a later region covers it, as in the viewer. Made
  // from the 1:1 tiles its box covers: their top pixels (the tile's own
  // picture where every region on it is opaque) and their hit data. Pieces
  // in view are asked for now; one out of view is left out (a huge region
  // would otherwise load the whole map) and `tint.partial` says the tint is
  // to be made again when the view moves. 'multiply' and 'destination-in'
  // never read pixels back, so this works on the canvases of a page opened
  // from the file system too.
  var tint = { number: -1, canvas: null, pending: false, partial: false, sources: {}, loading: 0 };
  function tintOf(number) {
    if (tint.number === number) return tint.canvas;
    for (var key in tint.sources) if (tint.sources[key]) tint.sources[key].close();
    tint = { number: number, canvas: null, pending: false, partial: false, sources: {}, loading: 0 };
    composeTintSoon();  // never within a draw, which would draw the tint twice
    return null;
  }
  // Hit data arriving for a tile under the tinted region's box: its tint is
  // made again on the next frame (once, however many tiles arrive).
  function hitsArrived(column, row) {
    var box = boxes[tint.number];
    if (!box) return;
    var size = data.tileSize;
    if ((column + 1) * size <= box[0] || column * size >= box[0] + box[2] ||
        (row + 1) * size <= box[1] || row * size >= box[1] + box[3]) return;
    composeTintSoon();
  }
  function composeTintSoon() {
    if (tint.number < 0 || tint.pending) return;
    tint.pending = true;
    var number = tint.number;
    requestAnimationFrame(function () {
      if (tint.number !== number) return;
      tint.pending = false;
      composeTint();
    });
  }
  // The picture of 1:1 tile `key` whose top pixels the tint takes, once its
  // hit data says which: loaded once per tint, null until it is.
  function tintSource(key, column, row) {
    var source = tint.sources[key];
    if (source !== undefined) return source || null;
    var image = new Image(), number = tint.number;
    tint.sources[key] = null;
    tint.loading += 1;
    var arrived = function (bitmap) {
      if (tint.number !== number) return bitmap && bitmap.close();
      tint.sources[key] = bitmap || false;
      tint.loading -= 1;
      composeTintSoon();
    };
    // Decoded off the page's thread: drawn as it is, the tile would be
    // decoded on it, a few milliseconds each.
    image.onload = function () {
      createImageBitmap(image).then(arrived, function () { arrived(null); });
    };
    image.onerror = function () { arrived(null); };
    image.src = ownTop[key] ? fillPath(data.topPath, { x: column, y: row })
                            : fillPath(data.tilePath, { z: finestLevel, x: column, y: row });
    return null;
  }
  // On one canvas, piece by piece: the pixels, their red kept (multiplied by
  // the tint), their alpha restored (destination-in, clipped to the piece,
  // as it clears all it does not cover), and the pixels where another
  // region is on top cleared.
  function composeTint() {
    var box = boxes[tint.number];
    if (!box || !(box[2] > 0)) return;
    var left = box[0], top = box[1], right = left + box[2], bottom = top + box[3];
    var canvas = document.createElement('canvas');
    canvas.width = box[2];
    canvas.height = box[3];
    var ctx = canvas.getContext('2d');
    ctx.fillStyle = cssColour(style.tint);
    var size = data.tileSize;
    var view = map.getBounds();
    var viewLeft = view.getWest(), viewRight = view.getEast(), viewTop = -view.getNorth(), viewBottom = -view.getSouth();
    tint.partial = false;
    for (var row = Math.floor(top / size); row * size < bottom && row < tileRows; ++row)
      for (var column = Math.floor(left / size); column * size < right && column < tileColumns; ++column) {
        var key = column + ',' + row;
        var x0 = Math.max(left, column * size), x1 = Math.min(right, (column + 1) * size);
        var y0 = Math.max(top, row * size), y1 = Math.min(bottom, (row + 1) * size);
        var inView = x1 > viewLeft && x0 < viewRight && y1 > viewTop && y0 < viewBottom;
        var rows = hits[key];
        if (rows === undefined && inView) loadHits(column, row);
        var source = rows && (inView || tint.sources[key]) ? tintSource(key, column, row) : null;
        if (!rows || !source) {
          if (!inView) tint.partial = true;
          continue;
        }
        var from = [x0 - column * size, y0 - row * size, x1 - x0, y1 - y0], to = [x0 - left, y0 - top, x1 - x0, y1 - y0];
        ctx.globalCompositeOperation = 'source-over';
        ctx.drawImage(source, from[0], from[1], from[2], from[3], to[0], to[1], to[2], to[3]);
        ctx.globalCompositeOperation = 'multiply';
        ctx.fillRect(to[0], to[1], to[2], to[3]);
        ctx.save();
        ctx.beginPath();
        ctx.rect(to[0], to[1], to[2], to[3]);
        ctx.clip();
        ctx.globalCompositeOperation = 'destination-in';
        ctx.drawImage(source, from[0], from[1], from[2], from[3], to[0], to[1], to[2], to[3]);
        ctx.restore();
        for (var y = y0; y < y1; ++y) {
          var runs = rows[y - row * size];
          if (!runs) {
            ctx.clearRect(x0 - left, y - top, x1 - x0, 1);
            continue;
          }
          for (var i = 0, x = column * size; i < runs.length && x < x1; x += runs[i], i += 2) {
            if (runs[i + 1] - 1 === tint.number) continue;
            var start = Math.max(x, x0), end = Math.min(x + runs[i], x1);
            if (start < end) ctx.clearRect(start - left, y - top, end - start, 1);
          }
        }
      }
    tint.canvas = canvas;
    if (tint.number === hovered) repaint([hovered]);
  }

  // The hovered region's number and the user's columns of regions.csv, in a
  // box in a corner. Text only: nothing from the table is read as HTML.
  var InfoBox = L.Control.extend({
    options: { position: 'topright' },
    onAdd: function () {
      var box = L.DomUtil.create('div', 'region-info');
      box.style.display = 'none';
      return box;
    }
  });
  var infoBox = new InfoBox().addTo(map).getContainer();
  // A line break in a field shows as this mark: a field never draws a line
  // of its own, such as a forged "Region 7".
  var BREAK_MARK = '\u23ce';
  function shown(text) {
    return String(text).replace(/\r\n|[\r\n\u0085\u2028\u2029]/g, BREAK_MARK);
  }
  // One line of the box: a column's name and field, each isolated for
  // direction so that neither can reorder the other or the lines around
  // them. A field too long for a few lines ends in an ellipsis; the line's
  // title holds the whole text.
  function infoLine(column, field) {
    var line = L.DomUtil.create('div', 'region-info-line', infoBox);
    L.DomUtil.create('bdi', 'region-info-column', line).textContent = shown(column);
    line.appendChild(document.createTextNode(': '));
    L.DomUtil.create('bdi', 'region-info-field', line).textContent = shown(field);
    line.title = column + ': ' + field;
  }
  function showInfo(number) {
    if (number < 0) {
      infoBox.style.display = 'none';
      return;
    }
    infoBox.textContent = '';
    L.DomUtil.create('div', 'region-info-line', infoBox).textContent = 'Region ' + number;
    infoBox.style.display = '';
    if (!data.columns.length) return;
    // The fields come with the finest label cell the region is anchored in.
    var box = boxes[number], row = fields[number];
    if (!row && box) {
      var level = data.labelLevels - 1;
      var cell = cellsOver(level, box[0] + Math.floor(box[2] / 4), box[1] + Math.floor(box[3] / 4), 0, 0);
      if (labelCell(level, cell[0], cell[1]) === null) return;  // shown again when it arrives
    }
    data.columns.forEach(function (column, i) {
      infoLine(column, row && row[i] !== undefined ? row[i] : '');
    });
  }

  var hovered = -1;
  var pointer = null;  // in the container's pixels
  // Pointer moves come far more often than frames: the hovered region is
  // looked up once a frame, at the latest position.
  var hoverFrame = 0;
  function hoverSoon() {
    if (!hoverFrame) hoverFrame = requestAnimationFrame(updateHover);
  }
  status.hoverUpdates = 0;
  function updateHover() {
    hoverFrame = 0;
    status.hoverUpdates += 1;
    var number = -1;
    if (pointer) {
      var at = map.containerPointToLatLng(pointer);
      number = regionAt(Math.floor(at.lng), Math.floor(-at.lat));
    }
    if (number !== hovered) {
      var was = hovered;
      hovered = number;
      showInfo(number);
      repaint([was, number]);
    }
  }

  function labelFont(pixels) {
    return pixels + 'px ' + (data.font ? FONT_FAMILY + ', ' : '') + 'sans-serif';
  }

  // Where the overlay was last drawn whole, in layer pixels: its scale,
  // origin and canvas bounds, the labels it drew (their numbers and places,
  // in drawing order) and a grid over the canvas listing, for each cell, the
  // labels whose box reaches it. A hover finds the labels it has to draw
  // again there instead of going through every region.
  var GRID_CELL = 64;
  var drawn = null;

  // Whether a label that shows from relative zoom `from` (1: the whole map
  // in view) shows at `scale` unless lit: with labels that fit, from the
  // zoom the site worked out for it on.
  function labelShows(from, scale) {
    return data.labels === 'all' || (from >= 0 && scale / fitScale >= from);
  }
  // The lit region's label place, from its box: it shows even where it does
  // not fit. [x, y] in map pixels, or null.
  function litAnchor(number) {
    var box = boxes[number];
    return box ? [box[0] + Math.floor(box[2] / 4), box[1] + Math.floor(box[3] / 4)] : null;
  }
  // Labels as the viewer places them: a quarter of the image in from its
  // corner, the baseline one character size below that. Sets placedX and
  // placedY to the place in layer pixels of region `number`'s label at map
  // point (mx, my); false when it cannot reach `view` (the full draw leaves
  // it out). Labels are kept as numbers, not objects, so that views of tens
  // of thousands leave little for the garbage collector.
  var placedX = 0, placedY = 0;
  function placeLabel(number, mx, my, view) {
    var x = drawn.origin.x + mx * drawn.scale;
    var y = drawn.origin.y + my * drawn.scale;
    if (x > view.max.x || y > view.max.y || y + 2 * labelPixels < view.min.y) return false;
    if (x + digits(number) * labelPixels < view.min.x) return false;
    placedX = x;
    placedY = y;
    return true;
  }
  function digits(number) {
    return String(number).length;
  }
  // A box every glyph of a label of `length` digits and `pixels` drawn at
  // (x, y) stays in, with room to spare for any font: [left, top, right,
  // bottom].
  function labelBox(x, y, length, pixels) {
    return [x - pixels / 2, y - pixels / 2, x + (length + 0.5) * pixels, y + 2 * pixels];
  }
  function meets(a, b) {
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
  }

  function drawTint(ctx) {
    var box = boxes[hovered];
    if (!box || !(box[2] > 0)) return;
    var canvas = tintOf(hovered);
    if (canvas)
      ctx.drawImage(canvas, drawn.origin.x + box[0] * drawn.scale, drawn.origin.y + box[1] * drawn.scale,
                    box[2] * drawn.scale, box[3] * drawn.scale);
  }
  // The lit region's label, grown and yellow, where the full draw has it.
  function drawHoveredLabel(ctx, view) {
    var at = hovered >= 0 && litAnchor(hovered);
    if (!at || !placeLabel(hovered, at[0], at[1], view)) return;
    var grown = labelPixels * style.hoverLabelScale;
    ctx.font = labelFont(grown);
    ctx.fillStyle = cssColour(style.hoverLabel);
    ctx.fillText(String(hovered), placedX, placedY + grown);
  }
  function labelStyle(ctx) {
    ctx.textBaseline = 'alphabetic';
    ctx.font = labelFont(labelPixels);
    ctx.fillStyle = cssColour(style.label);
  }

  // Draws the tint and the labels in view, in layer pixels: the hovered
  // label last, over the others.
  // A view with tens of thousands of labels is drawn over several frames,
  // a slice of at most this long in each, so that no task blocks the page:
  // a hover meanwhile is drawn once the draw is done.
  var DRAW_SLICE_MS = 20;
  var drawFrame = 0, sliceEnd = 0;
  function draw(ctx, view) {
    if (drawFrame) cancelAnimationFrame(drawFrame);
    drawFrame = 0;
    var columns = Math.ceil((view.max.x - view.min.x) / GRID_CELL) + 1;
    var rows = Math.ceil((view.max.y - view.min.y) / GRID_CELL) + 1;
    var job = drawn = {
      scale: map.getZoomScale(map.getZoom(), 0),
      origin: map.latLngToLayerPoint(latLngOf(0, 0)),
      view: [view.min.x, view.min.y, view.max.x, view.max.y],
      numbers: [], xs: [], ys: [], columns: columns, rows: rows, cells: new Array(columns * rows),
      done: false, litMeanwhile: [hovered], waiting: {}, waitingFor: 0
    };
    var order = null, labels = null, i = 0;
    // From the next frame on, not in the task of Leaflet's own work on a
    // new view (its tiles).
    drawFrame = requestAnimationFrame(function slice() {
      drawFrame = 0;
      // Leaflet draws again after a zoom, and a newer draw replaces this one.
      if (drawn !== job || map._animatingZoom) return;
      if (!order) {
        drawTint(ctx);
        var found = labelsOver(view);
        order = found.order;
        labels = found.labels;
      }
      labelStyle(ctx);
      // Slices that start within one another's time (a new draw in the
      // same frame) share it.
      var now = performance.now();
      var until = sliceEnd = now < sliceEnd ? sliceEnd : now + DRAW_SLICE_MS;
      for (; i < order.length; ++i) {
        if ((i & 63) === 0 && i > 0 && performance.now() > until) {
          drawFrame = requestAnimationFrame(slice);
          return;
        }
        var at = 4 * order[i], number = labels[at];
        if (!placeLabel(number, labels[at + 1], labels[at + 2], view)) continue;
        // The lit label, when it shows only because it is lit, is in no cell:
        // a later hover elsewhere must not draw it again.
        if (labelShows(labels[at + 3], drawn.scale)) file(number, placedX, placedY);
        if (number !== hovered) ctx.fillText(String(number), placedX, placedY + labelPixels);
      }
      drawHoveredLabel(ctx, view);
      job.done = true;
      // Regions lit while it was drawn: their boxes as the full draw has them now.
      if (job.litMeanwhile.length > 1) repaint(job.litMeanwhile.concat([hovered]));
    });
  }
  // The labels of the loaded cells the view (in layer pixels) reaches that
  // show or are lit, as {labels: four numbers each, order: their indexes in
  // the region list's order (by number), as the viewer draws them}; the
  // cells not yet loaded are asked for, and drawn when they come.
  function labelsOver(view) {
    var toMap = function (p) { return [(p.x - drawn.origin.x) / drawn.scale, (p.y - drawn.origin.y) / drawn.scale]; };
    var from = toMap(view.min), to = toMap(view.max);
    var left = from[0] - 10 * labelPixels / drawn.scale, top = from[1] - 2 * labelPixels / drawn.scale;
    var labels = [], cells = 0;
    for (var level = data.firstLabelLevel, last = labelLevelAt(drawn.scale); level <= last; ++level) {
      var range = cellsOver(level, from[0], from[1], to[0], to[1]);
      for (var row = range[1]; row <= range[3]; ++row)
        for (var column = range[0]; column <= range[2]; ++column) {
          var cell = labelCell(level, column, row);
          if (cell === null && !drawn.waiting[level + '/' + column + '/' + row]) {
            drawn.waiting[level + '/' + column + '/' + row] = true;
            drawn.waitingFor += 1;
          }
          if (!cell || !cell.length) continue;
          cells += 1;
          // Only those that show and that may reach the view (a label is at
          // most ten digits), before they are put in order.
          for (var i = 0; i + 3 < cell.length; i += 4) {
            var x = cell[i + 1], y = cell[i + 2];
            if (x <= to[0] && y <= to[1] && x >= left && y >= top &&
                (cell[i] === hovered || labelShows(cell[i + 3], drawn.scale)))
              labels.push(cell[i], x, y, cell[i + 3]);
          }
        }
    }
    var order = new Uint32Array(labels.length / 4);
    for (var k = 0; k < order.length; ++k) order[k] = k;
    if (cells > 1) order.sort(function (a, b) { return labels[4 * a] - labels[4 * b]; });
    return { labels: labels, order: order };
  }
  function cellRange(box) {
    var column = function (x) { return Math.max(0, Math.min(drawn.columns - 1, Math.floor((x - drawn.view[0]) / GRID_CELL))); };
    var row = function (y) { return Math.max(0, Math.min(drawn.rows - 1, Math.floor((y - drawn.view[1]) / GRID_CELL))); };
    return [column(box[0]), row(box[1]), column(box[2]), row(box[3])];
  }
  function file(number, x, y) {
    var index = drawn.numbers.push(number) - 1;
    drawn.xs.push(x);
    drawn.ys.push(y);
    var range = cellRange(labelBox(x, y, digits(number), labelPixels));
    for (var row = range[1]; row <= range[3]; ++row)
      for (var column = range[0]; column <= range[2]; ++column) {
        var cell = row * drawn.columns + column;
        (drawn.cells[cell] || (drawn.cells[cell] = [])).push(index);
      }
  }

  // The screen area, in whole layer pixels within the canvas, whose drawing
  // depends on whether region `number` is hovered: its tint's box and its
  // label's grown box.
  function litBox(number) {
    var r = boxes[number];
    if (!r) return null;
    var box = labelBox(drawn.origin.x + (r[0] + Math.floor(r[2] / 4)) * drawn.scale,
                       drawn.origin.y + (r[1] + Math.floor(r[3] / 4)) * drawn.scale, digits(number),
                       labelPixels * style.hoverLabelScale);
    if (r[2] > 0) {
      var left = drawn.origin.x + r[0] * drawn.scale, top = drawn.origin.y + r[1] * drawn.scale;
      box = [Math.min(box[0], left), Math.min(box[1], top),
             Math.max(box[2], left + r[2] * drawn.scale), Math.max(box[3], top + r[3] * drawn.scale)];
    }
    // Whole pixels (the canvas is moved by whole pixels, scaled by 1 or 2),
    // so clearing and clipping leave no partly covered pixels at the edges.
    box = [Math.max(drawn.view[0], Math.floor(box[0]) - 1), Math.max(drawn.view[1], Math.floor(box[1]) - 1),
           Math.min(drawn.view[2], Math.ceil(box[2]) + 1), Math.min(drawn.view[3], Math.ceil(box[3]) + 1)];
    return box[0] < box[2] && box[1] < box[3] ? box : null;
  }

  // Draws again what the full draw would draw in the lit boxes of regions
  // `numbers`, and nothing else: cleared, the tint, then the labels that
  // reach them in the same order. Anything else asks for a full draw.
  function repaint(numbers) {
    if (map._animatingZoom) return;
    if (!drawn || drawn.scale !== map.getZoomScale(map.getZoom(), 0) ||
        !drawn.origin.equals(map.latLngToLayerPoint(latLngOf(0, 0)))) return redraw();
    if (!drawn.done) {
      drawn.litMeanwhile = drawn.litMeanwhile.concat(numbers);
      return;
    }
    var boxes = numbers.filter(function (n, i) { return numbers.indexOf(n) === i; }).map(litBox).filter(Boolean);
    if (!boxes.length) return;
    var ctx = overlay._ctx;
    ctx.save();
    ctx.beginPath();
    boxes.forEach(function (b) { ctx.rect(b[0], b[1], b[2] - b[0], b[3] - b[1]); });
    ctx.clip();
    boxes.forEach(function (b) { ctx.clearRect(b[0], b[1], b[2] - b[0], b[3] - b[1]); });
    drawTint(ctx);
    var found = {}, order = [];
    boxes.forEach(function (b) {
      var range = cellRange(b);
      for (var row = range[1]; row <= range[3]; ++row)
        for (var column = range[0]; column <= range[2]; ++column)
          (drawn.cells[row * drawn.columns + column] || []).forEach(function (index) {
            if (!found[index]) order.push(index);
            found[index] = true;
          });
    });
    order.sort(function (a, b) { return a - b; });
    labelStyle(ctx);
    order.forEach(function (index) {
      var number = drawn.numbers[index], x = drawn.xs[index], y = drawn.ys[index];
      if (number === hovered) return;
      var box = labelBox(x, y, digits(number), labelPixels);
      if (boxes.some(function (b) { return meets(b, box); })) ctx.fillText(String(number), x, y + labelPixels);
    });
    drawHoveredLabel(ctx, { min: { x: drawn.view[0], y: drawn.view[1] }, max: { x: drawn.view[2], y: drawn.view[3] } });
    ctx.restore();
  }

  // Leaflet's canvas renderer places the canvas, follows pans and scales it
  // through zoom animations; this one draws the labels and the tint on it.
  // Leaflet calls _draw each time it has cleared the canvas, after a view
  // reset (a zoom without animation) too.
  var Overlay = L.Canvas.extend({
    options: { padding: OVERLAY_PADDING },
    _draw: function () {
      if (!this._map._animatingZoom) draw(this._ctx, this._bounds);
    }
  });
  var overlay = new Overlay().addTo(map);
  function redraw() {
    if (!map._animatingZoom) overlay._update();
  }

  map.on('mousemove', function (e) {
    pointer = e.containerPoint;
    hoverSoon();
  });
  container.addEventListener('mouseleave', function () {
    pointer = null;
    hoverSoon();
  });
  // The map can move under a resting pointer.
  map.on('zoomend moveend', function () {
    status.views += 1;
    hoverSoon();
    if (tint.partial) composeTintSoon();
  });

  var fontReady = data.font ? loadFont() : Promise.resolve();
  function loadFont() {
    var face = document.createElement('style');
    face.textContent = '@font-face { font-family: ' + FONT_FAMILY + '; src: url("' + data.font + '"); }';
    document.head.appendChild(face);
    return document.fonts.load(labelFont(labelPixels)).then(redraw, function () {});
  }
  var layerLoaded = function (layer) {
    return new Promise(function (resolve) {
      if (!layer) return resolve();
      layer.once('load', resolve);
    });
  };
  var started = false;
  Promise.all([fontReady, layerLoaded(tiles), layerLoaded(seamCover)]).then(function () {
    redraw();
    // Drawn whole: every label cell of the view in, and drawn again with it.
    (function whenDrawn() {
      if (!drawn || !drawn.done || drawn.waitingFor > 0 || redrawFrame) return requestAnimationFrame(whenDrawn);
      requestAnimationFrame(function () {
        status.firstFullRender = performance.now();
        started = true;
      });
    })();
  });
  status.settled = function () {
    var box = boxes[hovered];
    var tintDue = box && box[2] > 0 && (tint.number !== hovered || !tint.canvas || tint.pending || tint.loading > 0);
    return started && !hoverFrame && !redrawFrame && !!drawn && drawn.done && !map._animatingZoom && !(tiles && tiles.isLoading()) &&
      !(seamCover && seamCover.isLoading()) && hitsLoading === 0 && labelsLoading === 0 && !tintDue;
  };
})();
