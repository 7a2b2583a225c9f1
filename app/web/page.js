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

function drawTransmitters(status) {
  const rows = document.querySelector('#transmitters tbody');
  rows.replaceChildren();
  for (const t of status.transmitters) {
    const row = element('tr');
    row.append(element('td', t.port), element('td', t.serial), element('td', t.path));
    const state = element('td', t.state, t.state.replace(/ /g, '-'));
    state.title = t.says;
    row.append(state, element('td', t.inputs === null ? '—' : t.inputs));
    row.append(element('td', t.packetSize ?? '', 'number'));
    row.append(element('td', t.reportsWaiting === undefined ? '' :
      t.reportsWaiting + (t.behindMs > 0 ? ' (' + t.behindMs + ' ms)' : ''), 'number'));
    const cell = element('td');
    const inputs = element('input');
    inputs.size = 18;
    inputs.value = t.inputs ?? '';
    inputs.placeholder = 'sacn:1,artnet:0';
    inputs.setAttribute('aria-label', 'Inputs for the transmitter at USB port ' + t.port);
    const apply = element('button', 'Patch');
    apply.addEventListener('click', () => patch(t.port, inputs.value.trim()));
    cell.append(inputs, apply);
    if (t.inputs !== null) {
      const away = element('button', 'Take away');
      away.addEventListener('click', () => patch(t.port, ''));
      cell.append(away);
    }
    row.append(cell);
    rows.append(row);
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
