// The first full render, and whether everything asked for is on the screen.
(function (rm) {
  'use strict';

  var data = rm.data, map = rm.map;
  var fontReady = data.font ? loadFont() : Promise.resolve();
  function loadFont() {
    var face = document.createElement('style');
    face.textContent = '@font-face { font-family: ' + rm.FONT_FAMILY + '; src: url("' + data.font + '"); }';
    document.head.appendChild(face);
    return document.fonts.load(rm.labelFont(rm.labelPixels)).then(rm.redraw, function () {});
  }
  var started = false;
  Promise.all([fontReady, rm.firstTilesShown]).then(function () {
    rm.redraw();
    // Drawn whole: every label cell of the view in, and drawn again with it.
    (function whenDrawn() {
      if (!rm.drawDone() || rm.drawn.waitingFor > 0) return requestAnimationFrame(whenDrawn);
      requestAnimationFrame(function () {
        rm.status.firstFullRender = performance.now();
        started = true;
      });
    })();
  });
  rm.status.settled = function () {
    return started && !rm.hoverDue() && rm.drawDone() && !map._animatingZoom &&
      !(rm.tiles && rm.tiles.isLoading()) && !(rm.seamCover && rm.seamCover.isLoading()) &&
      rm.hitsLoading() === 0 && rm.labelsLoading() === 0 && !rm.tintDue();
  };
})(window.regionMap);
