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
  };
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
  // The browser's own click of a tap (Leaflet makes up another, unmarked).
  function isTap(event) {
    return event.pointerType === 'touch' || !!(event.sourceCapabilities && event.sourceCapabilities.firesTouchEvents);
  }
  map.on('click', function (e) {
    if (!isTap(e.originalEvent)) return;
    tap = [Math.floor(e.latlng.lng), Math.floor(-e.latlng.lat)];
    rm.regionAt(tap[0], tap[1]);  // asks for the tile's hit data
    rm.tapHitsArrived();
  });
  // A tap outside the map (on the page around it, where there is any).
  document.addEventListener('click', function (e) {
    if (isTap(e) && !rm.container.contains(e.target)) rm.choose(-1);
  });
})(window.regionMap);
