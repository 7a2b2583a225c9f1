'use strict';
// The node's page: it draws what /json/events sends after each change, patches through
// /json/patch and steers through /json/console. A browser steers once paired: by the pairing link
// that the node's administrator prints (its token after "#pair=", which never reaches the node's
// log or this browser's history), or the token typed once. The node then keeps it by a cookie that
// this page cannot read. The token typed is kept only while the page is open.

const tokenBox = document.getElementById('token');

async function pair(token) {
  const answer = document.getElementById('answer');
  try {
    const response = await fetch('/json/pair', { method: 'POST', headers: { 'X-Token': token } });
    const result = await response.json();
    answer.textContent = response.ok ? 'This browser may steer now, until every browser is ' +
      'forgotten.' + (result.kept ? '' : ' (Kept only until the node stops.)') : result.error;
  } catch (error) {
    answer.textContent = 'The node does not answer.';
  }
  tokenBox.value = '';
  showSteering();
}

async function showSteering() {
  try {
    const me = await (await fetch('/json/me')).json();
    document.getElementById('steering').textContent = me.steer ?
      'This browser may steer and patch.' : me.lookOnly ?
        'The node takes changes only from its own computer.' : !me.look ?
          'The node shows itself only to paired browsers. Open the pairing link from its ' +
          'administrator (usb-transmitter-node --pair), or pair this browser with its token.' :
          'This browser may look. To steer, open the pairing link from the node\'s ' +
          'administrator (usb-transmitter-node --pair), or pair it with the node\'s token.';
    if (me.look) watch();
    document.getElementById('pairing').hidden = me.steer;
    document.getElementById('revoke').hidden = !me.steer;
  } catch (error) {
    document.getElementById('steering').textContent = 'The node does not answer.';
  }
}

document.getElementById('pair').addEventListener('click', () => pair(tokenBox.value.trim()));
document.getElementById('revoke').addEventListener('click', async () => {
  await change('/json/revoke', {}, 'No browser may steer any more; pair again to steer.');
  showSteering();
});
// The pairing link, opened in a new page or in this one.
function pairFromLink() {
  if (!location.hash.startsWith('#pair=')) return false;
  const token = location.hash.slice(6);
  history.replaceState(null, '', location.pathname);
  pair(token);
  return true;
}
window.addEventListener('hashchange', pairFromLink);
if (!pairFromLink()) showSteering();

function element(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (className) e.className = className;
  return e;
}

async function patch(transmitter, inputs) {
  return change('/json/patch', { transmitter, inputs }, 'Patched ' + transmitter + '.');
}

// Sends a change; says how it went where `say` shows it (the token's line unless given).
async function change(path, fields, done, say) {
  const answer = say ?? document.getElementById('answer');
  const body = new URLSearchParams(fields);
  try {
    const headers = tokenBox.value ? { 'X-Token': tokenBox.value } : {};
    const response = await fetch(path, { method: 'POST', body, headers });
    const result = await response.json();
    if (done !== undefined || !response.ok) answer.textContent = response.ok ? done : result.error;
    return response.ok;
  } catch (error) {
    answer.textContent = 'The node does not answer.';
    return false;
  }
}

// Each transmitter's row is made once and kept while it is plugged in: an event changes the text
// of its cells, never the patch that the operator is typing, nor where the focus is.
const transmitterRows = new Map();
function transmitterRow(port) {
  const view = { row: element('tr'), cells: [], inputs: element('input'),
    away: element('button', 'Take away'), patched: undefined };
  const labels = ['USB port', 'Serial number', 'Node', 'State', 'Takes', 'Packet size',
    'Reports waiting'];
  for (const label of labels) {
    const cell = element('td');
    cell.dataset.label = label;
    view.cells.push(cell);
  }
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
        cell.dataset.channel = channel;
        cell.style.background = 'rgb(0,0,0)';
        cell.style.color = '#fff';
        view.cells.push(cell);
        view.grid.append(cell);
      }
      view.console = consoleView(port);
      view.box.append(view.console.box, view.sources, view.grid);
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
      const source = from >= 0 ? letter(from) : from === -2 ? '✋' : from === -3 ? 'P' :
        from === -4 ? 'C' : '';
      cell.classList.toggle('console', from === -4);
      if ((cell.dataset.source ?? '') !== source) {
        if (source) cell.dataset.source = source; else delete cell.dataset.source;
      }
      // Where the device lags, what it is known to hold of a channel that differs.
      const holds = t.holds === null ? undefined : t.holds[i];
      cell.classList.toggle('held', holds !== undefined && holds !== level);
      cell.title = 'Channel ' + (i + 1) + ': ' + level +
        (from >= 0 ? ' from ' + t.sources[from].name : from === -2 ? ', set by hand' :
          from === -3 ? ', parked' : from === -4 ? ', held by the console' :
            ', held: no source gives it now') +
        (holds !== undefined && holds !== level ?
          '; the transmitter holds ' + (holds < 0 ? 'what is not known yet' : holds) : '');
    }
  }
  for (const [port, view] of cards) {
    if (!seen.has(port)) { view.box.remove(); cards.delete(port); }
  }
  for (const t of status.transmitters) {
    if (cards.has(t.port)) drawConsole(cards.get(t.port).console, t);
  }
}

