// The labels by cell, and the info box's fields that come with the finest
// cells.
(function (rm) {
  'use strict';

  var data = rm.data;

  // The labels by cell: label level j's cells are tileSize * 2^(labelLevels
  // - j) map pixels square and hold the labels that start to show between
  // relative zooms (1: the whole map in view) 2^(j-1) and 2^j; at zoom r the
  // page reads the cells its view reaches of levels up to ceil(log2 r), a
  // few of each at any map size. Each label is four numbers of a flat
  // array: number, x, y, the relative zoom it shows from. The finest
  // level's cells also bring the info box's fields of the regions anchored
  // in them. undefined: not asked for; null: loading.
  var labelCells = {};
  var labelsLoading = 0;
  var fields = (rm.fields = {});
  rm.status.labelCellsAsked = 0;
  rm.labelsLoading = function () { return labelsLoading; };
  function cellSide(level) {
    return data.tileSize * Math.pow(2, data.labelLevels - level);
  }
  rm.labelLevelAt = function (scale) {
    var relative = scale / rm.fitScale, level = data.firstLabelLevel;
    while (level + 1 < data.labelLevels && relative > Math.pow(2, level)) ++level;
    return level;
  };
  // The cells of `level` a map area reaches: those past the map's edge are
  // its edge cells, which hold the labels anchored past it.
  rm.cellsOver = function (level, left, top, right, bottom) {
    var side = cellSide(level);
    var columns = Math.max(1, Math.ceil(data.width / side)), rows = Math.max(1, Math.ceil(data.height / side));
    var clamp = function (v, n) { return Math.max(0, Math.min(n - 1, Math.floor(v / side))); };
    return [clamp(left, columns), clamp(top, rows), clamp(right, columns), clamp(bottom, rows)];
  };
  window.regionLabels = function (level, column, row, flat, cellFields) {
    var key = level + '/' + column + '/' + row;
    if (labelCells[key] === null) labelsLoading -= 1;
    labelCells[key] = flat;
    if (cellFields) for (var number in cellFields) fields[number] = cellFields[number];
    if (cellFields && rm.lit >= 0) rm.showInfo(rm.lit);
    rm.labelsArrived(key);
  };
  // Cell (level, column, row): its labels, or null while it loads (asked
  // for the first time it is wanted).
  rm.labelCell = function (level, column, row) {
    var key = level + '/' + column + '/' + row;
    var cell = labelCells[key];
    if (cell !== undefined) return cell;
    labelCells[key] = null;
    labelsLoading += 1;
    rm.status.labelCellsAsked += 1;
    rm.loadScript(rm.fillPath(data.labelPath, { z: level, x: column, y: row }), function () {
      if (labelCells[key] === null) labelsLoading -= 1;
      labelCells[key] = [];
      rm.labelsArrived(key);
    });
    return null;
  };
})(window.regionMap);
