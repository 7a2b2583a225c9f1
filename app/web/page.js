'use strict';
// The node's page: it draws what /json/events sends after each change, and patches through
// /json/patch with the token that the node's administrator reads on the node's computer.

const tokenBox = document.getElementById('token');
tokenBox.value = sessionStorage.getItem('token') || '';
tokenBox.addEventListener('change', () => sessionStorage.setItem('token', tokenBox.value));

function element(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (className) e.className = className;
  return e;
}

async function patch(transmitter, inputs) {
  const answer = document.getElementById('answer');
  const body = new URLSearchParams({ transmitter, inputs });
  try {
    const response = await fetch('/json/patch', {
      method: 'POST', body, headers: { 'X-Token': tokenBox.value } });
    const result = await response.json();
    answer.textContent = response.ok ? 'Patched ' + transmitter + '.' : result.error;
  } catch (error) {
    answer.textContent = 'The node does not answer.';
  }
}

// Each transmitter's row is made once and kept while it is plugged in: an event changes the text
// of its cells, never the patch that the operator is typing, nor where the focus is.
const transmitterRows = new Map();
function transmitterRow(port) {
  const view = { row: element('tr'), cells: [], inputs: element('input'),
    away: element('button', 'Take away'), patched: undefined };
  for (let i = 0; i < 7; ++i) view.cells.push(element('td'));
  view.cells[5].className = view.cells[6].className = 'number';
  view.inputs.size = 18;
  view.inputs.placeholder = 'sacn:1,artnet:0';
  view.inputs.setAttribute('aria-label', 'Inputs for the transmitter at USB port ' + port);
  const apply = element('button', 'Patch');
  apply.addEventListener('click', () => patch(port, view.inputs.value.trim()));
  view.away.addEventListener('click', () => patch(port, ''));
  const cell = element('td');
  cell.append(view.inputs, apply, view.away);
  view.row.append(...view.cells, cell);
  return view;
}

function drawTransmitters(status) {
  const rows = document.querySelector('#transmitters tbody');
  const seen = new Set();
  status.transmitters.forEach((t, index) => {
    seen.add(t.port);
    let view = transmitterRows.get(t.port);
    if (!view) {
      view = transmitterRow(t.port);
      transmitterRows.set(t.port, view);
    }
    const texts = [t.port, t.serial, t.path, t.state, t.inputs === null ? '—' : t.inputs,
      t.packetSize ?? '', t.reportsWaiting === undefined ? '' :
        t.reportsWaiting + (t.behindMs > 0 ? ' (' + t.behindMs + ' ms)' : '')];
    texts.forEach((text, i) => {
      if (view.cells[i].textContent !== String(text)) view.cells[i].textContent = text;
    });
    view.cells[3].className = t.state.replace(/ /g, '-');
    view.cells[3].title = t.says;
    // The field follows the patch when it changes, unless the operator is typing there.
    if (view.patched !== t.inputs && document.activeElement !== view.inputs) {
      view.inputs.value = t.inputs ?? '';
      view.patched = t.inputs;
    }
    view.away.hidden = t.inputs === null;
    // Moved only when out of place: a row taken out of the page loses the focus within it.
    if (rows.children[index] !== view.row) rows.insertBefore(view.row, rows.children[index] ?? null);
  });
  for (const [port, view] of transmitterRows) {
    if (!seen.has(port)) {
      view.row.remove();
      transmitterRows.delete(port);
    }
  }
  const waiting = document.getElementById('waiting');
  waiting.replaceChildren(...status.waiting.map(w => element('li', w.patch + ': ' + w.says)));
  document.getElementById('replaced').textContent = status.node.replaced.length === 0 ? '' :
    'Given way to patches kept from the page: --patch ' + status.node.replaced.join(', --patch ');
}

// A universe's grid is made once; each event sets its 512 numbers and shades.
const grids = new Map();
function drawUniverses(status) {
  const place = document.getElementById('universes');
  const seen = new Set();
  for (const u of status.universes) {
    const key = u.protocol + ' ' + u.universe;
    seen.add(key);
    let view = grids.get(key);
    if (!view) {
      view = { box: element('div', undefined, 'universe'), title: element('h3'),
        sources: element('ul'), grid: element('div', undefined, 'grid'), cells: [] };
      view.grid.setAttribute('role', 'img');
      for (let channel = 1; channel <= 512; ++channel) {
        const cell = element('span', '0');
        cell.title = 'Channel ' + channel;
        cell.style.background = 'rgb(0,0,0)';
        cell.style.color = '#fff';
        view.cells.push(cell);
        view.grid.append(cell);
      }
      view.box.append(view.title, view.sources, view.grid);
      place.append(view.box);
      grids.set(key, view);
    }
    const name = u.protocol + ' ' + u.universe + (u.netSubUni ? ' (' + u.netSubUni + ')' : '');
    view.title.textContent = name + ' → ' + (u.transmitters.join(', ') || 'no transmitter');
    view.grid.setAttribute('aria-label', 'Levels of ' + name);
    view.sources.replaceChildren(...(u.sources.length === 0 ? [element('li', 'No source.')] :
      u.sources.map(s => element('li', s.name + ', priority ' + s.priority + ', ' +
        s.framesPerSecond + ' frames a second, last heard ' + s.lastHeardMs + ' ms ago'))));
    for (let i = 0; i < 512; ++i) {
      const level = parseInt(u.levels.substr(2 * i, 2), 16);
      const cell = view.cells[i];
      if (cell.textContent !== String(level)) {
        cell.textContent = level;
        cell.style.background = 'rgb(' + level + ',' + level + ',' + level + ')';
        cell.style.color = level > 140 ? '#000' : '#fff';
      }
    }
  }
  for (const [key, view] of grids) {
    if (!seen.has(key)) { view.box.remove(); grids.delete(key); }
  }
}

function draw(status) {
  const n = status.node;
  document.getElementById('node').textContent = 'Version ' + n.version + ', running for ' +
    n.uptimeSeconds + ' s, listening to ' + n.listening + ', served at ' + n.page + '.';
  drawTransmitters(status);
  drawUniverses(status);
  document.getElementById('log').textContent = n.log.join('\n');
}

// A stream may end after each event, for the browser to ask again (the Windows node's): only a
// node silent for two seconds is told as gone.
const events = new EventSource('/json/events');
let silent;
events.onmessage = e => {
  clearTimeout(silent);
  draw(JSON.parse(e.data));
};
events.onerror = () => {
  clearTimeout(silent);
  silent = setTimeout(() => {
    document.getElementById('node').textContent = 'The node does not answer; trying again…';
  }, 2000);
};
