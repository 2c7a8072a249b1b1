// vistel-track's live page: the picture (or a mask) with each track's box, id and trail; the
// settings that tune the tracker, applied from its next frame; the four corners of the
// surface and the parts of the picture to ignore; Save. It talks to the tracker over one
// WebSocket (/live): frames come as one binary message each (the JSON's length in 4 bytes,
// the JSON, the JPEG), settings go as text commands ("set --threshold 20"). A frame is
// asked for by acknowledging the last one drawn, so a busy page never piles frames up.
'use strict';

const token = new URLSearchParams(location.search).get('token');
const withToken = (path, extra) => {
  const q = new URLSearchParams(extra || {});
  if (token) q.set('token', token);
  const s = q.toString();
  return s ? path + '?' + s : path;
};
const $ = (id) => document.getElementById(id);

// What the page knows, also for the console (and the browser tests): window.vistelPage.
const page = {
  state: null,        // the tracker's settings, as it last said
  socket: null,
  view: 'picture',
  tool: 'corners',
  width: 0, height: 0,
  corners: null,      // x1, y1 .. x4, y4 in picture pixels, as drawn
  dragging: -1,       // the corner handle being dragged, -1 for none
  drawn: [],          // the last frames drawn: {frame, tracks: [[id, x, y]...]}
  states: 0,          // state messages taken
  stateFrame: 0,      // the last frame made before the last state's settings held
  latencies: [],      // ms from capture to drawn, the last 120 frames
  stageTimes: [],     // the last 30 frames' stage times
  trails: new Map(),  // id -> {points: [[x, y]...], last: frame}
  clock: { offset: null, rtt: Infinity, at: 0 }, // tracker clock - page clock, seconds
  lastBitmap: null, lastMeta: null,
  ignoreShown: 0,     // the ignore mask version drawn
  painting: false,
};
window.vistelPage = page;

const canvas = $('view');
const g = canvas.getContext('2d');
const ignoreCanvas = document.createElement('canvas'); // picture-sized, red where ignored
const ig = ignoreCanvas.getContext('2d');

//------------------------------------------------------------------------------------------
// The settings panel: one row per option
//------------------------------------------------------------------------------------------
// name: the option without "--"; min, max, step of the slider; none: the value meaning "no
// limit" or "off" (sent as unset); when: the selections it belongs to.
const BACKGROUND = ['background'], ENGINE = ['motion', 'color', 'not-color'];
const controls = [
  { box: 'selectionControls', name: 'threshold', label: 'threshold', min: 1, max: 100, step: 0.5, when: BACKGROUND },
  { box: 'selectionControls', name: 'history', label: 'history (1/rate)', min: 10, max: 3000, step: 10, when: BACKGROUND },
  { box: 'selectionControls', name: 'shadows', label: 'leave out shadows', check: true, when: BACKGROUND },
  { box: 'selectionControls', name: 'stay', label: 'stay (s)', min: 0, max: 30, step: 0.5, when: BACKGROUND },
  { box: 'selectionControls', name: 'color', label: 'colour', colour: true, when: ['color', 'not-color'] },
  { box: 'selectionControls', name: 'tolerance', label: 'tolerance', min: 0, max: 766, step: 1, when: ENGINE },
  { box: 'selectionControls', name: 'adapt', label: 'adapt (1/rate)', min: 1, max: 100, step: 0.5, when: ['motion'] },
  { box: 'cleanupControls', name: 'open', label: 'open (px)', min: 0, max: 16, step: 1, when: BACKGROUND },
  { box: 'cleanupControls', name: 'close', label: 'close (px)', min: 0, max: 16, step: 1, when: BACKGROUND },
  { box: 'cleanupControls', name: 'join', label: 'join (px)', min: 0, max: 64, step: 1, when: BACKGROUND },
  { box: 'cleanupControls', name: 'min-area', label: 'min area (px)', min: 0, max: 5000, step: 10, when: BACKGROUND },
  { box: 'cleanupControls', name: 'max-area', label: 'max area (px)', min: 0, max: 50000, step: 100, none: 0, when: BACKGROUND },
  { box: 'cleanupControls', name: 'min', label: 'min outline (px)', min: 0, max: 2000, step: 5, when: ENGINE },
  { box: 'cleanupControls', name: 'max', label: 'max outline (px)', min: 0, max: 20000, step: 50, none: 0, when: ENGINE },
  { box: 'trackerControls', name: 'max-jump', label: 'gate (px)', min: 1, max: 200, step: 1 },
  { box: 'trackerControls', name: 'keep', label: 'keep (frames)', min: 0, max: 100, step: 1 },
  { box: 'trackerControls', name: 'min-hits', label: 'min hits', min: 1, max: 30, step: 1 },
  { box: 'trackerControls', name: 'smooth-cutoff', label: 'smoothing (Hz)', min: 0, max: 10, step: 0.1, none: 0 },
  { box: 'trackerControls', name: 'smooth-beta', label: 'smoothing beta', min: 0, max: 1, step: 0.005 },
];