// A transmitter's console: nothing is sent until it is taken. Then faders, 16 a page, a keypad in
// a console's words and a channel check; release gives every channel back to the network.
const FadersPerPage = 16;
function consoleView(port) {
  const c = { port, box: element('div', undefined, 'console'), taken: false, levels: [],
    take: element('button', 'Take the transmitter'), state: element('p'),
    say: element('p', '', 'console-answer'), first: 1, faders: [], pending: new Map(),
    sending: false, selection: '' };
  c.say.setAttribute('role', 'status');
  c.take.addEventListener('click', () => change('/json/console',
    c.taken ? { transmitter: port, release: '1' } : { transmitter: port, take: '1' },
    c.taken ? 'Released ' + port + ': the network has its channels again.' :
      'Took ' + port + ': nothing changes until a fader, the keypad or a check moves it.', c.say));
  const head = element('h4', 'Console');
  // Faders.
  const pager = element('div', undefined, 'pager');
  const previous = element('button', '‹');
  const next = element('button', '›');
  previous.setAttribute('aria-label', 'Previous 16 channels');
  next.setAttribute('aria-label', 'Next 16 channels');
  c.range = element('span');
  previous.addEventListener('click', () => { c.first = Math.max(1, c.first - FadersPerPage);
    showFaders(c); });
  next.addEventListener('click', () => { c.first = Math.min(512 - FadersPerPage + 1,
    c.first + FadersPerPage); showFaders(c); });
  pager.append(previous, c.range, next);
  const list = element('ul', undefined, 'faders');
  for (let i = 0; i < FadersPerPage; ++i) {
    const f = { item: element('li'), label: element('label'), input: element('input'),
      value: element('output'), channel: 0, moving: false };
    f.input.type = 'range';
    f.input.min = 0;
    f.input.max = 255;
    f.input.id = 'fader-' + port + '-' + i;
    f.label.htmlFor = f.input.id;
    f.input.addEventListener('input', () => {
      f.moving = true;
      f.value.textContent = f.input.value;
      c.pending.set(f.channel, Number(f.input.value));
      sendLevels(c);
    });
    for (const end of ['change', 'pointerup', 'touchend', 'blur']) {
      f.input.addEventListener(end, () => { f.moving = false; });
    }
    f.item.append(f.label, f.input, f.value);
    list.append(f.item);
    c.faders.push(f);
  }
  // The keypad.
  const keypad = element('div', undefined, 'keypad');
  c.line = element('input', undefined, 'line');
  c.line.setAttribute('aria-label', 'Keypad line for ' + port);
  c.line.placeholder = '1 THRU 10 @ 50';
  c.line.autocapitalize = 'characters';
  const keys = element('div', undefined, 'keys');
  const type = text => { c.line.value = (c.line.value + text).replace(/ +/g, ' ').trimStart(); };
  for (const key of ['7', '8', '9', 'THRU', '4', '5', '6', 'AND', '1', '2', '3', '@', '0', 'FULL',
    '+', '-', 'CLEAR', 'ENTER']) {
    const b = element('button', key);
    b.type = 'button';
    b.addEventListener('click', () => {
      if (key === 'CLEAR') c.line.value = '';
      else if (key === 'ENTER') enter(c);
      else type(/^[0-9]$/.test(key) ? key : ' ' + key + ' ');
    });
    keys.append(b);
  }
  c.line.addEventListener('keydown', e => { if (e.key === 'Enter') enter(c); });
  keypad.append(c.line, keys);
  // Channel check.
  const check = element('div', undefined, 'check');
  c.checked = element('input');
  c.checked.type = 'number';
  c.checked.min = 1;
  c.checked.max = 512;
  c.checked.value = 1;
  c.checked.setAttribute('aria-label', 'Channel to check on ' + port);
  c.others = element('select');
  for (const [value, text] of [['keep', 'the others as they are'], ['zero', 'the others at 0']]) {
    const o = element('option', text);
    o.value = value;
    c.others.append(o);
  }
  c.others.setAttribute('aria-label', 'The other channels during the check');
  const checkAt = channel => {
    c.checked.value = Math.min(512, Math.max(1, channel));
    change('/json/console', { transmitter: port, check: c.checked.value, level: '100',
      others: c.others.value }, 'Checking channel ' + c.checked.value + ' at full.', c.say);
  };
  const button = (text, act, label) => {
    const b = element('button', text);
    b.addEventListener('click', act);
    if (label) b.setAttribute('aria-label', label);
    return b;
  };
  check.append('Check', c.checked,
    button('‹', () => checkAt(Number(c.checked.value) - 1), 'Check the previous channel'),
    button('Check', () => checkAt(Number(c.checked.value))),
    button('›', () => checkAt(Number(c.checked.value) + 1), 'Check the next channel'), c.others);
  c.controls = element('div');
  c.controls.append(pager, list, keypad, check);
  c.box.append(head, c.state, c.take, c.say, c.controls);
  showFaders(c);
  return c;
}

