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
  return change('/json/patch', { transmitter, inputs }, 'Patched ' + transmitter + '.');
}

async function change(path, fields, done) {
  const answer = document.getElementById('answer');
  const body = new URLSearchParams(fields);
  try {
    const response = await fetch(path, {
      method: 'POST', body, headers: { 'X-Token': tokenBox.value } });
    const result = await response.json();
    answer.textContent = response.ok ? done : result.error;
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
  view.inputs.setAttribute('list', 'offered');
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

// Each port's card is made once; each event sets its 512 levels, shades and source letters.
const cards = new Map();
const letter = i => String.fromCharCode(65 + i);
function drawPorts(status) {
  const place = document.getElementById('ports');
  const seen = new Set();
  for (const t of status.transmitters) {
    if (t.levels === undefined) continue;
    seen.add(t.port);
    let view = cards.get(t.port);
    if (!view) {
      view = { box: element('article', undefined, 'port'), title: element('h3'),
        sources: element('ul', undefined, 'sources'), grid: element('div', undefined, 'grid'),
        cells: [], stages: element('p', undefined, 'stages'), loss: element('input'),
        park: element('input'), lossShown: undefined };
      const port = t.port;
      view.loss.size = 12;
      view.loss.placeholder = 'fade:5:2';
      view.loss.setAttribute('aria-label', 'When the sources of ' + port + ' are lost');
      view.park.size = 14;
      view.park.placeholder = '12@255,20-24@0';
      view.park.setAttribute('aria-label', 'Channels of ' + port + ' to park');
      const button = (text, act) => {
        const b = element('button', text);
        b.addEventListener('click', act);
        return b;
      };
      const controls = element('p', undefined, 'controls');
      controls.append('When the sources are lost: ', view.loss,
        button('Set', () => change('/json/port', { transmitter: port, loss: view.loss.value.trim() },
          'Set ' + port + '.')),
        ' Park: ', view.park,
        button('Park', () => change('/json/port', { transmitter: port, park: view.park.value.trim() },
          'Parked on ' + port + '.')),
        ' Merge: ', button('HTP', () => change('/json/port', { transmitter: port, merge: 'htp' },
          port + ' merges its inputs highest first.')),
        button('LTP', () => change('/json/port', { transmitter: port, merge: 'ltp' },
          port + ' merges its inputs latest first.')),
        ' ', button('Record look', () => change('/json/port', { transmitter: port, look: 'record' },
          'Recorded the look of ' + port + '.')),
        button('Forget look', () => change('/json/port', { transmitter: port, look: 'forget' },
          'Forgot the look of ' + port + '.')));
      view.box.append(view.title, view.stages, controls);
      view.grid.setAttribute('role', 'img');
      for (let channel = 1; channel <= 512; ++channel) {
        const cell = element('span', '0');
        cell.style.background = 'rgb(0,0,0)';
        cell.style.color = '#fff';
        view.cells.push(cell);
        view.grid.append(cell);
      }
      view.box.append(view.sources, view.grid);
      place.append(view.box);
      cards.set(t.port, view);
    }
    view.title.textContent = 'Sent to ' + t.port + (t.serial ? ' (serial ' + t.serial + ')' : '') +
      ': ' + t.inputs + (t.state === 'unplugged' ? ', unplugged' : '');
    view.grid.setAttribute('aria-label', 'Levels sent to the transmitter at USB port ' + t.port);
    view.stages.textContent = 'Once its sources are lost, it ' + t.lossSays + '; now ' +
      { starting: 'at its recorded look, until a source is heard', live: 'following its sources',
        holding: 'holding: every source is lost', fading: 'fading', faded: 'faded' }[t.following] +
      '; its inputs merge ' + (t.merge === 'ltp' ? 'latest' : 'highest') + ' first.' +
      (t.park ? ' Parked: ' + t.park + '.' : '') + (t.look ? ' A look is recorded.' : '');
    if (view.lossShown !== t.loss && document.activeElement !== view.loss) {
      view.loss.value = t.loss;
      view.lossShown = t.loss;
    }
    view.sources.replaceChildren(...(t.sources.length === 0 ? [element('li', 'No source.')] :
      t.sources.map((s, i) => {
        const item = element('li', letter(i) + ': ' + s.name + ', ' + s.protocol + ' ' +
          s.universe + ', priority ' + s.priority + ', ' + s.framesPerSecond +
          ' frames a second, last heard ');
        item.append(ageing(s.lastHeardMs, ms => ms < 1000 ? ms + ' ms ago' :
          Math.round(ms / 1000) + ' s ago'));
        return item;
      })));
    for (let i = 0; i < 512; ++i) {
      const level = parseInt(t.levels.substr(2 * i, 2), 16);
      const from = t.from[i];
      const cell = view.cells[i];
      if (cell.textContent !== String(level)) {
        cell.textContent = level;
        cell.style.background = 'rgb(' + level + ',' + level + ',' + level + ')';
        cell.style.color = level > 140 ? '#000' : '#fff';
      }
      const source = from >= 0 ? letter(from) : from === -2 ? '✋' : from === -3 ? 'P' : '';
      if ((cell.dataset.source ?? '') !== source) {
        if (source) cell.dataset.source = source; else delete cell.dataset.source;
      }
      // Where the device lags, what it is known to hold of a channel that differs.
      const holds = t.holds === null ? undefined : t.holds[i];
      cell.classList.toggle('held', holds !== undefined && holds !== level);
      cell.title = 'Channel ' + (i + 1) + ': ' + level +
        (from >= 0 ? ' from ' + t.sources[from].name : from === -2 ? ', set by hand' :
          from === -3 ? ', parked' : ', held: no source gives it now') +
        (holds !== undefined && holds !== level ?
          '; the transmitter holds ' + (holds < 0 ? 'what is not known yet' : holds) : '');
    }
  }
  for (const [port, view] of cards) {
    if (!seen.has(port)) { view.box.remove(); cards.delete(port); }
  }
}

// The universes that the network's sACN sources announce, offered in each patch field.
let offered = '';
function drawAnnounced(status) {
  const announced = status.announced ?? [];
  const text = announced.length === 0 ? '' : 'The network announces: ' + announced.map(a =>
    a.name + ' at ' + a.address + ', sACN ' + a.universes.join(', ')).join('; ') + '.';
  const line = document.getElementById('announced');
  if (line.textContent !== text) line.textContent = text;
  const universes = [...new Set(announced.flatMap(a => a.universes))].sort((a, b) => a - b);
  const options = universes.map(u => 'sacn:' + u).join(' ');
  if (options === offered) return;
  offered = options;
  document.getElementById('offered').replaceChildren(...universes.map(u => {
    const o = element('option');
    o.value = 'sacn:' + u;
    return o;
  }));
}

// What ages between events: a number the node gave, grown by the time since, while the page is
// open. The node sends nothing for it.
let received = performance.now();
const ageingSpans = new Set();
function ageing(ms, format) {
  const span = element('span');
  span.dataset.ms = ms;
  span.format = format;
  span.textContent = format(ms);
  ageingSpans.add(span);
  return span;
}
function age() {
  const since = performance.now() - received;
  for (const span of ageingSpans) {
    if (!span.isConnected) { ageingSpans.delete(span); continue; }
    span.textContent = span.format(Math.round(Number(span.dataset.ms) + since));
  }
}
setInterval(age, 1000);

let answering = true;
function draw(status) {
  received = performance.now();
  answering = true;
  document.body.classList.remove('silent');
  const n = status.node;
  const line = document.getElementById('node');
  line.className = '';
  line.replaceChildren('Version ' + n.version + ', running for ',
    ageing(n.uptimeSeconds * 1000, ms => Math.floor(ms / 1000) + ' s'),
    ', listening to ' + n.listening + ', served at ' + n.page + '.');
  drawTransmitters(status);
  drawPorts(status);
  drawAnnounced(status);
  document.getElementById('log').textContent = n.log.join('\n');
}

// The node sends its state at least once a second while the page watches (the Windows node's
// stream ends after each event, for the browser to ask again): three seconds without one, and
// every row says that the node does not answer.
function silent() {
  if (!answering) return;
  answering = false;
  const line = document.getElementById('node');
  line.textContent = 'The node does not answer; trying again…';
  line.className = 'silent';
  for (const view of transmitterRows.values()) {
    view.cells[3].textContent = 'not answering';
    view.cells[3].className = 'silent';
  }
  for (const view of cards.values()) view.title.textContent += ' (the node does not answer)';
}
setInterval(() => { if (performance.now() - received > 3000) silent(); }, 1000);

const events = new EventSource('/json/events');
events.onmessage = e => draw(JSON.parse(e.data));
