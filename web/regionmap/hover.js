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
  function updateHover() {
    hoverFrame = 0;
    rm.status.hoverUpdates += 1;
    var number = -1;
    if (pointer) {
      var at = map.containerPointToLatLng(pointer);
      number = rm.regionAt(Math.floor(at.lng), Math.floor(-at.lat));
    }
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

  map.on('mousemove', function (e) {
    pointer = e.containerPoint;
    rm.hoverSoon();
  });
  rm.container.addEventListener('mouseleave', function () {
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