function makeControls() {
  for (const c of controls) {
    const row = document.createElement('label');
    row.className = 'row';
    row.textContent = c.label;
    const input = document.createElement('input');
    input.id = 'set-' + c.name;
    input.dataset.option = c.name;
    if (c.check) {
      input.type = 'checkbox';
    } else if (c.colour) {
      input.type = 'color';
    } else {
      input.type = 'range';
      input.min = c.min; input.max = c.max; input.step = c.step;
    }
    const shown = document.createElement('output');
    row.append(input, shown);
    $(c.box).append(row);
    c.input = input; c.output = shown; c.row = row;
    input.addEventListener('input', () => { shown.textContent = textOf(c, input); });
    input.addEventListener('change', () => send(commandFor(c)));
  }
}

function textOf(c, input) {
  if (c.check) return input.checked ? 'on' : 'off';
  if (c.colour) return input.value;
  if (c.none !== undefined && Number(input.value) === c.none) return c.name.startsWith('smooth') ? 'off' : 'none';
  return input.value;
}

function hex(rgb) { return '#' + rgb.map((v) => v.toString(16).padStart(2, '0')).join(''); }
function rgbOf(hexText) { return [1, 3, 5].map((i) => parseInt(hexText.substr(i, 2), 16)).join(','); }

function commandFor(c) {
  const v = c.input.value;
  if (c.name === 'shadows') return c.input.checked ? 'set --shadows' : 'unset --shadows';
  if (c.name === 'color') return 'set --' + page.state.selection + ' ' + rgbOf(v);
  if (c.name === 'smooth-cutoff' || c.name === 'smooth-beta') {
    const cutoff = Number(control('smooth-cutoff').input.value), beta = control('smooth-beta').input.value;
    return cutoff > 0 ? 'set --smooth ' + cutoff + ',' + beta : 'unset --smooth';
  }
  if (c.none !== undefined && Number(v) === c.none) return 'unset --' + c.name;
  return 'set --' + c.name + ' ' + v;
}

function control(name) { return controls.find((c) => c.name === name); }

// The panel as the tracker's state says.
function showState(s) {
  page.state = s;
  const selection = s.selection;
  $('model').value = selection === 'background' ? s.settings.background : selection;
  for (const c of controls) {
    const value = c.name === 'smooth-cutoff' ? s.settings.smooth[0]
      : c.name === 'smooth-beta' ? s.settings.smooth[1] : s.settings[c.name];
    if (c.check) c.input.checked = !!value;
    else if (c.colour) c.input.value = hex(value);
    else c.input.value = value;
    c.output.textContent = textOf(c, c.input);
    c.row.hidden = !!c.when && !c.when.includes(selection);
  }
  $('maskName').textContent = selection === 'background' ? 'mask' : 'difference';
  $('cleanedName').textContent = selection === 'background' ? 'cleaned mask' : 'glob mask';
  $('command').textContent = s.command;
  $('configName').textContent = s.config ? 'to ' + s.config : 'no settings file (--config FILE)';
  $('save').disabled = !s.config;
  const link = $('maskLink');
  link.hidden = !s.ignore;
  link.href = withToken('ignore.png', { v: s.ignore });
  if (page.width !== s.width || page.height !== s.height) sizePicture(s.width, s.height);
  if (page.dragging < 0) page.corners = s.corners ? s.corners.slice() : defaultCorners();
  if (!page.painting && s.ignore !== page.ignoreShown) loadIgnore(s.ignore);
  redraw();
}

function defaultCorners() { return [0, 0, page.width, 0, page.width, page.height, 0, page.height]; }

function sizePicture(w, h) {
  page.width = w; page.height = h;
  ignoreCanvas.width = w; ignoreCanvas.height = h;
  fitCanvas();
}

function fitCanvas() {
  if (!page.width) return;
  const ratio = window.devicePixelRatio || 1;
  // As wide as its column, and no taller than the window below the canvas's top.
  const column = canvas.parentElement.clientWidth || 640;
  const room = window.innerHeight - canvas.parentElement.getBoundingClientRect().top - 90;
  const cssWidth = Math.max(160, Math.min(column, room * page.width / page.height));
  canvas.style.width = Math.round(cssWidth) + 'px';
  canvas.width = Math.round(cssWidth * ratio);
  canvas.height = Math.round(cssWidth * ratio * page.height / page.width);
  redraw();
}

