// The region map page, in plain scripts run in order (they also work from
// the file system, where a page may load no modules): this one makes the
// Leaflet map and the things every other part reads; each later script adds
// a part on `window.regionMap`. Everything the page reads comes in through
// <script> elements, as a page opened from the file system may not fetch
// files.
(function () {
  'use strict';

  var data = window.regionMapData;
  var rm = (window.regionMap = { data: data, style: data.style, FONT_FAMILY: 'RegionLabels' });

  // Timings and counts a test or a curious user can read, and the Leaflet
  // map; `settled()` says whether everything asked for so far is on the screen.
  rm.status = window.regionMapStatus = { firstFullRender: null, views: 0, settled: null };

  rm.cssColour = function (rgb) {
    return 'rgb(' + rgb.join(',') + ')';
  };
  rm.fillPath = function (pattern, values) {
    return pattern.replace(/\{(\w)\}/g, function (_, key) { return values[key]; });
  };
  // A data file, read as a script that calls the page back; its element goes
  // once it has run, so that thousands loaded leave no trace in the page.
  rm.loadScript = function (path, onError) {
    var script = document.createElement('script');
    script.src = path;
    script.onload = function () { script.remove(); };
    script.onerror = function () {
      script.remove();
      onError();
    };
    document.head.appendChild(script);
  };

  var container = (rm.container = document.getElementById('map'));
  container.style.background = rm.cssColour(data.style.background);

  // Map pixels are Leaflet's simple coordinates with y turned down; zoom 0 is
  // 1:1 and each level of tiles below it halves the scale.
  rm.latLngOf = function (x, y) { return L.latLng(-y, x); };
  rm.finestLevel = data.levels - 1;
  rm.mapBounds = L.latLngBounds(rm.latLngOf(0, Math.max(data.height, 1)),
                                rm.latLngOf(Math.max(data.width, 1), 0));

  var map = (rm.map = L.map(container, {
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
  }));
  rm.status.map = map;
  map.fitBounds(rm.mapBounds, { animate: false });
  var fitZoom = map.getZoom();
  map.setMinZoom(fitZoom - 2);
  // Labels keep the size on the screen they have when the whole map is shown.
  rm.fitScale = map.getZoomScale(fitZoom, 0);
  rm.labelPixels = data.style.labelSize * rm.fitScale;
  rm.labelFont = function (pixels) {
    return pixels + 'px ' + (data.font ? rm.FONT_FAMILY + ', ' : '') + 'sans-serif';
  };

  // Whether 1:1 tile (column, row) is on the map.
  rm.tileColumns = Math.ceil(data.width / data.tileSize);
  rm.tileRows = Math.ceil(data.height / data.tileSize);
  rm.onMapTile = function (column, row) {
    return column >= 0 && row >= 0 && column < rm.tileColumns && row < rm.tileRows;
  };

  // The lit region: the one under the pointer (or, later, chosen another
  // way), -1 for none. Every part reads it from here.
  rm.lit = -1;
})();
