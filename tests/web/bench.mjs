// The web page's speed: the full-size sample disc translated in the page (without threads; with
// threads on a plain host through the page's service worker; with threads on a host that sends
// the isolation headers), the time the page takes only to read the File
// once, and the module's memory at the end (a WebAssembly memory only grows, so its peak).
// Prints one line per figure as "name seconds" or "name bytes", for scripts/bench.
//
//   node bench.mjs --page DIR --image FULL.iso --work DIR
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) => {
  if (a.startsWith('--')) pairs.push([a.slice(2), all[i + 1]]);
  return pairs;
}, []));
const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const work = resolve(args.work);

function serve(isolated) {
  return new Promise((ok) => {
    const server = spawn(join(root, 'scripts/serve-web'), [resolve(args.page), '--port', '0', ...(isolated ? ['--isolated'] : [])],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    server.stdout.once('data', (d) => ok({ server, url: String(d).trim() }));
  });
}

async function run(context, url, name, cso) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('#main:not(.loading)');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#image')]);
  await chooser.setFiles(resolve(args.image));
  if (name.endsWith('iso')) {
    await page.evaluate(() => self.quillReadOnce());
    await page.waitForFunction(() => document.documentElement.dataset.readSeconds, null, { timeout: 0 });
    console.log(`${name.replace(/ iso$/, '')} read ${await page.getAttribute('html', 'data-read-seconds')}`);
  }
  await page.setChecked('#cso', cso);
  await page.click('#translate');
  await page.waitForFunction(() => document.documentElement.dataset.lastJob, null, { timeout: 0 });
  const message = await page.textContent('#message');
  console.log(`${name} ${await page.getAttribute('html', 'data-last-seconds')}`);
  console.log(`${name} memory ${await page.getAttribute('html', 'data-last-memory')}`);
  console.error(`${name}: ${message}, ${await page.getAttribute('html', 'data-last-reads')} reads of the File`);
  await page.click('#clear');
  await page.close();
}

// The first visit installs the service worker and reloads once to be isolated.
async function warmUp(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('#main:not(.loading)');
  if (await page.getAttribute('html', 'data-threads') !== 'yes') console.error('the service worker did not isolate the page');
  await page.close();
}

const profile = join(work, 'profile');
rmSync(profile, { recursive: true, force: true });
mkdirSync(profile, { recursive: true });
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.QUILL_CHROMIUM || '/usr/bin/chromium', headless: true,
});
const single = await serve(false);
const isolated = await serve(true);
try {
  // A host that sends no headers, the page without its service worker: no threads.
  await run(context, single.url + '?noServiceWorker', 'web iso', false);
  await run(context, single.url + '?noServiceWorker', 'web cso', true);
  // The same host with the page's service worker, which isolates it after its first load.
  await warmUp(context, single.url);
  await run(context, single.url, 'web sw iso', false);
  await run(context, single.url, 'web sw cso', true);
  // A host that sends the isolation headers itself.
  await run(context, isolated.url, 'web threads iso', false);
  await run(context, isolated.url, 'web threads cso', true);
} finally {
  await context.close();
  single.server.kill();
  isolated.server.kill();
}
