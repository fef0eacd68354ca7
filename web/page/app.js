// The recorder's page on the phone: log in, live view, recordings, watching, keeping, exporting,
// deleting and status. Every request goes to the recorder that served this page.
'use strict';

const $ = (id) => document.getElementById(id);
const sections = ['login', 'live', 'recordings', 'watch', 'status'];
let current = null;     // the recording being watched
let position = 0;       // seconds into it
let playing = false;
let streamFrom = 0;     // where the running stream started, seconds
let streamStarted = 0;  // when it started, ms
let spanStart = null, spanEnd = null;

function clock(seconds) {
  seconds = Math.max(0, Math.floor(seconds));
  const h = Math.floor(seconds / 3600), m = Math.floor(seconds / 60) % 60, s = seconds % 60;
  return (h ? h + ':' + String(m).padStart(2, '0') : m) + ':' + String(s).padStart(2, '0');
}

function size(bytes) {
  return bytes >= 1e9 ? (bytes / 1e9).toFixed(1) + ' GB' : (bytes / 1e6).toFixed(1) + ' MB';
}

async function call(method, url) {
  const response = await fetch(url, { method, credentials: 'same-origin', cache: 'no-store' });
  let body = {};
  try { body = await response.json(); } catch (e) { /* an empty answer */ }
  if (response.status === 401 && url !== '/login') {
    show('login');
  }
  return { ok: response.ok, status: response.status, body };
}

function stopPictures() {
  for (const img of [$('live-picture'), $('watch-picture')]) {
    img.removeAttribute('src');
  }
}

function show(name) {
  stopPictures();
  playing = false;
  for (const section of sections) {
    $(section).hidden = section !== name;
  }
  $('tabs').hidden = name === 'login';
  for (const tab of document.querySelectorAll('.tab')) {
    tab.classList.toggle('active', tab.dataset.tab === name || (name === 'watch' && tab.dataset.tab === 'recordings'));
  }
  if (name === 'live') openLive();
  if (name === 'recordings') loadRecordings();
  if (name === 'status') loadStatus();
  if (name === 'login') $('password').focus();
}

async function openLive() {
  const status = await call('GET', '/api/status');
  if (!status.ok) return;
  updateFlag(status.body);
  $('live-note').hidden = status.body.recording;
  $('keep-now').hidden = !status.body.recording;
  $('live-message').textContent = '';
  $('live-picture').src = '/live.mjpg?t=' + Date.now();
}

$('live-picture').addEventListener('error', () => {
  // The stream ended (no pictures for a while, or the recorder restarted): ask again shortly.
  if (!$('live').hidden) setTimeout(() => { if (!$('live').hidden) openLive(); }, 2000);
});

$('keep-now').addEventListener('click', async () => {
  $('live-message').textContent = 'Keeping\u2026';
  const answer = await call('POST', '/api/keep-now');
  $('live-message').textContent = answer.ok
    ? 'Kept: the last minute and the next half minute will not be deleted.'
    : (answer.body.error || 'Could not keep it');
});

function updateFlag(status) {
  $('recording-flag').hidden = !status.recording;
}

async function loadRecordings() {
  const answer = await call('GET', '/api/recordings');
  if (!answer.ok) return;
  const list = $('recording-list');
  list.replaceChildren();
  $('no-recordings').hidden = answer.body.recordings.length > 0;
  for (const recording of answer.body.recordings) {
    const button = document.createElement('button');
    button.dataset.id = recording.id;
    const when = document.createElement('span');
    when.className = 'when';
    when.textContent = spanText(recording.text);
    if (recording.live) when.append(badge('REC', 'live'));
    if (recording.protected) when.append(badge('KEPT', 'kept'));
    const about = document.createElement('span');
    about.className = 'about';
    let text = '#' + recording.number + ' \u00b7 ' + clock(recording.seconds) + ' \u00b7 ' + size(recording.bytes);
    if (recording.drive) text += ' \u00b7 ' + recording.drive;
    about.textContent = text;
    button.append(when, about);
    button.addEventListener('click', () => openRecording(recording));
    const item = document.createElement('li');
    item.append(button);
    list.append(item);
  }
}

// "13.12.26 12:08:40 - 13.12.26 12:08:44" as "13.12.26 12:08:40 – 12:08:44" within one day.
function spanText(text) {
  const [from, to] = text.split(' - ');
  if (!to) return text;
  return from + ' \u2013 ' + (from.slice(0, 8) === to.slice(0, 8) ? to.slice(9) : to);
}

function badge(text, kind) {
  const span = document.createElement('span');
  span.className = 'badge ' + kind;
  span.textContent = text;
  return span;
}

function openRecording(recording) {
  show('watch');
  current = recording;
  spanStart = spanEnd = null;
  $('watch-title').textContent = spanText(recording.text);
  $('seek').max = Math.floor(recording.seconds);
  $('length').textContent = clock(recording.seconds);
  $('watch-message').textContent = '';
  $('downloads').replaceChildren();
  showSpan();
  play(0);
}

function play(from) {
  position = Math.min(Math.max(0, from), current.seconds);
  streamFrom = position;
  streamStarted = Date.now();
  playing = true;
  $('play').textContent = 'Pause';
  $('watch-picture').src = '/watch.mjpg?r=' + encodeURIComponent(current.id) + '&from=' + position.toFixed(1);
}

