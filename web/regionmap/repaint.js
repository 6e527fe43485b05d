// A change of the lit region draws again only what it changes: the old and
// new lit region's tint and label, and the labels over them.
(function (rm) {
  'use strict';

  var map = rm.map;

  function meets(a, b) {
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
  }
  // The screen area, in whole layer pixels within the canvas, whose drawing
  // depends on whether region `number` is lit: its tint's box and its
  // label's grown box.
  function litBox(number) {
    var r = rm.boxes[number], drawn = rm.drawn;
    if (!r) return null;
    var box = rm.labelBox(drawn.origin.x + (r[0] + Math.floor(r[2] / 4)) * drawn.scale,
                          drawn.origin.y + (r[1] + Math.floor(r[3] / 4)) * drawn.scale, rm.digits(number),
                          rm.labelPixels * rm.style.hoverLabelScale);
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
  rm.repaint = function (numbers) {
    if (map._animatingZoom) return;
    var drawn = rm.drawn;
    if (!drawn || drawn.scale !== map.getZoomScale(map.getZoom(), 0) ||
        !drawn.origin.equals(map.latLngToLayerPoint(rm.latLngOf(0, 0)))) return rm.redraw();
    if (!drawn.done) {
      drawn.litMeanwhile = drawn.litMeanwhile.concat(numbers);
      return;
    }
    var boxes = numbers.filter(function (n, i) { return numbers.indexOf(n) === i; }).map(litBox).filter(Boolean);
    if (!boxes.length) return;
    var ctx = rm.overlay._ctx, labelPixels = rm.labelPixels;
    ctx.save();
    ctx.beginPath();
    boxes.forEach(function (b) { ctx.rect(b[0], b[1], b[2] - b[0], b[3] - b[1]); });
    ctx.clip();
    boxes.forEach(function (b) { ctx.clearRect(b[0], b[1], b[2] - b[0], b[3] - b[1]); });
    rm.drawTint(ctx);
    var found = {}, order = [];
    boxes.forEach(function (b) {
      var range = rm.cellRange(b);
      for (var row = range[1]; row <= range[3]; ++row)
        for (var column = range[0]; column <= range[2]; ++column)
          (drawn.cells[row * drawn.columns + column] || []).forEach(function (index) {
            if (!found[index]) order.push(index);
            found[index] = true;
          });
    });
    order.sort(function (a, b) { return a - b; });
    rm.labelStyle(ctx);
    order.forEach(function (index) {
      var number = drawn.numbers[index], x = drawn.xs[index], y = drawn.ys[index];
      if (number === rm.lit) return;
      var box = rm.labelBox(x, y, rm.digits(number), labelPixels);
      if (boxes.some(function (b) { return meets(b, box); })) ctx.fillText(String(number), x, y + labelPixels);
    });
    rm.drawLitLabel(ctx, { min: { x: drawn.view[0], y: drawn.view[1] }, max: { x: drawn.view[2], y: drawn.view[3] } });
    ctx.restore();
  };
})(window.regionMap);
