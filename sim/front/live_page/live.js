// The live page: it follows the run through /api/events and drives it
// through the JSON API (README, "Watching a run live").
'use strict';

const $ = (id) => document.getElementById(id);
const SCREEN_SCALE = 3;  // the remote's 160 x 120 screen, each pixel 3 x 3
const MIN_PRESS_MS = 150; // a click holds a key at least this long

// Keys of the remote by bit (mask 1 << bit) and the keyboard key for each.
// The reference lists the masks up to 0x100; the rest are behind a toggle.
const KEYBOARD = '1234567890qwerty';
const STOP_KEY = 0x100;
const LISTED_KEYS = 0x100;

let state = null;
let shownDrawn = -1;
let shownCamera = -1;
let lastRate = null;
let motorScale = 1;

function post(path, body) {
  return fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body || {}),
  }).then((r) => r.json());
}

function hex(mask, digits) {
  return '0x' + mask.toString(16).toUpperCase().padStart(digits, '0');
}

// ---- Pictures ----------------------------------------------------------------

// Fetches a PNG and draws it at an integer scale, without smoothing; one
// fetch at a time per canvas, the latest request wins. `fit`: the canvas
// takes the picture's proportions (the map's floor is rarely square).
function painter(canvas, url, fit) {
  const ctx = canvas.getContext('2d');
  let busy = false, again = false;
  const paint = async () => {
    if (busy) { again = true; return; }
    busy = true;
    try {
      const r = await fetch(url + '?t=' + Date.now());
      if (r.ok) {
        const img = await createImageBitmap(await r.blob());
        const scale = Math.max(1, Math.floor(canvas.width / img.width));
        if (fit && canvas.height !== img.height * scale) canvas.height = img.height * scale;
        ctx.imageSmoothingEnabled = false;
        ctx.fillStyle = '#000';
        ctx.fillRect(0, 0, canvas.width, canvas.height);
        ctx.drawImage(img, 0, 0, img.width * scale, img.height * scale);
      }
    } catch (e) { /* the run has gone; the next state tells */ }
    busy = false;
    if (again) { again = false; paint(); }
  };
  return paint;
}

const paintScreen = painter($('screen'), '/api/screen.png');
const paintCamera = painter($('camera'), '/api/camera.png');
const paintMap = painter($('map'), '/api/map.png', true);
let cameraTimer = null;

// ---- State ---------------------------------------------------------------------

function showMotor(side, v) {
  motorScale = Math.max(motorScale, Math.abs(v));
  const bar = $(side + '-bar');
  const w = (Math.abs(v) / motorScale) * 50;
  bar.style.width = w + '%';
  bar.style.left = v >= 0 ? '50%' : (50 - w) + '%';
  bar.classList.toggle('back', v < 0);
  $(side).textContent = (v > 0 ? '\u25B2 ' : v < 0 ? '\u25BC ' : '') + v;
}

function showState(s) {
  state = s;
  const badge = $('run-state');
  badge.textContent = s.state;
  badge.className = 'badge ' + s.state;
  $('time').textContent = s.time.toFixed(3);
  $('speed-now').textContent = s.speed === 0 ? 'max' : s.speed + 'x';
  $('pause').textContent = s.state === 'paused' ? 'Resume' : 'Pause';
  $('pause').disabled = $('step').disabled = s.state === 'ended';
  const now = performance.now();
  if (lastRate && now > lastRate.wall) {
    const ips = ((s.instructions - lastRate.instructions) * 1000) / (now - lastRate.wall);
    if (now - lastRate.wall > 400) {
      $('ips').textContent = ips >= 1e6 ? (ips / 1e6).toFixed(1) + ' M' : Math.round(ips).toString();
      lastRate = { wall: now, instructions: s.instructions };
    }
  } else {
    lastRate = { wall: now, instructions: s.instructions };
  }
  showMotor('left', s.motors.left);
  showMotor('right', s.motors.right);
  $('motors-open').textContent = s.motors.open ? 'open' : 'closed';
  $('light').textContent = s.light ? 'on' : 'off';
  $('light').classList.toggle('on', s.light);
  $('battery').textContent = s.battery;
  $('keys-held').textContent = hex(s.keys, 3);
  $('frames').textContent = s.frames.sent + ' sent / ' + s.frames.drawn + ' drawn';
  $('camera-frames').textContent = s.frames.camera;
  $('warning-count').textContent = s.warnings;
  for (const b of document.querySelectorAll('.keys button')) {
    b.classList.toggle('held', (s.keys & Number(b.dataset.mask)) !== 0);
  }
  if (s.frames.drawn !== shownDrawn) { shownDrawn = s.frames.drawn; paintScreen(); }
  if (s.frames.camera !== shownCamera && !cameraTimer) {
    // At most ten camera pictures a second.
    cameraTimer = setTimeout(() => { cameraTimer = null; shownCamera = state.frames.camera; paintCamera(); }, 100);
  }
  $('map-box').hidden = !s.map;
  if (s.map && s.state !== 'paused') paintMap();
  $('result').textContent = s.state === 'ended' ? 'ended: ' + s.message + ' (exit status ' + s.status + ')' : '';
  showHistory(s);
  const sel = $('speed');
  if (document.activeElement !== sel) {
    if (![...sel.options].some((o) => Number(o.value) === s.speed)) {
      // A speed the command line gave that the menu lacks (--speed 3): it joins the menu in order.
      const o = document.createElement('option');
      o.value = String(s.speed);
      o.textContent = s.speed + 'x';
      sel.insertBefore(o, [...sel.options].find((x) => Number(x.value) === 0 || Number(x.value) > s.speed) || null);
    }
    sel.value = String(s.speed);
  }
}

