// The pointer lights the region under it.
(function (rm) {
  'use strict';

  var map = rm.map;
  var pointer = null;  // in the container's pixels
  // Pointer moves come far more often than frames: the region under the
  // pointer is looked up once a frame, at the latest position.
  var hoverFrame = 0;
  rm.hoverSoon = function () {
    if (!hoverFrame) hoverFrame = requestAnimationFrame(updateHover);
  };
  rm.hoverDue = function () { return hoverFrame !== 0; };
  rm.status.hoverUpdates = 0;
  // The region under the pointer when last looked: only a change lights
  // another, so that one chosen by a key or a tap stays lit under a resting
  // pointer.
  var pointed = -1;
  function updateHover() {
    hoverFrame = 0;
    rm.status.hoverUpdates += 1;
    var number = -1;
    if (pointer) {
      var at = map.containerPointToLatLng(pointer);
      number = rm.regionAt(Math.floor(at.lng), Math.floor(-at.lat));
    }
    if (number === pointed) return;
    pointed = number;
    rm.light(number);
  }
  // Lights region `number` (-1: none): its tint, its label and its box.
  rm.light = function (number) {
    if (number === rm.lit) return;
    var was = rm.lit;
    rm.lit = number;
    rm.showInfo(number);
    rm.repaint([was, number]);
  };
  // Region labels' places in map pixels, of the regions chosen by a key:
  // their fields come with the label cell there before their boxes come.
  rm.anchors = {};
  // Lights region `number` chosen by a key or a tap (-1: none), its label
  // at map pixel (x, y) when known, whose hit data brings its box.
  rm.choose = function (number, x, y) {
    if (number >= 0 && x !== undefined) {
      rm.anchors[number] = [x, y];
      rm.regionAt(x, y);
    }
    rm.light(number);
  };

  // The mouse events a browser makes up from touches are left to touch.js:
  // a tap is no hover, and a drag would light where the finger ends.
  map.on('mousemove', function (e) {
    if (rm.fromTouch(e.originalEvent)) return;
    pointer = e.containerPoint;
    rm.hoverSoon();
  });
  rm.container.addEventListener('mouseleave', function (e) {
    if (rm.fromTouch(e)) return;
    pointer = null;
    rm.hoverSoon();
  });
  // The map can move under a resting pointer.
  map.on('zoomend moveend', function () {
    rm.status.views += 1;
    rm.hoverSoon();
    rm.tintViewMoved();
  });
})(window.regionMap);
