// The keyboard: Leaflet's own keys pan (arrows) and zoom (+ and -) the
// focused map; these light a region and step through those in view, and
// list themselves in a panel. Zoom buttons for the keyboard and the pointer.
(function (rm) {
  'use strict';

  var map = rm.map, container = rm.container;
  L.control.zoom({ position: 'topleft' }).addTo(map);

  // The regions whose labels show in view, by number, from the last full
  // draw: [number, x, y] with their label places in map pixels.
  function regionsInView() {
    var drawn = rm.drawn, size = map.getSize(), found = [];
    if (!drawn) return found;
    for (var i = 0; i < drawn.numbers.length; ++i) {
      var at = map.layerPointToContainerPoint([drawn.xs[i], drawn.ys[i]]);
      if (at.x >= 0 && at.y >= 0 && at.x < size.x && at.y < size.y)
        found.push([drawn.numbers[i], (drawn.xs[i] - drawn.origin.x) / drawn.scale,
                    (drawn.ys[i] - drawn.origin.y) / drawn.scale]);
    }
    return found.sort(function (a, b) { return a[0] - b[0]; });
  }
  // Lights the next (+1) or previous (-1) region in view after the lit one,
  // by number, round from the last to the first.
  function step(direction) {
    var found = regionsInView();
    if (!found.length) return;
    var chosen = direction > 0 ? found[0] : found[found.length - 1];
    for (var i = 0; i < found.length; ++i) {
      var k = direction > 0 ? i : found.length - 1 - i;
      if (direction > 0 ? found[k][0] > rm.lit : found[k][0] < rm.lit) {
        chosen = found[k];
        break;
      }
    }
    rm.choose(chosen[0], Math.floor(chosen[1]), Math.floor(chosen[2]));
  }

  // The list of keys, opened by its button or by ?.
  var KEYS = [
    ['Tab', 'reach the map, then its buttons'],
    ['Arrows', 'pan'],
    ['+ and -', 'zoom in and out'],
    ['n and p', 'light the next or previous region in view, by number, and read its data'],
    ['Escape', 'put the lit region out, or close this list'],
    ['?', 'show or hide this list']
  ];
  var panel = null, button = null;
  var KeysControl = L.Control.extend({
    options: { position: 'topleft' },
    onAdd: function () {
      var box = L.DomUtil.create('div', 'leaflet-bar region-keys-control');
      button = L.DomUtil.create('button', 'region-keys-button', box);
      button.type = 'button';
      button.textContent = '?';
      button.title = 'Keys';
      button.setAttribute('aria-label', 'Keys');
      button.setAttribute('aria-expanded', 'false');
      button.setAttribute('aria-controls', 'region-keys');
      panel = L.DomUtil.create('div', 'region-keys', box);
      panel.id = 'region-keys';
      panel.hidden = true;
      L.DomUtil.create('h2', '', panel).textContent = 'Keys';
      var list = L.DomUtil.create('dl', '', panel);
      KEYS.forEach(function (key) {
        L.DomUtil.create('dt', '', list).textContent = key[0];
        L.DomUtil.create('dd', '', list).textContent = key[1];
      });
      L.DomEvent.disableClickPropagation(box);
      L.DomEvent.disableScrollPropagation(box);
      L.DomEvent.on(button, 'click', function () { showKeys(panel.hidden); });
      return box;
    }
  });
  new KeysControl().addTo(map);
  function showKeys(show) {
    panel.hidden = !show;
    button.setAttribute('aria-expanded', String(show));
  }

  // Escape anywhere on the page; the others with the map focused.
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'Escape' || e.altKey || e.ctrlKey || e.metaKey) return;
    if (!panel.hidden) showKeys(false);
    else rm.choose(-1);
  });
  container.addEventListener('keydown', function (e) {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.key === '?') {
      showKeys(panel.hidden);
    } else if ((e.key === 'n' || e.key === 'p') && e.target === container) {
      step(e.key === 'n' ? 1 : -1);
    } else {
      return;
    }
    e.preventDefault();
  });
})(window.regionMap);
