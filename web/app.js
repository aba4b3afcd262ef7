// The page: draws what the worker's module says (texts, options, estimate, progress, the
// outcome) and hands the worker the user's choices and the chosen File.
'use strict';

const $ = (id) => document.getElementById(id);
const OPTIONS = ['cso', 'chd', 'voices', 'music', 'sfx', 'movies'];
const OUTPUT_FOLDER = 'quill-outputs';
const params = new URLSearchParams(location.search);
// A fixed time for every output (SOURCE_DATE_EPOCH), for comparing with the native program.
const epoch = params.has('epoch') ? Number(params.get('epoch')) : null;

let worker = null;
let languages = [];
let view = null;
let running = null; // {job, resolveCancel}
let outputs = []; // [{name, file}] of the last translation, in the private file system
// The outputs are those of a translation before the last one, which failed or was cancelled.
let outputsAreEarlier = false;
let jobCounter = 0;
// Each tab keeps its outputs in a folder of its own under OUTPUT_FOLDER, claimed with a Web Lock
// of the same name for as long as the tab lives: another tab's start-up removes only the folders
// that no tab holds, so opening the page twice never takes away the first tab's downloads.
const TAB_LOCK = 'quill-tab-';
const tabFolder = 'tab-' + (self.crypto.randomUUID ? self.crypto.randomUUID() : String(Date.now()) + Math.random().toString(16).slice(2));
let dropped = null; // {drop, files}: the files of the last drop, until the worker has chosen one
let dropCounter = 0;

function options() {
  const o = {};
  for (const id of OPTIONS) o[id] = $(id).checked;
  return o;
}

function startWorker() {
  return new Promise((resolve) => {
    worker = new Worker('worker.js');
    worker.onmessage = (event) => onMessage(event.data, resolve);
    worker.postMessage({ type: 'start', threads: self.crossOriginIsolated === true, epoch, folder: tabFolder });
  });
}

function onMessage(m, ready) {
  if (m.type === 'ready') {
    languages = m.languages;
    document.documentElement.dataset.threads = m.threads ? 'yes' : 'no';
    const select = $('language');
    if (!select.options.length) {
      languages.forEach((l, i) => select.add(new Option(l.name, String(i))));
      select.value = String(Math.max(0, m.start));
    }
    worker.postMessage({ type: 'language', index: Number(select.value), options: options() });
    ready();
  } else if (m.type === 'view') {
    drawView(m.view);
  } else if (m.type === 'progress') {
    drawProgress(m.progress);
  } else if (m.type === 'done') {
    finish(m);
  } else if (m.type === 'failed') {
    showMessage(m.message, true);
    $('main').classList.remove('loading');
  } else if (m.type === 'dropChoice') {
    takeDrop(m);
  } else if (m.type === 'readTime') {
    document.documentElement.dataset.readSeconds = String(m.seconds);
  } else if (m.type === 'log') {
    console.log(m.line);
  }
}

function drawView(v) {
  view = v;
  document.documentElement.lang = languages[Number($('language').value)]?.acro || 'en';
  $('translate').textContent = v.translate;
  for (const id of ['cso', 'chd', 'umdPad', 'rip', 'voices', 'music', 'sfx', 'movies']) $(id + 'Text').textContent = v[id];
  for (const id of ['umdPad', ...OPTIONS]) $(id).disabled = running !== null || !v.enabled[id];
  $('estimate').textContent = v.estimate;
  $('updated').textContent = v.updated;
  $('dropNote').textContent = v.drop;
  $('title').textContent = v.title;
  $('intro').textContent = v.intro;
  $('privacy').textContent = v.privacy;
  $('imageLabel').textContent = v.image_label;
  $('rateLabel').textContent = v.rate_label;
  $('leftLabel').textContent = v.left_label;
  $('umdPadRow').title = v.umd_pad_tip;
  $('cancel').textContent = v.cancel;
  $('clear').textContent = v.clear;
  $('image').accept = v.extensions.map((e) => '.' + e).join(',');
  drawDownloads();
  $('main').classList.remove('loading');
  $('translate').disabled = running !== null || !v.translateEnabled || !$('image').files.length;
}