function pause() {
  position = currentPosition();
  playing = false;
  $('play').textContent = 'Play';
  $('watch-picture').src = '/picture.jpg?r=' + encodeURIComponent(current.id) + '&at=' + position.toFixed(1);
}

function currentPosition() {
  if (!playing) return position;
  return Math.min(current.seconds, streamFrom + (Date.now() - streamStarted) / 1000);
}

function jump(to) {
  if (playing) play(to); else { position = Math.min(Math.max(0, to), current.seconds); pause(); }
}

setInterval(() => {
  if (!current || $('watch').hidden) return;
  const at = currentPosition();
  $('position').textContent = clock(at);
  if (document.activeElement !== $('seek')) $('seek').value = Math.floor(at);
  if (playing && at >= current.seconds) { position = current.seconds; playing = false; $('play').textContent = 'Play'; }
}, 250);

function showSpan() {
  const from = spanStart ?? 0, to = spanEnd ?? current.seconds;
  $('span').textContent = (spanStart === null && spanEnd === null ? 'Whole recording: ' : 'Span: ') +
    clock(from) + ' \u2013 ' + clock(to);
}

function spanQuery() {
  let query = 'r=' + encodeURIComponent(current.id);
  if (spanStart !== null) query += '&from=' + spanStart.toFixed(1);
  if (spanEnd !== null) query += '&to=' + spanEnd.toFixed(1);
  return query;
}

$('play').addEventListener('click', () => { if (playing) pause(); else play(position >= current.seconds ? 0 : position); });
$('back10').addEventListener('click', () => jump(currentPosition() - 10));
$('fwd10').addEventListener('click', () => jump(currentPosition() + 10));
$('seek').addEventListener('change', () => jump(Number($('seek').value)));
$('back').addEventListener('click', () => show('recordings'));
$('mark-start').addEventListener('click', () => {
  spanStart = currentPosition();
  if (spanEnd !== null && spanEnd <= spanStart) spanEnd = null;
  showSpan();
});
$('mark-end').addEventListener('click', () => {
  spanEnd = currentPosition();
  if (spanStart !== null && spanStart >= spanEnd) spanStart = null;
  showSpan();
});

$('protect').addEventListener('click', async () => {
  $('watch-message').textContent = 'Keeping\u2026';
  const answer = await call('POST', '/api/protect?' + spanQuery());
  $('watch-message').textContent = answer.ok
    ? 'Kept: cleaning will not delete this span.'
    : (answer.body.error || 'Could not keep it');
});

$('export').addEventListener('click', async () => {
  $('watch-message').textContent = 'Exporting\u2026';
  $('downloads').replaceChildren();
  const answer = await call('POST', '/api/export?' + spanQuery());
  if (!answer.ok) { $('watch-message').textContent = answer.body.error || 'Export failed'; return; }
  $('watch-message').textContent = 'Exported ' + answer.body.frames + ' frames.';
  for (const file of answer.body.files) {
    const link = document.createElement('a');
    link.href = '/download?e=' + answer.body.export + '&kind=' + file.kind;
    link.download = file.name;
    link.textContent = 'Download ' + file.kind.toUpperCase() + ' \u2013 ' + file.name;
    const item = document.createElement('li');
    item.append(link);
    $('downloads').append(item);
  }
  $('downloads').scrollIntoView({ block: 'end' });
});

$('delete').addEventListener('click', () => {
  $('confirm-text').textContent = 'Delete recording #' + current.number + ' (' + current.text + ')? This cannot be undone.';
  $('confirm').showModal();
});
$('confirm-no').addEventListener('click', () => $('confirm').close());
$('confirm-yes').addEventListener('click', async () => {
  $('confirm').close();
  stopPictures();
  const answer = await call('POST', '/api/delete?r=' + encodeURIComponent(current.id));
  if (answer.ok) { show('recordings'); } else { $('watch-message').textContent = answer.body.error || 'Not deleted'; }
});

async function loadStatus() {
  const answer = await call('GET', '/api/status');
  if (!answer.ok) return;
  const s = answer.body;
  updateFlag(s);
  const rows = [['Recording', s.recording ? 'Yes' : 'No']];
  if (s.file) rows.push(['Current file', 'since ' + s.fileStarted + ' \u00b7 ' + size(s.fileBytes)]);
  if (s.freeBytes !== undefined) rows.push(['Free space', size(s.freeBytes) + ' of ' + size(s.totalBytes)]);
  if (s.lastImpact) rows.push(['Last impact', s.lastImpact]);
  const list = $('status-list');
  list.replaceChildren();
  for (const [name, value] of rows) {
    const dt = document.createElement('dt');
    dt.textContent = name;
    const dd = document.createElement('dd');
    dd.textContent = value;
    list.append(dt, dd);
  }
}

$('logout').addEventListener('click', async () => { await call('POST', '/logout'); show('login'); });

$('login-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  $('login-error').textContent = '';
  const response = await fetch('/login', { method: 'POST', body: $('password').value, credentials: 'same-origin',
                                           headers: { 'Content-Type': 'text/plain' } });
  $('password').value = '';
  if (response.ok) { show('live'); return; }
  let body = {};
  try { body = await response.json(); } catch (e) { /* no answer */ }
  $('login-error').textContent = body.error || 'Could not log in';
});

for (const tab of document.querySelectorAll('.tab')) {
  tab.addEventListener('click', () => show(tab.dataset.tab));
}

// A session from before (the cookie) goes straight to the live view.
call('GET', '/api/status').then((answer) => { if (answer.ok) show('live'); else show('login'); });
