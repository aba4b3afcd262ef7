// The page's worker: loads the module (with threads when the page is cross-origin isolated),
// opens the patch archive, answers the page's questions about what to show, and runs a
// translation synchronously on the chosen File with the outputs in the private file system.
'use strict';

importScripts('files.js');

const SLOTS = 4;
const OUTPUT_FOLDER = 'quill-outputs';
let module = null;
// The folder of the tab that started this worker, under OUTPUT_FOLDER (web/app.js).
let tabFolder = null;

function post(message) {
  self.postMessage(message);
}

async function start({ threads, epoch, folder }) {
  tabFolder = folder;
  const script = threads ? 'quill-web-threads.js' : 'quill-web.js';
  await new Promise((resolve, reject) => {
    self.Module = {
      // The thread workers load this script, not the worker that loaded it.
      mainScriptUrlOrBlob: script,
      print: (line) => post({ type: 'log', line }),
      printErr: (line) => post({ type: 'log', line }),
      preRun: [() => {
        // Every time an output carries is this one (SOURCE_DATE_EPOCH), as for the native program.
        if (epoch !== undefined && epoch !== null) self.Module.ENV.SOURCE_DATE_EPOCH = String(epoch);
      }],
      onRuntimeInitialized: resolve,
      onAbort: reject,
    };
    importScripts(script);
  });
  module = self.Module;
  const archive = new Uint8Array(await (await fetch('patch.zip')).arrayBuffer());
  const at = module._malloc(archive.length);
  module.HEAPU8.set(archive, at);
  try {
    module.openArchive(at, archive.length);
  } finally {
    module._free(at);
  }
  module.FS.mkdir('/overrides');
  const languages = module.languageList();
  post({ type: 'ready', languages, start: module.startLanguage(), threads });
}

function view(options) {
  post({ type: 'view', view: module.mainView(options) });
}

async function outputFolder() {
  const root = await navigator.storage.getDirectory();
  const outputs = await root.getDirectoryHandle(OUTPUT_FOLDER, { create: true });
  return outputs.getDirectoryHandle(tabFolder, { create: true });
}

// The files of the outputs, opened before the synchronous build; on a refusal of the browser's
// storage, what was opened is closed and removed, and the refusal is thrown.
async function openSlots(job) {
  const folder = await outputFolder();
  const slots = [];
  try {
    for (let i = 0; i < SLOTS; i++) {
      const name = `${job}-${i}`;
      const fileHandle = await folder.getFileHandle(name, { create: true });
      slots.push({ name, handle: await fileHandle.createSyncAccessHandle() });
    }
  } catch (e) {
    for (const s of slots) s.handle.close();
    for (let i = 0; i < SLOTS; i++) await folder.removeEntry(`${job}-${i}`).catch(() => {});
    throw e;
  }
  return { folder, slots };
}

async function translate({ file, options, job }) {
  let opened;
  try {
    opened = await openSlots(job);
  } catch (e) {
    // The same kinds as the module's for a refused or full storage (files.js).
    const errno = storageErrno(e);
    const kind = errno === E.ENOSPC ? 'no_room' : 'storage_refused';
    const result = { ok: false, cancelled: false, message: String(e && e.message || e), kind };
    post({ type: 'done', result, outputs: [], seconds: 0, reads: 0, readBytes: 0, memory: module.HEAPU8.length });
    return;
  }
  const { folder, slots } = opened;
  const FS = module.FS;
  // The image is named as the player knows it: by its name, in the current folder.
  const inFolder = '/image';
  const outFolder = '/outputs';
  const stats = mountImage(FS, inFolder, file);
  const list = mountOutputs(FS, outFolder, slots);
  FS.chdir(inFolder);
  const started = performance.now();
  let result;
  try {
    result = module.translate(
      Object.assign({}, options, { input: file.name, outputDirectory: outFolder, overrideDirectory: '/overrides' }),
      (progress) => post({ type: 'progress', progress }));
  } catch (e) {
    result = { ok: false, cancelled: false, message: String(e && e.message || e) };
  }
  const seconds = (performance.now() - started) / 1000;
  const outputs = result.ok ? list().map(({ name, slot }) => ({ name, file: slots[slot].name, size: slots[slot].handle.getSize() })) : [];
  for (const s of slots) {
    s.handle.flush();
    s.handle.close();
  }
  FS.chdir('/');
  FS.unmount(inFolder);
  FS.unmount(outFolder);
  FS.rmdir(inFolder);
  FS.rmdir(outFolder);
  for (const s of slots) {
    if (!outputs.some((o) => o.file === s.name)) await folder.removeEntry(s.name);
  }
  post({
    type: 'done', result, outputs, seconds, reads: stats.reads, readBytes: stats.bytes,
    memory: module.HEAPU8.length,
  });
}

// How long reading the whole File once takes, in the blocks the image folder reads; the
// benchmark's measure of the browser's own File rate.
function readOnce(file) {
  const reader = new FileReaderSync();
  const started = performance.now();
  for (let at = 0; at < file.size; at += BLOCK) reader.readAsArrayBuffer(file.slice(at, Math.min(file.size, at + BLOCK)));
  post({ type: 'readTime', seconds: (performance.now() - started) / 1000 });
}

self.onmessage = async (event) => {
  const m = event.data;
  try {
    if (m.type === 'start') await start(m);
    else if (m.type === 'view') view(m.options);
    else if (m.type === 'language') {
      module.chooseLanguage(m.index);
      view(m.options);
    } else if (m.type === 'drop') post({ type: 'dropChoice', index: module.droppedImage(m.names), drop: m.drop });
    else if (m.type === 'translate') await translate(m);
    else if (m.type === 'readOnce') readOnce(m.file);
  } catch (e) {
    post({ type: 'failed', message: String(e && e.message || e) });
  }
};
