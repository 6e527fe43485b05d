// Touch: a tap lights the region under it and shows its data; a tap on the
// lit region or off any region, or a tap outside the map, puts it out.
// Pinch and double-tap zoom stay Leaflet's.
(function (rm) {
  'use strict';

  var map = rm.map, data = rm.data;
  // A tap waiting for the hit data of its tile: [x, y] in map pixels.
  var tap = null;
  rm.tapHitsArrived = function () {
    if (!tap) return;
    var x = tap[0], y = tap[1];
    var key = Math.floor(x / data.tileSize) + ',' + Math.floor(y / data.tileSize);
    if (rm.hits[key] === null) return;
    tap = null;
    var number = rm.regionAt(x, y);
    rm.choose(number === rm.lit ? -1 : number);
    if (rm.lit >= 0) requestAnimationFrame(function () { uncover(x, y); });
  };
  // On a narrow screen the info box is a panel along the bottom: the map
  // moves up so that the tapped place (map pixel (x, y)) shows above it.
  var UNCOVERED_MARGIN = 24;
  function uncover(x, y) {
    var panel = document.querySelector('.region-info');
    if (getComputedStyle(panel.parentNode).position !== 'fixed' || panel.style.display === 'none') return;
    var top = panel.getBoundingClientRect().top - rm.container.getBoundingClientRect().top;
    var at = map.latLngToContainerPoint(rm.latLngOf(x + 0.5, y + 0.5));
    if (at.y > top - UNCOVERED_MARGIN) map.panBy([0, at.y - (top - UNCOVERED_MARGIN)]);
  }
  // Whether an event comes from a touch: the browser's own mouse events
  // made up from touches say so, Leaflet's (it makes some from pointer
  // events) do not, so the kind of the last pointer event counts too.
  var lastPointer = 'mouse';
  ['pointerdown', 'pointermove', 'pointerup'].forEach(function (type) {
    document.addEventListener(type, function (e) { lastPointer = e.pointerType; }, true);
  });
  rm.fromTouch = function (event) {
    return !!event && (event.pointerType === 'touch' || lastPointer === 'touch' ||
      !!(event.sourceCapabilities && event.sourceCapabilities.firesTouchEvents));
  };
  // A tap: one finger down and up again close by, soon. Found from the
  // pointer events themselves: the browser makes no click of a tap once
  // Leaflet has taken a drag's touches.
  var TAP_SLOP_PX = 10, TAP_MS = 600;
  var down = null;
  rm.container.addEventListener('pointerdown', function (e) {
    down = e.pointerType === 'touch' && e.isPrimary && !e.target.closest('.leaflet-control')
      ? { x: e.clientX, y: e.clientY, time: performance.now() } : null;
  });
  rm.container.addEventListener('pointercancel', function () { down = null; });
  rm.container.addEventListener('pointerup', function (e) {
    var was = down;
    down = null;
    if (!was || e.pointerType !== 'touch' || Math.abs(e.clientX - was.x) > TAP_SLOP_PX ||
        Math.abs(e.clientY - was.y) > TAP_SLOP_PX || performance.now() - was.time > TAP_MS) return;
    var at = map.containerPointToLatLng(map.mouseEventToContainerPoint(e));
    tap = [Math.floor(at.lng), Math.floor(-at.lat)];
    rm.regionAt(tap[0], tap[1]);  // asks for the tile's hit data
    rm.tapHitsArrived();
  });
  // A tap outside the map (on the page around it, where there is any).
  document.addEventListener('pointerup', function (e) {
    if (e.pointerType === 'touch' && !rm.container.contains(e.target)) rm.choose(-1);
  });
})(window.regionMap);