// The progress view as the module's model gives it: the phase, the share done, the rate and the
// time left, already in words, and the Cancel button.
function drawProgress(p) {
  // The first phase fills the lines that were empty: the section, grown, is brought into sight
  // once more (only then, not to fight a player who scrolls away).
  const grows = running && !running.drawn && p.title;
  $('phase').textContent = p.title;
  $('description').textContent = p.description;
  $('bar').value = Math.min(1, p.fraction);
  $('rate').textContent = p.rate;
  $('left').textContent = p.timeLeft;
  if (p.cancel !== undefined) {
    $('cancel').textContent = p.cancel;
    $('cancel').disabled = !p.cancelEnabled;
  }
  if (grows) {
    running.drawn = true;
    $('progress').scrollIntoView({ block: 'nearest' });
  }
}

// `detail`, when given, is a line of its own below the text: the technical message under the
// sentence that says what kind of failure it was.
function showMessage(text, error, detail) {
  const message = $('message');
  message.textContent = text;
  if (detail) {
    const line = document.createElement('span');
    line.className = 'detail';
    line.textContent = detail;
    message.append(line);
  }
  message.classList.toggle('error', !!error);
}

// The end of a translation (done, failed or cancelled): the outcome takes the focus, so that a
// keyboard or screen reader is where the news is.
function showOutcome(text, error, detail) {
  showMessage(text, error, detail);
  $('message').focus();
}

// A failed translation in words: the model's kind of failure as the catalogue's sentence with
// the build's own message below it, or that message alone for the other kinds.
function showFailure(result) {
  const sentence = result.kind && view.failures[result.kind];
  if (sentence) showOutcome(sentence, true, result.message);
  else showOutcome(result.message, true);
}

async function outputsRoot() {
  const root = await navigator.storage.getDirectory();
  return root.getDirectoryHandle(OUTPUT_FOLDER, { create: true });
}

async function outputFolder() {
  return (await outputsRoot()).getDirectoryHandle(tabFolder, { create: true });
}

// Holds this tab's lock until the tab is gone; resolves once it is held.
function claimTabFolder() {
  if (!navigator.locks) return Promise.resolve();
  return new Promise((held) => {
    navigator.locks.request(TAB_LOCK + tabFolder, () => {
      held();
      return new Promise(() => {});
    });
  });
}

// Removes what earlier visits left: the folders of tabs that are gone (no lock held for them),
// and the files of a page from before the folders of tabs.
async function removeAbandonedOutputs() {
  const live = new Set();
  if (navigator.locks) {
    const { held } = await navigator.locks.query();
    for (const lock of held) if (lock.name.startsWith(TAB_LOCK)) live.add(lock.name.slice(TAB_LOCK.length));
  } else {
    live.add(tabFolder);
  }
  const root = await outputsRoot();
  const gone = [];
  for await (const [name, handle] of root.entries()) {
    if (handle.kind === 'file' || !live.has(name)) gone.push(name);
  }
  for (const name of gone) {
    try {
      await root.removeEntry(name, { recursive: true });
    } catch (e) {
      // A file still open in a worker of a tab that just closed: the next visit removes it.
    }
  }
}

