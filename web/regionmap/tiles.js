// The map's picture: Leaflet's tile layers over the levels the site holds.
(function (rm) {
  'use strict';

  var data = rm.data, map = rm.map;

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
    minNativeZoom: -rm.finestLevel,
    maxNativeZoom: 0,
    zoomOffset: rm.finestLevel,
    bounds: rm.mapBounds,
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
  rm.tiles = null;
  rm.seamCover = null;
  if (data.levels > 0) {
    map.createPane('seams').style.zIndex = 150;
    rm.seamCover = new SeamCover(data.tilePath, L.extend({ pane: 'seams' }, tileOptions)).addTo(map);
    rm.tiles = new KeptTileLayer(data.tilePath, tileOptions).addTo(map);
  }
  // The first view's tiles on the screen. Listened for here: the browser
  // may load them (from its cache, at once) before the next script runs.
  var layerLoaded = function (layer) {
    return new Promise(function (resolve) {
      if (!layer) return resolve();
      layer.once('load', resolve);
    });
  };
  rm.firstTilesShown = Promise.all([layerLoaded(rm.tiles), layerLoaded(rm.seamCover)]);
})(window.regionMap);