// The timeline: the stretch of virtual time the run can go back to. While
// it is dragged, the run follows: each stop of the thumb is a seek.
let seeking = false;
function showHistory(s) {
  $('timeline').hidden = !s.history;
  if (!s.history) return;
  const bar = $('seek');
  bar.min = s.history.from;
  bar.max = s.history.to;
  bar.disabled = s.state === 'ended';
  if (!seeking) bar.value = s.time;
  $('history-range').textContent =
    s.history.from.toFixed(1) + ' \u2013 ' + s.history.to.toFixed(1) + ' s, ' + s.history.moments + ' moments';
}

let seekInFlight = false;
async function seek(t) {
  seekInFlight = true;
  try {
    const s = await post('/api/seek', { t });
    if (s && s.state) {
      showState(s);
      paintScreen();
      paintCamera();
      if (state.map) paintMap();
    }
  } finally {
    seekInFlight = false;
  }
}

// Each pane's lines with their virtual times, so that a seek back drops
// those of the time after it (the run sends them again as it goes on).
const panes = { log: [], warnings: [], debug: [] };
function tail(id, line, t) {
  const box = $(id);
  const atEnd = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  panes[id].push({ t: t === undefined ? Infinity : t, line });
  if (panes[id].length > 4000) panes[id].splice(0, 1000);
  box.textContent += line + '\n';
  if (box.textContent.length > 200000) box.textContent = box.textContent.slice(-150000);
  if (atEnd) box.scrollTop = box.scrollHeight;
}

function rewound(t) {
  panes.log = []; // the card's log comes again from its start
  for (const id of Object.keys(panes)) {
    panes[id] = panes[id].filter((e) => e.t <= t);
    $(id).textContent = panes[id].map((e) => e.line + '\n').join('');
  }
}

// ---- Events ----------------------------------------------------------------------

function connect() {
  const events = new EventSource('/api/events');
  events.onmessage = (m) => {
    const e = JSON.parse(m.data);
    switch (e.kind) {
      case 'state': showState(e); break;
      case 'remote': paintScreen(); break;
      case 'log': tail('log', e.line); break;
      case 'warning': tail('warnings', e.t.toFixed(3) + ' ' + e.source + ': ' + e.message, e.t); break;
      case 'end': tail('warnings', e.t.toFixed(3) + ' end: ' + e.message, e.t); break;
      case 'debug_print': tail('debug', e.t.toFixed(3) + ' ' + e.text + '  (' + e.where + ')', e.t); break;
      case 'rewound': rewound(e.t); break;
      default: break;
    }
  };
  events.addEventListener('dropped', () => { events.close(); setTimeout(connect, 500); });
  events.onerror = () => { $('run-state').textContent = 'disconnected'; $('run-state').className = 'badge'; };
}

// ---- Keys --------------------------------------------------------------------------

function keyDriver(mask, button) {
  let downAt = 0, down = false;
  return {
    press() {
      if (down) return;
      down = true;
      downAt = performance.now();
      if (button) button.classList.add('held');
      post('/api/keys', { down: mask });
    },
    release() {
      if (!down) return;
      down = false;
      const wait = Math.max(0, MIN_PRESS_MS - (performance.now() - downAt));
      setTimeout(() => post('/api/keys', { up: mask }), wait);
    },
  };
}