//------------------------------------------------------------------------------------------
// Messages
//------------------------------------------------------------------------------------------
function say(text, refused) {
  const m = $('message');
  m.textContent = text;
  m.className = refused ? 'message refused' : 'message';
}

function send(text) {
  if (page.socket && page.socket.readyState === WebSocket.OPEN) page.socket.send(text);
}

function onText(m) {
  if (m.type === 'state') {
    page.states += 1;
    page.stateFrame = m.frame;
    showState(m);
  }
  else if (m.type === 'applied') say(m.command + ': applied');
  else if (m.type === 'refused') {
    say((m.command ? m.command + ': ' : '') + m.message, true);
    if (page.state) showState(page.state);
  } else if (m.type === 'saved') say('saved to ' + m.file + (m.mask ? ' and ' + m.mask : ''));
  else if (m.type === 'pong') {
    const now = performance.now(), rtt = now - m.time;
    // The sample of the shortest round trip is the best estimate; an old one is renewed.
    if (rtt <= page.clock.rtt || now - page.clock.at > 10000) {
      page.clock = { offset: m.tracker - (m.time + now) / 2000, rtt, at: now };
    }
  }
}

async function onFrame(data) {
  const n = new DataView(data).getUint32(0);
  const meta = JSON.parse(new TextDecoder().decode(new Uint8Array(data, 4, n)));
  try {
    await drawFrame(data, n, meta);
  } finally {
    send('ack ' + meta.frame); // the next frame may come, whatever became of this one
  }
}

async function drawFrame(data, n, meta) {
  let bitmap = null;
  try {
    bitmap = await createImageBitmap(new Blob([new Uint8Array(data, 4 + n)], { type: 'image/jpeg' }));
  } catch (e) {
    bitmap = null; // a view without a picture (a mask the selection has not made yet)
  }
  if (page.lastBitmap) page.lastBitmap.close();
  page.lastBitmap = bitmap;
  page.lastMeta = meta;
  if (meta.width !== page.width || meta.height !== page.height) sizePicture(meta.width, meta.height);
  keepTrails(meta);
  redraw();
  const drawnAt = performance.now();
  page.drawn.push({ frame: meta.frame, tracks: meta.tracks.map((t) => [t.id, t.x, t.y]) });
  if (page.drawn.length > 300) page.drawn.shift();
  if (page.clock.offset !== null) {
    page.latencies.push(1000 * (drawnAt / 1000 + page.clock.offset - meta.origin));
    if (page.latencies.length > 120) page.latencies.shift();
  }
  page.stageTimes.push(meta.stages);
  if (page.stageTimes.length > 30) page.stageTimes.shift();
  showNumbers(meta);
}

function median(values) {
  const v = values.slice().sort((a, b) => a - b);
  return v.length ? v[Math.floor(v.length / 2)] : NaN;
}

const STAGES = ['waiting for the frame', 'update', 'foreground', 'tracking', 'output'];

function showNumbers(meta) {
  $('frame').textContent = meta.frame;
  $('fps').textContent = meta.fps.toFixed(1);
  const latency = median(page.latencies.slice(-60));
  $('latency').textContent = isNaN(latency) ? '–' : latency.toFixed(1) + ' ms';
  const ids = meta.tracks.map((t) => t.id + (t.inside ? ' (in ' + t.inside + ')' : ''));
  $('tracks').textContent = 'frame ' + meta.frame + ': ' + (ids.length ? 'ids ' + ids.join(', ') : 'no tracks');
  const rows = STAGES.map((name, k) => {
    const mean = page.stageTimes.reduce((sum, s) => sum + s[k], 0) / page.stageTimes.length;
    return '<tr><td>' + name + '</td><td>' + mean.toFixed(2) + '</td></tr>';
  });
  $('stages').innerHTML = rows.join('');
}

function keepTrails(meta) {
  for (const t of meta.tracks) {
    let trail = page.trails.get(t.id);
    if (!trail) page.trails.set(t.id, (trail = { points: [] }));
    trail.points.push([t.x, t.y]);
    if (trail.points.length > 24) trail.points.shift();
    trail.last = meta.frame;
  }
  for (const [id, trail] of page.trails) if (meta.frame - trail.last > 30) page.trails.delete(id);
}

//------------------------------------------------------------------------------------------
// Drawing
//------------------------------------------------------------------------------------------
function colourOf(id) { return 'hsl(' + ((id * 67) % 360) + ', 90%, 62%)'; }

