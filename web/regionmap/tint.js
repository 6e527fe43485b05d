// The lit region's tint, cut from the 1:1 tiles its box covers.
(function (rm) {
  'use strict';

  var data = rm.data, map = rm.map, boxes = rm.boxes, hits = rm.hits;

  // The lit region's own pixels with only its red channel kept, cut to
  // where it is on top: a later region covers it, as in the viewer. Made
  // from the 1:1 tiles its box covers: their top pixels (the tile's own
  // picture where every region on it is opaque) and their hit data. Pieces
  // in view are asked for now; one out of view is left out (a huge region
  // would otherwise load the whole map) and `tint.partial` says the tint is
  // to be made again when the view moves. 'multiply' and 'destination-in'
  // never read pixels back, so this works on the canvases of a page opened
  // from the file system too.
  var tint = { number: -1, canvas: null, pending: false, partial: false, sources: {}, loading: 0 };
  // Region `number`'s tint canvas, or null while it is made.
  rm.tintOf = function (number) {
    if (tint.number === number) return tint.canvas;
    for (var key in tint.sources) if (tint.sources[key]) tint.sources[key].close();
    tint = { number: number, canvas: null, pending: false, partial: false, sources: {}, loading: 0 };
    composeTintSoon();  // never within a draw, which would draw the tint twice
    return null;
  };
  // Whether the lit region's tint is still to come.
  rm.tintDue = function () {
    var box = boxes[rm.lit];
    return !!box && box[2] > 0 && (tint.number !== rm.lit || !tint.canvas || tint.pending || tint.loading > 0);
  };
  // The view moved: a tint made without its pieces out of view is made again.
  rm.tintViewMoved = function () {
    if (tint.partial) composeTintSoon();
  };
  // Hit data arriving for a tile under the tinted region's box: its tint is
  // made again on the next frame (once, however many tiles arrive).
  rm.hitsArrived = function (column, row) {
    var box = boxes[tint.number];
    if (!box) return;
    var size = data.tileSize;
    if ((column + 1) * size <= box[0] || column * size >= box[0] + box[2] ||
        (row + 1) * size <= box[1] || row * size >= box[1] + box[3]) return;
    composeTintSoon();
  };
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
    image.src = rm.ownTop[key] ? rm.fillPath(data.topPath, { x: column, y: row })
                               : rm.fillPath(data.tilePath, { z: rm.finestLevel, x: column, y: row });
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
    ctx.fillStyle = rm.cssColour(rm.style.tint);
    var size = data.tileSize;
    var view = map.getBounds();
    var viewLeft = view.getWest(), viewRight = view.getEast(), viewTop = -view.getNorth(), viewBottom = -view.getSouth();
    tint.partial = false;
    for (var row = Math.floor(top / size); row * size < bottom && row < rm.tileRows; ++row)
      for (var column = Math.floor(left / size); column * size < right && column < rm.tileColumns; ++column) {
        var key = column + ',' + row;
        var x0 = Math.max(left, column * size), x1 = Math.min(right, (column + 1) * size);
        var y0 = Math.max(top, row * size), y1 = Math.min(bottom, (row + 1) * size);
        var inView = x1 > viewLeft && x0 < viewRight && y1 > viewTop && y0 < viewBottom;
        var rows = hits[key];
        if (rows === undefined && inView) rm.loadHits(column, row);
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
    if (tint.number === rm.lit) rm.repaint([rm.lit]);
  }
})(window.regionMap);
