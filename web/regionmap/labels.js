// The overlay over the tiles: the labels in view and the lit region's tint,
// drawn whole for each view.
(function (rm) {
  'use strict';

  var data = rm.data, style = rm.style, map = rm.map, boxes = rm.boxes;
  var labelPixels = rm.labelPixels;
  // How far past the view the overlay reaches, as a share of the view, so a
  // drag shows labels before it ends: Leaflet's own choice. Each frame that
  // changes the overlay hands the whole canvas to the compositor, which
  // costs in proportion to its area (about 60 ms a frame for half a view
  // each side, without a GPU).
  var OVERLAY_PADDING = 0.1;

  // Where the overlay was last drawn whole, in layer pixels: its scale,
  // origin and canvas bounds, the labels it drew (their numbers and places,
  // in drawing order) and a grid over the canvas listing, for each cell, the
  // labels whose box reaches it. A change of the lit region finds the labels
  // it has to draw again there instead of going through every region.
  var GRID_CELL = 64;
  var drawn = (rm.drawn = null);

  // Whether a label that shows from relative zoom `from` (1: the whole map
  // in view) shows at `scale` unless lit: with labels that fit, from the
  // zoom the site worked out for it on.
  function labelShows(from, scale) {
    return data.labels === 'all' || (from >= 0 && scale / rm.fitScale >= from);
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
  rm.digits = digits;
  // A box every glyph of a label of `length` digits and `pixels` drawn at
  // (x, y) stays in, with room to spare for any font: [left, top, right,
  // bottom].
  rm.labelBox = function (x, y, length, pixels) {
    return [x - pixels / 2, y - pixels / 2, x + (length + 0.5) * pixels, y + 2 * pixels];
  };

  rm.drawTint = function (ctx) {
    var box = boxes[rm.lit];
    if (!box || !(box[2] > 0)) return;
    var canvas = rm.tintOf(rm.lit);
    if (canvas)
      ctx.drawImage(canvas, drawn.origin.x + box[0] * drawn.scale, drawn.origin.y + box[1] * drawn.scale,
                    box[2] * drawn.scale, box[3] * drawn.scale);
  };
  // The lit region's label, grown and yellow, where the full draw has it.
  rm.drawLitLabel = function (ctx, view) {
    var at = rm.lit >= 0 && litAnchor(rm.lit);
    if (!at || !placeLabel(rm.lit, at[0], at[1], view)) return;
    var grown = labelPixels * style.hoverLabelScale;
    ctx.font = rm.labelFont(grown);
    ctx.fillStyle = rm.cssColour(style.hoverLabel);
    ctx.fillText(String(rm.lit), placedX, placedY + grown);
  };
  rm.labelStyle = function (ctx) {
    ctx.textBaseline = 'alphabetic';
    ctx.font = rm.labelFont(labelPixels);
    ctx.fillStyle = rm.cssColour(style.label);
  };

  // Draws the tint and the labels in view, in layer pixels: the lit label
  // last, over the others.
  // A view with tens of thousands of labels is drawn over several frames,
  // a slice of at most this long in each, so that no task blocks the page:
  // a change of the lit region meanwhile is drawn once the draw is done.
  var DRAW_SLICE_MS = 20;
  var drawFrame = 0, sliceEnd = 0;
  function draw(ctx, view) {
    if (drawFrame) cancelAnimationFrame(drawFrame);
    drawFrame = 0;
    var columns = Math.ceil((view.max.x - view.min.x) / GRID_CELL) + 1;
    var rows = Math.ceil((view.max.y - view.min.y) / GRID_CELL) + 1;
    var job = drawn = rm.drawn = {
      scale: map.getZoomScale(map.getZoom(), 0),
      origin: map.latLngToLayerPoint(rm.latLngOf(0, 0)),
      view: [view.min.x, view.min.y, view.max.x, view.max.y],
      numbers: [], xs: [], ys: [], columns: columns, rows: rows, cells: new Array(columns * rows),
      done: false, litMeanwhile: [rm.lit], waiting: {}, waitingFor: 0
    };
    var order = null, labels = null, i = 0;
    // From the next frame on, not in the task of Leaflet's own work on a
    // new view (its tiles).
    drawFrame = requestAnimationFrame(function slice() {
      drawFrame = 0;
      // Leaflet draws again after a zoom, and a newer draw replaces this one.
      if (drawn !== job || map._animatingZoom) return;
      if (!order) {
        rm.drawTint(ctx);
        var found = labelsOver(view);
        order = found.order;
        labels = found.labels;
      }
      rm.labelStyle(ctx);
      // Slices that start within one another's time (a new draw in the
      // same frame) share it.
      var now = performance.now(), lit = rm.lit;
      var until = sliceEnd = now < sliceEnd ? sliceEnd : now + DRAW_SLICE_MS;
      for (; i < order.length; ++i) {
        if ((i & 63) === 0 && i > 0 && performance.now() > until) {
          drawFrame = requestAnimationFrame(slice);
          return;
        }
        var at = 4 * order[i], number = labels[at];
        if (!placeLabel(number, labels[at + 1], labels[at + 2], view)) continue;
        // The lit label, when it shows only because it is lit, is in no cell:
        // a later change of the lit region must not draw it again.
        if (labelShows(labels[at + 3], drawn.scale)) file(number, placedX, placedY);
        if (number !== lit) ctx.fillText(String(number), placedX, placedY + labelPixels);
      }
      rm.drawLitLabel(ctx, view);
      job.done = true;
      // Regions lit while it was drawn: their boxes as the full draw has them now.
      if (job.litMeanwhile.length > 1) rm.repaint(job.litMeanwhile.concat([rm.lit]));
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
    var labels = [], cells = 0, lit = rm.lit;
    for (var level = data.firstLabelLevel, last = rm.labelLevelAt(drawn.scale); level <= last; ++level) {
      var range = rm.cellsOver(level, from[0], from[1], to[0], to[1]);
      for (var row = range[1]; row <= range[3]; ++row)
        for (var column = range[0]; column <= range[2]; ++column) {
          var cell = rm.labelCell(level, column, row);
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
                (cell[i] === lit || labelShows(cell[i + 3], drawn.scale)))
              labels.push(cell[i], x, y, cell[i + 3]);
          }
        }
    }
    var order = new Uint32Array(labels.length / 4);
    for (var k = 0; k < order.length; ++k) order[k] = k;
    if (cells > 1) order.sort(function (a, b) { return labels[4 * a] - labels[4 * b]; });
    return { labels: labels, order: order };
  }
  // The grid cells of the drawn overlay a box in layer pixels reaches:
  // [first column, first row, last column, last row].
  rm.cellRange = function (box) {
    var column = function (x) { return Math.max(0, Math.min(drawn.columns - 1, Math.floor((x - drawn.view[0]) / GRID_CELL))); };
    var row = function (y) { return Math.max(0, Math.min(drawn.rows - 1, Math.floor((y - drawn.view[1]) / GRID_CELL))); };
    return [column(box[0]), row(box[1]), column(box[2]), row(box[3])];
  };
  function file(number, x, y) {
    var index = drawn.numbers.push(number) - 1;
    drawn.xs.push(x);
    drawn.ys.push(y);
    var range = rm.cellRange(rm.labelBox(x, y, digits(number), labelPixels));
    for (var row = range[1]; row <= range[3]; ++row)
      for (var column = range[0]; column <= range[2]; ++column) {
        var cell = row * drawn.columns + column;
        (drawn.cells[cell] || (drawn.cells[cell] = [])).push(index);
      }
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
  var overlay = (rm.overlay = new Overlay().addTo(map));
  rm.redraw = function () {
    if (!map._animatingZoom) overlay._update();
  };
  // Once the last of the cells the view was drawn without has come, it is
  // drawn again (once, not as each one comes).
  rm.labelsArrived = function (key) {
    if (drawn && drawn.waiting[key]) {
      delete drawn.waiting[key];
      if (--drawn.waitingFor === 0) rm.redrawSoon();
    }
  };
  var redrawFrame = 0;
  rm.redrawSoon = function () {
    if (!redrawFrame) redrawFrame = requestAnimationFrame(function () {
      redrawFrame = 0;
      rm.redraw();
    });
  };
  // Whether the last draw is done and no other is due.
  rm.drawDone = function () {
    return !!drawn && drawn.done && !redrawFrame;
  };
})(window.regionMap);
