// The info box: the lit region's number and the user's columns of
// regions.csv.
(function (rm) {
  'use strict';

  var data = rm.data;

  // In a box in a corner. Text only: nothing from the table is read as HTML.
  // The box is shown and hidden inside a polite live region that is always
  // there, so that a screen reader announces each region lit.
  var infoBox = null;
  var InfoBox = L.Control.extend({
    options: { position: 'topright' },
    onAdd: function () {
      var live = L.DomUtil.create('div', 'region-info-live');
      live.setAttribute('role', 'status');
      live.setAttribute('aria-live', 'polite');
      live.setAttribute('aria-atomic', 'true');
      infoBox = L.DomUtil.create('div', 'region-info', live);
      infoBox.style.display = 'none';
      // On a narrow screen the box is a panel that scrolls: its touches
      // are its own, not the map's.
      L.DomEvent.disableClickPropagation(live);
      L.DomEvent.disableScrollPropagation(live);
      // There a tap on a cut field opens it in full, and closes it again.
      L.DomEvent.on(infoBox, 'click', function (e) {
        var line = e.target.closest('.region-info-line');
        if (line) line.classList.toggle('region-info-line-open');
      });
      return live;
    }
  });
  new InfoBox().addTo(rm.map);
  // A line break in a field shows as this mark: a field never draws a line
  // of its own, such as a forged "Region 7".
  var BREAK_MARK = '\u23ce';
  function shown(text) {
    return String(text).replace(/\r\n|[\r\n\u0085\u2028\u2029]/g, BREAK_MARK);
  }
  // One line of the box: a column's name and field, each isolated for
  // direction so that neither can reorder the other or the lines around
  // them. A field too long for a few lines ends in an ellipsis; the line's
  // title holds the whole text.
  function infoLine(column, field) {
    var line = L.DomUtil.create('div', 'region-info-line', infoBox);
    L.DomUtil.create('bdi', 'region-info-column', line).textContent = shown(column);
    line.appendChild(document.createTextNode(': '));
    L.DomUtil.create('bdi', 'region-info-field', line).textContent = shown(field);
    line.title = column + ': ' + field;
  }
  // Shows region `number`'s box, or none for -1.
  rm.showInfo = function (number) {
    if (number < 0) {
      infoBox.style.display = 'none';
      infoBox.textContent = '';
      return;
    }
    infoBox.textContent = '';
    L.DomUtil.create('div', 'region-info-line', infoBox).textContent = 'Region ' + number;
    infoBox.style.display = '';
    if (!data.columns.length) return;
    // The fields come with the finest label cell the region is anchored in.
    var box = rm.boxes[number], row = rm.fields[number];
    var anchor = box ? [box[0] + Math.floor(box[2] / 4), box[1] + Math.floor(box[3] / 4)] : rm.anchors[number];
    if (!row && anchor) {
      var level = data.labelLevels - 1;
      var cell = rm.cellsOver(level, anchor[0], anchor[1], 0, 0);
      if (rm.labelCell(level, cell[0], cell[1]) === null) return;  // shown again when it arrives
    }
    data.columns.forEach(function (column, i) {
      infoLine(column, row && row[i] !== undefined ? row[i] : '');
    });
  };
})(window.regionMap);
