// The web page in a real browser: Debian's Chromium, headless, with a persistent profile (a
// private profile keeps the private file system in memory), driven by playwright-core. The
// page's outputs are compared byte for byte with the native program's, the time of both fixed
// at the same instant.
//
//   node page-test.mjs --page DIR --native BUILD --work DIR [--screenshots DIR]
import { chromium } from 'playwright-core';
import { spawn, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, existsSync, writeFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) => {
  if (a.startsWith('--')) pairs.push([a.slice(2), all[i + 1]]);
  return pairs;
}, []));
const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const pageDir = resolve(args.page || join(root, 'build-web'));
const native = resolve(args.native || join(root, 'build'));
const work = resolve(args.work || join(native, 'web-test'));
const screenshots = args.screenshots ? resolve(args.screenshots) : null;
const EPOCH = 1700000000;
const quill = join(native, 'src/cli/quill');

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The native program's outputs for `options`, at the fixed time.
function nativeOutputs(name, image, options) {
  const dir = join(work, 'native-' + name);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  // SOURCE_DATE_EPOCH gives every time the outputs carry, as the page's worker hands it over.
  const env = { ...process.env, TZ: 'UTC', SOURCE_DATE_EPOCH: String(EPOCH) };
  execFileSync(quill, ['translate', image, '--quiet', '--output-dir', dir, ...options], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const out = {};
  for (const f of ['quill_trans.iso', 'quill_trans.cso', 'quill_trans.chd']) if (existsSync(join(dir, f))) out[f] = readFileSync(join(dir, f));
  return out;
}

function serve(isolated) {
  return new Promise((resolvePromise, reject) => {
    const server = spawn(join(root, 'scripts/serve-web'), [pageDir, '--port', '0', ...(isolated ? ['--isolated'] : [])],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    server.stdout.once('data', (d) => resolvePromise({ server, url: String(d).trim() }));
    server.once('error', reject);
  });
}

async function openPage(context, url) {
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log('page error:', e.message));
  await page.goto(url + (url.includes('?') ? '&' : '?') + `epoch=${EPOCH}`);
  await page.waitForSelector('#main:not(.loading)');
  return page;
}

async function setOptions(page, o) {
  for (const id of ['cso', 'chd', 'voices', 'music', 'sfx', 'movies']) await page.setChecked('#' + id, !!o[id]);
}

async function chooseFile(page, path) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#image')]);
  await chooser.setFiles(path);
}

// Translates `image` with options `o`; returns the message and the downloaded outputs.
async function translate(page, image, o, { onProgress } = {}) {
  await setOptions(page, o);
  await chooseFile(page, image);
  const before = await page.getAttribute('html', 'data-last-job');
  await page.click('#translate');
  if (onProgress) {
    await page.waitForSelector('#progress:not([hidden])');
    await onProgress();
  }
  await page.waitForFunction((b) => document.documentElement.dataset.lastJob && document.documentElement.dataset.lastJob !== b,
    before, { timeout: 600000 });
  const { message, detail, earlier } = await outcome(page);
  const outputs = {};
  const links = await page.$$('#downloads a');
  for (const link of links) {
    const name = await link.getAttribute('download');
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    const path = join(work, 'download-' + name);
    await download.saveAs(path);
    outputs[name] = readFileSync(path);
  }
  return { message, detail, earlier, outputs };
}

// The outcome as the page shows it: the sentence, the detail line below it (the build's own
// message under a sentence of the catalogue), and whether the links are captioned as those of an
// earlier translation.
async function outcome(page) {
  return page.evaluate(() => {
    const m = document.querySelector('#message');
    const d = m.querySelector('.detail');
    const text = [...m.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('');
    const caption = document.querySelector('#earlier');
    return { message: text, detail: d ? d.textContent : '', earlier: caption.hidden ? '' : caption.textContent };
  });
}

const SENTENCES = {
  notImage: "The chosen file can't be read as an image of a disc: choose the image of the game's UMD (.iso, .cso, .zso, .dax or .chd)",
  damaged: "The image is damaged: parts of it are missing or can't be read. Make the image of the disc again",
  otherGame: "This is the image of another game: choose the image of this game's disc",
  otherGameEs: 'Es la imagen de otro juego: elige la imagen del disco de este juego',
  noRoom: "The browser's storage ran out of room while the translated image was written, and nothing of this translation was kept: clear earlier outputs or free room on the disk, then try again",
  refused: 'The browser does not let this page store its outputs (a private window, or storage turned off for the page): open the page in a normal window',
};

function compare(what, got, expected) {
  const names = Object.keys(expected).sort();
  check(JSON.stringify(Object.keys(got.outputs).sort()) === JSON.stringify(names),
    `${what}: outputs ${Object.keys(got.outputs).sort().join(', ')}`);
  for (const n of names) {
    check(got.outputs[n] && sha(got.outputs[n]) === sha(expected[n]), `${what}: ${n} equals the native program's (${expected[n].length} bytes)`);
  }
}

// The files of the page's private file system, as folder/name, every tab's folder included.
async function opfsFiles(page) {
  return page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const folder = await root.getDirectoryHandle('quill-outputs', { create: true });
    const names = [];
    for await (const [tab, handle] of folder.entries()) {
      if (handle.kind === 'file') {
        names.push(tab);
        continue;
      }
      for await (const name of handle.keys()) names.push(`${tab}/${name}`);
    }
    return names.sort();
  });
}