function redraw() {
  if (!page.width) return;
  const s = canvas.width / page.width;
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.fillStyle = '#000';
  g.fillRect(0, 0, canvas.width, canvas.height);
  if (page.lastBitmap) g.drawImage(page.lastBitmap, 0, 0, canvas.width, canvas.height);
  g.imageSmoothingEnabled = false;
  g.globalAlpha = 0.45;
  g.drawImage(ignoreCanvas, 0, 0, canvas.width, canvas.height);
  g.globalAlpha = 1;
  g.imageSmoothingEnabled = true;
  const meta = page.lastMeta;
  const unit = Math.max(1, canvas.width / 640);
  g.lineWidth = 2 * unit;
  g.font = 'bold ' + Math.round(15 * unit) + 'px system-ui, sans-serif';
  if (meta) {
    for (const t of meta.tracks) {
      const c = colourOf(t.id);
      g.strokeStyle = c;
      g.fillStyle = c;
      const trail = page.trails.get(t.id);
      if (trail && trail.points.length > 1) {
        g.beginPath();
        trail.points.forEach(([x, y], i) => (i ? g.lineTo(x * s, y * s) : g.moveTo(x * s, y * s)));
        g.stroke();
      }
      const [x0, y0, x1, y1] = t.box;
      g.setLineDash(t.inside ? [4 * unit, 4 * unit] : []);
      g.strokeRect(x0 * s, y0 * s, (x1 - x0) * s, (y1 - y0) * s);
      g.setLineDash([]);
      g.beginPath();
      g.arc(t.x * s, t.y * s, 3 * unit, 0, 2 * Math.PI);
      g.fill();
      g.fillText(String(t.id), x0 * s + 3 * unit, y0 * s - 5 * unit);
    }
  }
  drawCorners(s, unit);
}

function drawCorners(s, unit) {
  const k = page.corners;
  if (!k) return;
  const isSet = page.state && page.state.corners;
  if (!isSet && page.tool !== 'corners') return;
  g.strokeStyle = isSet ? '#ffd84d' : 'rgba(255, 216, 77, 0.5)';
  g.lineWidth = 1.5 * unit;
  g.beginPath();
  for (let i = 0; i < 4; ++i) (i ? g.lineTo : g.moveTo).call(g, k[2 * i] * s, k[2 * i + 1] * s);
  g.closePath();
  g.stroke();
  if (page.tool !== 'corners') return;
  g.fillStyle = '#ffd84d';
  for (let i = 0; i < 4; ++i) {
    g.beginPath();
    g.arc(k[2 * i] * s, k[2 * i + 1] * s, 7 * unit, 0, 2 * Math.PI);
    g.fill();
  }
}

//------------------------------------------------------------------------------------------
// The ignore mask: painted here at once, applied by the tracker, then shown as it keeps it
//------------------------------------------------------------------------------------------
function loadIgnore(version) {
  page.ignoreShown = version;
  if (!version) {
    ig.clearRect(0, 0, ignoreCanvas.width, ignoreCanvas.height);
    redraw();
    return;
  }
  const image = new Image();
  image.onload = () => {
    if (page.ignoreShown !== version || page.painting) return;
    ig.clearRect(0, 0, ignoreCanvas.width, ignoreCanvas.height);
    ig.drawImage(image, 0, 0);
    const pixels = ig.getImageData(0, 0, ignoreCanvas.width, ignoreCanvas.height);
    const p = pixels.data;
    for (let i = 0; i < p.length; i += 4) {
      const ignored = p[i] >= 128;
      p[i] = 255; p[i + 1] = 40; p[i + 2] = 40; p[i + 3] = ignored ? 255 : 0;
    }
    ig.putImageData(pixels, 0, 0);
    redraw();
  };
  image.src = withToken('ignore.png', { v: version });
}

function paintLocal(x, y, r, erase) {
  ig.globalCompositeOperation = erase ? 'destination-out' : 'source-over';
  ig.fillStyle = 'rgb(255, 40, 40)';
  ig.beginPath();
  ig.arc(x + 0.5, y + 0.5, r + 0.5, 0, 2 * Math.PI);
  ig.fill();
  ig.globalCompositeOperation = 'source-over';
}

//------------------------------------------------------------------------------------------
// The pointer: corner handles, painting
//------------------------------------------------------------------------------------------
function pictureAt(e) {
  const r = canvas.getBoundingClientRect();
  return [(e.clientX - r.left) / r.width * page.width, (e.clientY - r.top) / r.height * page.height];
}