function buildKeys() {
  const keys = $('keys');
  const map = $('keymap');
  const byKey = {};
  let row = null;
  for (let bit = 0; bit < KEYBOARD.length; bit++) {
    const mask = 1 << bit;
    const b = document.createElement('button');
    b.dataset.mask = mask;
    b.title = 'key ' + hex(mask, 3) + ', keyboard ' + KEYBOARD[bit];
    b.innerHTML = hex(mask, 3) + '<kbd>' + KEYBOARD[bit] + '</kbd>';
    if (mask === STOP_KEY) b.classList.add('stop');
    const k = keyDriver(mask, b);
    b.addEventListener('pointerdown', (e) => { e.preventDefault(); k.press(); });
    b.addEventListener('pointerup', () => k.release());
    b.addEventListener('pointerleave', () => k.release());
    (mask <= LISTED_KEYS ? keys : $('more-keys')).appendChild(b);
    byKey[KEYBOARD[bit]] = k;
    if (bit % 4 === 0) row = map.insertRow();
    row.insertCell().innerHTML = '<kbd>' + KEYBOARD[bit] + '</kbd> ' + hex(mask, 3);
  }
  window.addEventListener('keydown', (e) => {
    if (e.target.tagName === 'SELECT' || e.ctrlKey || e.metaKey || e.altKey) return;
    const k = byKey[e.key.toLowerCase()];
    if (k) { e.preventDefault(); if (!e.repeat) k.press(); return; }
    if (e.key === ' ' && !e.repeat) { e.preventDefault(); togglePause(); }
    if (e.key === '.' && !e.repeat) { e.preventDefault(); step(); }
  });
  window.addEventListener('keyup', (e) => {
    const k = byKey[e.key.toLowerCase()];
    if (k) k.release();
  });
}

// ---- Run controls ---------------------------------------------------------------------

function togglePause() {
  if (!state || state.state === 'ended') return;
  post(state.state === 'paused' ? '/api/resume' : '/api/pause').then(showState);
}

function step() {
  if (state && state.state !== 'ended') post('/api/step', { frames: 1 }).then(showState);
}

$('pause').addEventListener('click', togglePause);
$('step').addEventListener('click', step);
$('speed').addEventListener('change', (e) => post('/api/speed', { speed: Number(e.target.value) }).then(showState));

// ---- Sound ------------------------------------------------------------------------------

// What the audio unit plays, fetched in pieces and queued on the browser's
// audio clock. A queue more than a second ahead is cut short.
function startSound() {
  const ctx = new AudioContext();
  let next = null, ahead = 0;
  const pull = async () => {
    try {
      const r = await fetch('/api/audio' + (next === null ? '' : '?from=' + next));
      if (r.ok) {
        next = Number(r.headers.get('X-Audio-Next'));
        const rate = Number(r.headers.get('X-Audio-Rate'));
        const channels = Number(r.headers.get('X-Audio-Channels')) || 1;
        const pcm = new Int16Array(await r.arrayBuffer());
        const frames = Math.floor(pcm.length / channels);
        if (frames > 0 && rate >= 3000 && rate <= 768000) {
          const buf = ctx.createBuffer(channels, frames, rate);
          for (let c = 0; c < channels; c++) {
            const out = buf.getChannelData(c);
            for (let i = 0; i < frames; i++) out[i] = pcm[i * channels + c] / 32768;
          }
          const src = ctx.createBufferSource();
          src.buffer = buf;
          src.connect(ctx.destination);
          if (ahead < ctx.currentTime + 0.05 || ahead > ctx.currentTime + 1) ahead = ctx.currentTime + 0.05;
          src.start(ahead);
          ahead += buf.duration;
        }
      }
    } catch (e) { /* try again */ }
    setTimeout(pull, 150);
  };
  pull();
  return ctx;
}

let sound = null;
$('sound').addEventListener('click', () => {
  if (!sound) {
    sound = startSound();
    $('sound').textContent = 'Sound off';
    $('sound').classList.add('held');
  } else if (sound.state === 'running') {
    sound.suspend();
    $('sound').textContent = 'Sound on';
    $('sound').classList.remove('held');
  } else {
    sound.resume();
    $('sound').textContent = 'Sound off';
    $('sound').classList.add('held');
  }
});

// ---- Busiest functions -------------------------------------------------------
// Asked for only while the box is open: the first ask starts the run's profile.

let profileTimer = null;

async function showProfile() {
  try {
    const r = await fetch('/api/profile?seconds=' + $('profile-seconds').value);
    if (!r.ok) return;
    const p = await r.json();
    $('profile-span').textContent = p.seconds.toFixed(1);
    $('profile-by').textContent = p.by;
    $('profile').tBodies[0].replaceChildren(...p.functions.map((f) => {
      const row = document.createElement('tr');
      const cost = p.by === 'cycles' ? f.cycles : f.instructions;
      for (const text of [f.name, (100 * f.share).toFixed(1) + '%', cost.toLocaleString('en')]) {
        const cell = document.createElement('td');
        cell.textContent = text;
        row.appendChild(cell);
      }
      return row;
    }));
  } catch (e) { /* the run has gone */ }
}

$('profile-box').addEventListener('toggle', () => {
  clearInterval(profileTimer);
  profileTimer = null;
  if ($('profile-box').open) {
    showProfile();
    profileTimer = setInterval(showProfile, 1000);
  }
});
$('profile-seconds').addEventListener('change', showProfile);

buildKeys();
$('seek').addEventListener('input', () => {
  seeking = true;
  if (!seekInFlight) seek(Number($('seek').value));
});
$('seek').addEventListener('change', async () => {
  await seek(Number($('seek').value));
  seeking = false;
});
fetch('/api/state').then((r) => r.json()).then(showState);
connect();