// Downloads the outputs that the page offers now.
async function downloads(page) {
  const outputs = {};
  for (const link of await page.$$('#downloads a')) {
    const name = await link.getAttribute('download');
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    const path = join(work, 'again-' + name);
    await download.saveAs(path);
    outputs[name] = readFileSync(path);
  }
  return outputs;
}

// What a person with a screen reader or a thumb meets: one level-one heading, a name for every
// control, and tap targets of at least `min` CSS pixels for the main actions (24 elsewhere).
async function usable(page, what, min) {
  const report = await page.evaluate((min) => {
    const problems = [];
    if (document.querySelectorAll('h1').length !== 1) problems.push('not one h1');
    for (const control of document.querySelectorAll('input, select, button')) {
      const labelled = control.labels?.length || control.getAttribute('aria-label') || control.textContent.trim();
      if (!labelled) problems.push(`#${control.id} has no name`);
    }
    const visible = (e) => e.getClientRects().length && getComputedStyle(e).visibility !== 'hidden';
    const main = ['#image', '#translate', '#cancel', '#downloads a'];
    for (const selector of main) {
      for (const e of document.querySelectorAll(selector)) {
        const r = e.getBoundingClientRect();
        if (visible(e) && (r.width < min || r.height < min)) problems.push(`${selector} is ${r.width.toFixed(0)}x${r.height.toFixed(0)}`);
      }
    }
    for (const e of document.querySelectorAll('select, #options label, #clear')) {
      const r = e.getBoundingClientRect();
      if (visible(e) && (r.width < 24 || r.height < 24)) problems.push(`${e.id || e.textContent.trim()} is ${r.width.toFixed(0)}x${r.height.toFixed(0)}`);
    }
    return problems;
  }, min);
  check(report.length === 0, `${what}: a heading, named controls, tap targets of ${min} px (${report.join('; ')})`);
}