// Removes files of the private file system; a file whose handle a just-ended worker still held
// is let go a moment later, so that one is tried again.
async function removeFiles(names) {
  const folder = await outputFolder();
  for (const name of names) {
    for (let attempt = 0; attempt < 50; attempt++) {
      try {
        await folder.removeEntry(name);
        break;
      } catch (e) {
        if (e.name === 'NotFoundError') break;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  }
}

// Whether the outputs have room; a message otherwise.
async function roomProblem() {
  if (!navigator.storage || !navigator.storage.getDirectory) return view.noStorage;
  try {
    await outputFolder();
  } catch (e) {
    return view.noStorage;
  }
  const { quota, usage } = await navigator.storage.estimate();
  if (quota !== undefined && quota - (usage || 0) < view.neededBytes) return view.noRoom;
  return null;
}

async function translate() {
  const file = $('image').files[0];
  if (!file || running) return;
  // Busy before the first await: a second click while the room is checked starts nothing.
  const job = `job${Date.now()}-${++jobCounter}`;
  running = { job };
  $('translate').disabled = true;
  showMessage('', false);
  const problem = await roomProblem();
  if (problem) {
    running = null;
    showMessage(problem, true);
    enableControls();
    return;
  }
  $('language').disabled = true;
  for (const id of OPTIONS) $(id).disabled = true;
  $('progress').hidden = false;
  $('cancel').disabled = false;
  drawProgress({ title: '', description: file.name, fraction: 0, rate: '', timeLeft: '' });
  // On a phone the progress is below the options, out of sight of the button just tapped.
  $('progress').scrollIntoView({ block: 'nearest' });
  worker.postMessage({ type: 'translate', file, options: options(), job });
}

async function finish(m) {
  const job = running && running.job;
  running = null;
  $('progress').hidden = true;
  if (m.result.ok) {
    // The earlier outputs are replaced only now that these are complete.
    const earlier = outputs.map((o) => o.file);
    outputs = m.outputs.sort((a, b) => a.name.localeCompare(b.name));
    outputsAreEarlier = false;
    await removeFiles(earlier);
    showOutcome(m.result.message, false);
  } else {
    // The earlier outputs are complete and stay, but no longer read as this run's result.
    outputsAreEarlier = true;
    if (!m.result.cancelled) showFailure(m.result);
  }
  enableControls();
  await drawDownloads();
  // What a test or the benchmark waits for: the run has ended and its links are there.
  document.documentElement.dataset.lastSeconds = String(m.seconds);
  document.documentElement.dataset.lastReads = String(m.reads);
  document.documentElement.dataset.lastMemory = String(m.memory);
  document.documentElement.dataset.lastJob = job || '';
  document.documentElement.dataset.runs = String(Number(document.documentElement.dataset.runs || 0) + 1);
}

function enableControls() {
  $('language').disabled = false;
  for (const id of OPTIONS) $(id).disabled = !view.enabled[id];
  $('translate').disabled = !$('image').files.length;
}

async function cancel() {
  if (!running) return;
  // The worker runs the build synchronously and takes no message until it ends: ending the
  // worker stops the build, and its unfinished files are removed here.
  const { job } = running;
  $('cancel').disabled = true;
  worker.terminate();
  const names = [];
  for (let i = 0; i < 4; i++) names.push(`${job}-${i}`);
  await removeFiles(names);
  running = null;
  outputsAreEarlier = true;
  $('progress').hidden = true;
  showOutcome(view.cancelled, false);
  drawDownloads();
  $('main').classList.add('loading');
  await startWorker();
  enableControls();
}

// One link per output, made once: a redraw keeps the links of the outputs still there (a
// download may be under way from one) and drops the others.
const links = new Map(); // output file -> {url, item}
async function drawDownloads() {
  const list = $('downloads');
  for (const [file, link] of links) {
    if (!outputs.some((o) => o.file === file)) {
      URL.revokeObjectURL(link.url);
      link.item.remove();
      links.delete(file);
    }
  }
  $('results').hidden = outputs.length === 0;
  // Under an error the links of an earlier translation would read as the failed one's result:
  // they keep a caption of their own, and the error stands above them.
  $('earlier').hidden = !outputsAreEarlier;
  if (!view) return;
  $('earlier').textContent = view.earlier_outputs;
  const folder = await outputFolder();
  for (const o of outputs) {
    if (links.has(o.file)) {
      links.get(o.file).anchor.textContent = `${view.download} ${o.name} (${(o.size / 1e6).toFixed(1)} MB)`;
      continue;
    }
    const file = await (await folder.getFileHandle(o.file)).getFile();
    if (links.has(o.file) || !outputs.includes(o)) continue;
    const url = URL.createObjectURL(file);
    const anchor = document.createElement('a');
    anchor.href = url;
    anchor.download = o.name;
    anchor.textContent = `${view.download} ${o.name} (${(file.size / 1e6).toFixed(1)} MB)`;
    const item = document.createElement('li');
    item.append(anchor);
    list.append(item);
    links.set(o.file, { url, item, anchor });
  }
}

async function clearOutputs() {
  const folder = await outputFolder();
  const names = [];
  for await (const name of folder.keys()) names.push(name);
  outputs = [];
  await removeFiles(names);
  drawDownloads();
}

// The module's drop rule has chosen which of the dropped files to translate (-1: none).
function takeDrop(m) {
  const files = dropped && dropped.drop === m.drop ? dropped.files : null;
  dropped = null;
  if (!files || running) return;
  if (m.index < 0) {
    // Said, not ignored: the player sees why nothing starts.
    // Only to choose the words: the rule itself is the model's.
    const images = files.filter((f) => view && view.extensions.some((e) => f.name.toLowerCase().endsWith('.' + e)));
    if (view && images.length > 1) showMessage(view.several_images.replace('%s', images.map((f) => f.name).join(', ')), true);
    else if (view) showMessage(view.not_image.replace('%s', files.map((f) => f.name).join(', ')), true);
    return;
  }
  const transfer = new DataTransfer();
  transfer.items.add(files[m.index]);
  $('image').files = transfer.files;
  translate();
}

function setUp() {
  $('language').addEventListener('change', () =>
    worker.postMessage({ type: 'language', index: Number($('language').value), options: options() }));
  for (const id of OPTIONS) $(id).addEventListener('change', () => worker.postMessage({ type: 'view', options: options() }));
  $('image').addEventListener('change', () => {
    $('translate').disabled = running !== null || !$('image').files.length;
  });
  $('translate').addEventListener('click', translate);
  // Leaving or reloading the page ends a translation under way: the browser asks first.
  self.addEventListener('beforeunload', (e) => {
    if (!running) return;
    e.preventDefault();
    e.returnValue = '';
  });
  $('cancel').addEventListener('click', cancel);
  $('clear').addEventListener('click', clearOutputs);
  // For the benchmark: reads the chosen File once, without translating (data-read-seconds).
  self.quillReadOnce = () => worker.postMessage({ type: 'readOnce', file: $('image').files[0] });
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => {
    e.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    const files = [...e.dataTransfer.files];
    if (!files.length || running) return;
    dropped = { drop: ++dropCounter, files };
    worker.postMessage({ type: 'drop', names: files.map((f) => f.name), drop: dropped.drop });
  });
  // Outputs of an earlier visit were downloaded or given up: the browser's storage is not a
  // place to keep images in. Another tab's outputs stay.
  claimTabFolder().then(removeAbandonedOutputs).catch(() => {});
  serviceWorker().then((reloading) => {
    if (!reloading) startWorker();
  });
}

const ISOLATION_RELOAD = 'quill-isolation-reload';
// Registers the service worker that keeps the page for offline use and adds the headers of
// cross-origin isolation. A page loaded before the worker served it is not isolated: it is
// reloaded once (per tab) to be. Where isolation still fails, the module without threads runs.
// Resolves to true when the page is about to reload.
async function serviceWorker() {
  if (!('serviceWorker' in navigator) || params.has('noServiceWorker')) return false;
  try {
    await navigator.serviceWorker.register('sw.js');
    await navigator.serviceWorker.ready;
  } catch (e) {
    return false;
  }
  if (self.crossOriginIsolated || sessionStorage.getItem(ISOLATION_RELOAD)) return false;
  if (!navigator.serviceWorker.controller) {
    await new Promise((resolve) => {
      navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
      setTimeout(resolve, 3000);
    });
  }
  if (!navigator.serviceWorker.controller) return false;
  sessionStorage.setItem(ISOLATION_RELOAD, '1');
  location.reload();
  return true;
}

setUp();