function showFaders(c) {
  c.range.textContent = 'Channels ' + c.first + '–' + (c.first + FadersPerPage - 1);
  c.faders.forEach((f, i) => {
    f.channel = c.first + i;
    f.label.textContent = f.channel;
    f.moving = false;
    const level = c.levels[f.channel - 1] ?? 0;
    f.input.value = level;
    f.value.textContent = level;
  });
}

// The newest level of each fader moved, one request at a time: a thumb faster than the node
// sends only what is newest when the last request is answered.
async function sendLevels(c) {
  if (c.sending || c.pending.size === 0) return;
  c.sending = true;
  const levels = [...c.pending].map(([channel, level]) => channel + ':' + level).join(',');
  c.pending.clear();
  await change('/json/console', { transmitter: c.port, levels }, undefined, c.say);
  c.sending = false;
  sendLevels(c);
}

// "@ FULL" alone, or "+ 10", goes to the channels of the line before.
async function enter(c) {
  let line = c.line.value.trim().toUpperCase();
  if (line === '') return;
  if (/^(@|AT\b|\+|-)/.test(line) && c.selection) line = c.selection + ' ' + line;
  const selection = line.replace(/\s*(@|\bAT\b|\+\s*\d+\s*$|-\s*\d+\s*$).*$/, '');
  if (await change('/json/console', { transmitter: c.port, line }, line, c.say)) {
    c.selection = selection;
    c.line.value = '';
  }
}

function drawConsole(c, t) {
  c.taken = t.console === true;
  c.box.classList.toggle('taken', c.taken);
  c.take.textContent = c.taken ? 'Release' : 'Take the transmitter';
  const held = t.from.filter(f => f === -4).length;
  c.state.textContent = c.taken ? 'Taken: ' + (held === 0 ? 'no channel held yet' :
    held + (held === 1 ? ' channel' : ' channels') + ' held over the network (marked C).') :
    'The network has every channel. Take the transmitter to set levels from here.';
  c.controls.hidden = !c.taken;
  for (let i = 0; i < 512; ++i) c.levels[i] = parseInt(t.levels.substr(2 * i, 2), 16);
  for (const f of c.faders) {
    f.input.disabled = !c.taken;
    f.item.classList.toggle('held', t.from[f.channel - 1] === -4);
    if (f.moving || c.pending.has(f.channel)) continue;
    const level = c.levels[f.channel - 1];
    if (Number(f.input.value) !== level) f.input.value = level;
    if (f.value.textContent !== String(level)) f.value.textContent = level;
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
  drawLines(n.lines ?? []);
}

// The newest line first, with the time this browser's clock had then.
function drawLines(lines) {
  const list = document.getElementById('lines');
  // Redrawn when a line comes, not at each event: the times stay as first shown.
  const shown = lines.map(l => l.text).join('\n');
  if (list.dataset.shown === shown) return;
  list.dataset.shown = shown;
  const now = Date.now();
  list.replaceChildren(...lines.map(line => {
    const item = element('li');
    const at = new Date(now - line.agoMs);
    const time = element('time', at.toLocaleTimeString([], { hour12: false }));
    time.dateTime = at.toISOString();
    item.append(time, line.text);
    return item;
  }));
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
// Watched once the node lets this browser look: at once, unless it shows itself only to paired
// browsers.
let events = null;
function watch() {
  if (events) return;
  received = performance.now();
  events = new EventSource('/json/events');
  events.onmessage = e => draw(JSON.parse(e.data));
}
setInterval(() => { if (events && performance.now() - received > 3000) silent(); }, 1000);