let lastPaint = null, lastCornersSent = 0;

function paintTo(x, y) {
  const r = Number($('brush').value);
  const erase = page.tool === 'erase';
  // Discs half a radius apart along the stroke, so that a fast stroke leaves no gaps.
  const from = lastPaint || [x, y];
  const steps = Math.max(1, Math.ceil(Math.hypot(x - from[0], y - from[1]) / Math.max(1, r / 2)));
  for (let i = lastPaint ? 1 : 0; i <= steps; ++i) {
    const px = Math.round(from[0] + (x - from[0]) * i / steps), py = Math.round(from[1] + (y - from[1]) * i / steps);
    send((erase ? 'erase ' : 'paint ') + px + ' ' + py + ' ' + r);
    paintLocal(px, py, r, erase);
  }
  lastPaint = [x, y];
  redraw();
}

function cornersCommand() {
  return 'set --corners ' + page.corners.map((v) => (Math.round(v * 10) / 10).toString()).join(',');
}

canvas.addEventListener('pointerdown', (e) => {
  if (!page.width) return;
  const [x, y] = pictureAt(e);
  if (page.tool === 'corners') {
    const grab = 14 * page.width / canvas.getBoundingClientRect().width;
    let best = -1, bestDistance = grab;
    for (let i = 0; i < 4; ++i) {
      const d = Math.hypot(page.corners[2 * i] - x, page.corners[2 * i + 1] - y);
      if (d <= bestDistance) { best = i; bestDistance = d; }
    }
    if (best < 0) return;
    page.dragging = best;
  } else {
    page.painting = true;
    lastPaint = null;
    paintTo(x, y);
  }
  canvas.setPointerCapture(e.pointerId);
});

canvas.addEventListener('pointermove', (e) => {
  const [x, y] = pictureAt(e);
  if (page.dragging >= 0) {
    const i = page.dragging;
    page.corners[2 * i] = Math.min(page.width, Math.max(0, x));
    page.corners[2 * i + 1] = Math.min(page.height, Math.max(0, y));
    redraw();
    if (performance.now() - lastCornersSent > 100) {
      lastCornersSent = performance.now();
      send(cornersCommand());
    }
  } else if (page.painting) {
    paintTo(x, y);
  }
});

function endPointer() {
  if (page.dragging >= 0) {
    page.dragging = -1;
    send(cornersCommand());
  }
  if (page.painting) {
    page.painting = false;
    lastPaint = null;
    // The tracker's own mask, once it has taken the stroke.
    if (page.state && page.state.ignore !== page.ignoreShown) loadIgnore(page.state.ignore);
  }
}
canvas.addEventListener('pointerup', endPointer);
canvas.addEventListener('pointercancel', endPointer);

//------------------------------------------------------------------------------------------
// Buttons, views, tools
//------------------------------------------------------------------------------------------
for (const input of document.querySelectorAll('input[name=view]'))
  input.addEventListener('change', () => { page.view = input.value; send('view ' + input.value); });
for (const input of document.querySelectorAll('input[name=tool]'))
  input.addEventListener('change', () => { page.tool = input.value; redraw(); });
$('model').addEventListener('change', () => {
  const v = $('model').value;
  if (v === 'motion') send('set --motion');
  else if (v === 'color' || v === 'not-color') send('set --' + v + ' ' + rgbOf(control('color').input.value));
  else send('set --background ' + v);
});
$('resetCorners').addEventListener('click', () => send('unset --corners'));
$('clearIgnore').addEventListener('click', () => send('clear-ignore'));
$('save').addEventListener('click', () => send('save'));
window.addEventListener('resize', fitCanvas);

//------------------------------------------------------------------------------------------
// The socket
//------------------------------------------------------------------------------------------
function connect() {
  const socket = new WebSocket('ws://' + location.host + withToken('/live'));
  socket.binaryType = 'arraybuffer';
  page.socket = socket;
  socket.onopen = () => {
    $('status').textContent = 'live';
    $('status').className = 'status live';
    send('view ' + page.view);
    page.clock.rtt = Infinity;
    for (let i = 0; i < 5; ++i) setTimeout(() => send('ping ' + performance.now()), 50 * i);
  };
  socket.onmessage = (e) => (typeof e.data === 'string' ? onText(JSON.parse(e.data)) : onFrame(e.data));
  socket.onclose = () => {
    $('status').textContent = 'not connected: trying again';
    $('status').className = 'status';
    setTimeout(connect, 1000);
  };
}

makeControls();
connect();
setInterval(() => send('ping ' + performance.now()), 2000);