async function main() {
  const started = Date.now();
  rmSync(work, { recursive: true, force: true });
  mkdirSync(work, { recursive: true });
  const sample = join(work, 'sample.iso');
  execFileSync(join(native, 'tools/make-sample-disc'), [sample], { stdio: 'ignore' });
  // Large enough that a cancel comes while the image is being written.
  const full = join(work, 'full.iso');
  execFileSync(join(native, 'tools/make-sample-disc'), [full, '--full'], { stdio: 'ignore' });
  const other = join(work, 'other.iso');
  execFileSync(join(native, 'tools/make-sample-disc'), [other, '--disc-id', 'ULUS-10001'], { stdio: 'ignore' });
  const expected = {
    plain: nativeOutputs('plain', sample, ['--lang', 'en']),
    csoAll: nativeOutputs('cso-all', sample, ['--lang', 'en', '--cso', '--rip', 'all']),
    csoChd: nativeOutputs('cso-chd', sample, ['--lang', 'en', '--cso', '--chd']),
    spanish: nativeOutputs('es', sample, ['--lang', 'es']),
  };

  const profile = join(work, 'profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QUILL_CHROMIUM || '/usr/bin/chromium', headless: true, acceptDownloads: true,
    locale: 'en-US', timezoneId: 'UTC', viewport: { width: 720, height: 640 },
  });
  const single = await serve(false);
  const isolated = await serve(true);
  try {
    // The service worker (below) would isolate the page: these runs are of the page without it.
    const page = await openPage(context, single.url + '?noServiceWorker');
    check(await page.getAttribute('html', 'data-threads') === 'no', 'without isolation the page runs the module without threads');
    check((await page.textContent('#estimate')).startsWith('Estimated output size: '), 'the estimate is shown in English');
    check((await page.textContent('#updated')).startsWith('Updated: '), "the translation table's date is shown");
    check(await page.isDisabled('#umdPad') && await page.isEnabled('#cso') && await page.isEnabled('#chd'),
      'UMD padding cannot be ticked, the other options can');
    check(!(await page.isChecked('#cso')) && !(await page.isChecked('#chd')), 'Build CSO and Build CHD start unticked');
    if (screenshots) await page.screenshot({ path: join(screenshots, 'web-page.png') });
    await usable(page, 'desktop', 24);
    // The estimate counts the CHD as the windows do: as much as the CSO, and both twice.
    for (const [o, mb] of [[{ chd: true }, 905], [{ cso: true, chd: true }, 2 * 905], [{}, 1112]]) {
      await setOptions(page, o);
      const text = `Estimated output size: ${mb}Mb`;
      const shown = await page.waitForFunction((t) => document.querySelector('#estimate').textContent === t, text, { timeout: 10000 })
        .then(() => true, () => false);
      check(shown, `the estimate with ${JSON.stringify(o)}: ${text}`);
    }

    compare('plain', await translate(page, sample, {}), expected.plain);
    check((await page.textContent('#message')) === 'game translated successfully to english!', 'the success message');
    let r = await translate(page, sample, { cso: true, voices: true, music: true, sfx: true, movies: true });
    compare('--cso --rip all', r, expected.csoAll);
    if (screenshots) await page.screenshot({ path: join(screenshots, 'web-done.png'), fullPage: true });
    // "Build CHD" beside "Build CSO": both compressed images, written together.
    compare('--cso --chd', await translate(page, sample, { cso: true, chd: true }), expected.csoChd);
    // The earlier outputs were replaced; Clear removes these.
    check((await opfsFiles(page)).length === 3, 'a translation replaces the earlier outputs in the private file system');
    await page.click('#clear');
    await page.waitForSelector('#results[hidden]', { state: 'attached' });
    check((await opfsFiles(page)).length === 0, 'Clear removes the outputs from the private file system');

    // Cancel half-way: no output of that run is left, and the page translates again.
    await setOptions(page, { cso: true });
    await chooseFile(page, full);
    await page.click('#translate');
    await page.waitForSelector('#progress:not([hidden])');
    await page.waitForFunction(() => document.querySelector('#bar').value > 0.02);
    // The rate and the time left, in the words of the windows' progress model.
    await page.waitForFunction(() => / MB\/s$/.test(document.querySelector('#rate').textContent));
    check(/^\d+\.\d MB\/s$/.test(await page.textContent('#rate')), `the rate is shown (${await page.textContent('#rate')})`);
    check(/^(\d+:)?\d\d:\d\d$/.test(await page.textContent('#left')), `the time left is shown (${await page.textContent('#left')})`);
    const inSight = await page.evaluate(() => {
      const r = document.querySelector('#progress').getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, height: innerHeight };
    });
    check(inSight.top >= 0 && inSight.bottom <= inSight.height + 1, `the progress is scrolled into sight when a translation starts (${JSON.stringify(inSight)})`);
    if (screenshots) await page.screenshot({ path: join(screenshots, 'web-progress.png') });
    await page.click('#cancel');
    await page.waitForSelector('#main:not(.loading)');
    await page.waitForSelector('#progress[hidden]', { state: 'attached' });
    check((await page.textContent('#message')) === 'Translation cancelled', 'a cancel says so');
    check((await opfsFiles(page)).length === 0, 'a cancelled translation leaves no output');
    check((await page.$$('#downloads a')).length === 0, 'a cancelled translation offers nothing to download');

    // Failures in words: the kind the build tells, in the catalogue's sentence, with the build's
    // own message below it.
    const zeros = join(work, 'zeros.iso');
    writeFileSync(zeros, Buffer.alloc(64 * 1024));
    const cut = join(work, 'cut.iso');
    const sampleBytes = readFileSync(sample);
    writeFileSync(cut, sampleBytes.subarray(0, Math.floor(sampleBytes.length * 4 / 5)));
    for (const c of [
      { what: 'another disc', image: other, sentence: SENTENCES.otherGame, detail: (d) => d === 'Invalid game: ULUS-10001' },
      { what: 'a file that is no image', image: zeros, sentence: SENTENCES.notImage, detail: (d) => d.length > 0 },
      { what: 'a copy cut off', image: cut, sentence: SENTENCES.damaged, detail: (d) => /past the end/.test(d) },
    ]) {
      r = await translate(page, c.image, {});
      check(r.message === c.sentence && c.detail(r.detail) && await page.isVisible('#message.error'),
        `${c.what} fails in the catalogue's words with the build's message below (${r.message} / ${r.detail})`);
      check(Object.keys(r.outputs).length === 0 && (await opfsFiles(page)).length === 0, `${c.what} leaves no output`);
      check(await page.isEnabled('#translate'), `after ${c.what} the page can translate again`);
    }

    // A drop: of the dropped files, the one disc image is translated, as in the windows; two
    // images are one too many, since nothing says which one the player meant.
    await setOptions(page, {});
    await chooseFile(page, sample);
    const beforeDrop = await page.getAttribute('html', 'data-last-job');
    const drop = (names) => page.evaluate((names) => {
      const image = document.querySelector('#image').files[0];
      const transfer = new DataTransfer();
      for (const n of names) transfer.items.add(n === '*' ? image : new File(['x'], n));
      document.querySelector('#drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, names);
    await drop(['cover.cso', '*']);
    await page.waitForFunction(() => document.querySelector('#message').textContent.startsWith('Drop one image at a time'));
    check(true, 'two dropped images are answered with why nothing starts');
    await drop(['notes.txt']);
    await page.waitForFunction(() => document.querySelector('#message').textContent === "'notes.txt' is not an image of the game (.iso, .cso, .zso, .dax or .chd)");
    check(true, 'a dropped file that is no image is answered');
    await drop(['notes.txt', '*']);
    await page.waitForFunction((b) => document.documentElement.dataset.lastJob !== b, beforeDrop, { timeout: 600000 });
    check((await page.textContent('#message')) === 'game translated successfully to english!', 'the one image among dropped files is translated');
    check((await opfsFiles(page)).length === 1, 'two dropped images started nothing, the one image its translation');
    check((await outcome(page)).earlier === '', 'the links of a translation just made have no caption of an earlier one');

    // A failure after a translation: the error stands above the earlier links, which stay (they
    // are complete) under a caption that says whose they are.
    r = await translate(page, other, {});
    const order = await page.evaluate(() => {
      const y = (id) => document.querySelector(id).getBoundingClientRect().top;
      return y('#message') < y('#earlier') && y('#earlier') < y('#downloads');
    });
    check(r.message === SENTENCES.otherGame && r.earlier === 'From an earlier translation:' && order,
      `after a failure the earlier links are captioned as such, below the error (${r.earlier})`);
    check(r.outputs['quill_trans.iso'] && sha(r.outputs['quill_trans.iso']) === sha(expected.plain['quill_trans.iso']),
      'the earlier links still give the earlier translation');
    if (screenshots) await page.screenshot({ path: join(screenshots, 'web-failed.png'), fullPage: true });

    // The Spanish interface translates with the Spanish table.
    await page.selectOption('#language', { label: 'Español' });
    await page.waitForFunction(() => document.querySelector('#estimate').textContent.includes('estimado') ||
      document.documentElement.lang === 'es');
    await setOptions(page, { cso: true, voices: true });
    if (screenshots) await page.screenshot({ path: join(screenshots, 'web-page-es.png') });
    r = await translate(page, other, {});
    check(r.message === SENTENCES.otherGameEs && r.detail === 'Juego no válido: ULUS-10001',
      `in Spanish the failure reads in Spanish (${r.message} / ${r.detail})`);
    r = await translate(page, sample, {});
    compare('Spanish', r, expected.spanish);
    check(r.earlier === '', 'a translation after a failure shows its links without the caption of earlier ones');

    // A second tab opened after the first one finished leaves the first one's outputs alone.
    const second = await openPage(context, single.url + '?noServiceWorker');
    const filesOfBoth = await opfsFiles(second);
    const again = await downloads(page);
    check(filesOfBoth.length === 1 && again['quill_trans.iso'] && sha(again['quill_trans.iso']) === sha(expected.spanish['quill_trans.iso']),
      `a second tab keeps the first tab's outputs (${filesOfBoth.join(', ')})`);
    await second.close();

    // A double click starts one translation.
    const runsBefore = Number(await page.getAttribute('html', 'data-runs') || 0);
    await setOptions(page, {});
    await chooseFile(page, sample);
    const jobBefore = await page.getAttribute('html', 'data-last-job');
    await page.dblclick('#translate');
    await page.waitForFunction((b) => document.documentElement.dataset.lastJob !== b, jobBefore, { timeout: 600000 });
    await page.waitForTimeout(1500);
    check(Number(await page.getAttribute('html', 'data-runs')) === runsBefore + 1, 'a double click runs one translation');

    await page.selectOption('#language', { label: 'English' });
    await page.waitForFunction(() => document.documentElement.lang === 'en');
    // Storage that runs out mid-write (the browser's estimate says there is room): the build
    // fails as on a full disk, the page is ready again, the earlier outputs stay.
    const cdp = await context.newCDPSession(page);
    const origin = new URL(single.url).origin;
    const kept = await opfsFiles(page);
    await page.evaluate(() => { navigator.storage.estimate = async () => ({ quota: 1e12, usage: 0 }); });
    await cdp.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: 3e6 });
    r = await translate(page, sample, { cso: true });
    await cdp.send('Storage.overrideQuotaForOrigin', { origin });
    check(r.message === SENTENCES.noRoom && /quill_trans\.(iso|cso)/.test(r.detail) && await page.isVisible('#message.error'),
      `storage running out ends the build as a full disk, in the catalogue's words (${r.message} / ${r.detail})`);
    check(await page.isEnabled('#translate'), 'after storage ran out the page can translate again');
    check(JSON.stringify(await opfsFiles(page)) === JSON.stringify(kept), 'storage running out leaves no file of its own and keeps the earlier outputs');

    // A browser that refuses the storage (as a private window may, or one whose site data is
    // blocked) when the worker opens the outputs: said in the catalogue's words, nothing left.
    const moduleWorker = page.workers().find((w) => w.url().endsWith('worker.js'));
    await moduleWorker.evaluate(() => {
      self.quillOpen = FileSystemFileHandle.prototype.createSyncAccessHandle;
      FileSystemFileHandle.prototype.createSyncAccessHandle = async function () {
        throw new DOMException('The request is not allowed by the user agent', 'NotAllowedError');
      };
    });
    r = await translate(page, sample, {});
    await moduleWorker.evaluate(() => { FileSystemFileHandle.prototype.createSyncAccessHandle = self.quillOpen; });
    check(r.message === SENTENCES.refused && /not allowed/.test(r.detail),
      `a refused storage is said in the catalogue's words (${r.message} / ${r.detail})`);
    check(await page.isEnabled('#translate'), 'after a refused storage the page can translate again');
    check(JSON.stringify(await opfsFiles(page)) === JSON.stringify(kept), 'a refused storage leaves no file and keeps the earlier outputs');
    await page.close();

    // Cross-origin isolated: the module with threads.
    const threaded = await openPage(context, isolated.url);
    check(await threaded.getAttribute('html', 'data-threads') === 'yes', 'a cross-origin isolated page runs the module with threads');
    await threaded.selectOption('#language', { label: 'English' });
    await threaded.waitForFunction(() => document.documentElement.lang === 'en');
    compare('threads, --cso --rip all', await translate(threaded, sample, { cso: true, voices: true, music: true, sfx: true, movies: true }), expected.csoAll);

    // The full-size disc with a CSO: the progress moves within its largest file (the voices, of
    // 160 MB) and "Creating CSO file" never names a file of the image.
    await threaded.evaluate(() => {
      self.quillSeen = [];
      const $ = (id) => document.getElementById(id);
      const record = () => self.quillSeen.push({ phase: $('phase').textContent, description: $('description').textContent, value: $('bar').value, at: performance.now() });
      new MutationObserver(record).observe($('progress'), { attributes: true, childList: true, subtree: true, characterData: true });
    });
    await setOptions(threaded, { cso: true });
    await chooseFile(threaded, full);
    const fullJob = await threaded.getAttribute('html', 'data-last-job');
    await threaded.click('#translate');
    await threaded.waitForFunction((b) => document.documentElement.dataset.lastJob !== b, fullJob, { timeout: 600000 });
    const seen = await threaded.evaluate(() => self.quillSeen);
    const voiceValues = new Set(seen.filter((e) => e.description.endsWith('voice.dat')).map((e) => e.value));
    // For the log, not checked: the longest the bar stood still while the image was written.
    let still = 0;
    for (let i = 1, since = seen.length ? seen[0].at : 0; i < seen.length; i++) {
      if (seen[i].value !== seen[i - 1].value) {
        still = Math.max(still, seen[i].at - since);
        since = seen[i].at;
      }
    }
    check(voiceValues.size >= 3,
      `the progress moves within a large file (${voiceValues.size} values while writing voice.dat; the bar stood still at most ${(still / 1000).toFixed(2)} s)`);
    const csoDescriptions = new Set(seen.filter((e) => e.phase === 'Creating CSO file').map((e) => e.description));
    check(csoDescriptions.size > 0 && [...csoDescriptions].every((d) => d === 'quill_trans.cso'),
      `"Creating CSO file" names the CSO, not a file of the image (${[...csoDescriptions].join(', ')})`);
    check((await threaded.textContent('#message')) === 'game translated successfully to english!', 'the full-size disc with a CSO is translated');
    await threaded.click('#clear');
    await threaded.waitForSelector('#results[hidden]', { state: 'attached' });
    await threaded.close();
    await context.close();

    // The service worker: on a server without the isolation headers the page is isolated after
    // its first load and runs the module with threads; it installs, and works offline.
    const appContext = await chromium.launchPersistentContext(join(work, 'profile-app'), {
      executablePath: process.env.QUILL_CHROMIUM || '/usr/bin/chromium', headless: true, acceptDownloads: true,
      locale: 'en-US', timezoneId: 'UTC', viewport: { width: 720, height: 640 },
    });
    try {
      const app = await openPage(appContext, single.url);
      check(await app.evaluate(() => self.crossOriginIsolated) && await app.getAttribute('html', 'data-threads') === 'yes',
        'through its service worker the page is cross-origin isolated on a plain server and runs the module with threads');
      const appCdp = await appContext.newCDPSession(app);
      const { installabilityErrors } = await appCdp.send('Page.getInstallabilityErrors');
      check(installabilityErrors.length === 0, `the page can be installed (${JSON.stringify(installabilityErrors)})`);
      await appContext.setOffline(true);
      await app.reload();
      await app.waitForSelector('#main:not(.loading)');
      check(await app.getAttribute('html', 'data-threads') === 'yes', 'offline, a reload loads the page from its service worker');
      compare('offline', await translate(app, sample, {}), expected.plain);
      await setOptions(app, { cso: true });
      await chooseFile(app, full);
      await app.click('#translate');
      await app.waitForFunction(() => document.querySelector('#bar').value > 0.02);
      await app.click('#cancel');
      await app.waitForSelector('#progress[hidden]', { state: 'attached' });
      await app.waitForSelector('#main:not(.loading)', { timeout: 60000 });
      const offlineCancel = await app.textContent('#message');
      check(offlineCancel === 'Translation cancelled', `offline, a cancel works and the page starts again (${offlineCancel})`);
      check((await outcome(app)).earlier === 'From an earlier translation:' && (await app.$$('#downloads a')).length === 1,
        'after a cancel the links of the translation before are captioned as earlier ones');
      compare('offline after a cancel', await translate(app, sample, {}), expected.plain);
      await app.setViewportSize({ width: 390, height: 844 });
      await usable(app, 'phone', 44);
      // The phone before, during and after a translation.
      await app.click('#clear');
      await app.waitForSelector('#results[hidden]', { state: 'attached' });
      await app.reload();
      await app.waitForSelector('#main:not(.loading)');
      if (screenshots) await app.screenshot({ path: join(screenshots, 'web-phone-before.png') });
      await setOptions(app, { cso: true });
      await chooseFile(app, full);
      await app.click('#translate');
      await app.waitForFunction(() => document.querySelector('#bar').value > 0.05);
      await app.waitForFunction(() => / MB\/s$/.test(document.querySelector('#rate').textContent));
      const phoneSight = await app.evaluate(() => {
        const r = document.querySelector('#progress').getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, height: innerHeight };
      });
      check(phoneSight.top >= 0 && phoneSight.bottom <= phoneSight.height + 1, `on a phone the progress is scrolled into sight (${JSON.stringify(phoneSight)})`);
      if (screenshots) await app.screenshot({ path: join(screenshots, 'web-phone-during.png') });
      await app.click('#cancel');
      await app.waitForSelector('#progress[hidden]', { state: 'attached' });
      await app.waitForSelector('#main:not(.loading)', { timeout: 60000 });
      compare('phone', await translate(app, sample, {}), expected.plain);
      if (screenshots) await app.screenshot({ path: join(screenshots, 'web-phone.png'), fullPage: true });
      await appContext.setOffline(false);
    } finally {
      await appContext.close();
    }
  } finally {
    rmSync(full, { force: true });
    await context.close().catch(() => {});
    single.server.kill();
    isolated.server.kill();
  }
  console.log(`${failures ? 'FAILED' : 'passed'} in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  process.exit(failures ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
