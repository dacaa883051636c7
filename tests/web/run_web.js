// The web page in headless Chromium (or Firefox), against the native
// renderer: what the audio worklet plays (copied to a tap as it leaves the ring) must equal
// `vornadel-render --float` bit for bit, from the start and after a seek; an
// edit while playing must equal a render with the edit from its block on; a
// broken song shows file:line while the music plays on; the late-quantum
// counter counts a stall. Waits are on conditions, never on timing.
//
//   node run_web.js [--firefox] PAGE_DIR RENDERER WORK_DIR [CHECK...]
// Firefox starts no audio context without a sound server: run_firefox.py
// gives it one.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { spawn, execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');

const firefox = process.argv[2] === '--firefox';
const [pageDir, renderer, workDir, ...only] = process.argv.slice(firefox ? 3 : 2);
const RATE = 44100;
const WAIT_MS = 600000; // generous: a loaded two-core machine
const H = { READ: 1, PLAYING: 5, LATE: 6, QUANTA: 7, TAP: 8, TAP_ON: 9 };
require('../../web/shared.js');
const STALL_MS = 1000 + (1000 * globalThis.VornadelShared.RING_FRAMES) / RATE;

function sha(buffer) {
  return crypto.createHash('sha256').update(buffer).digest('hex');
}

function render(name, args) {
  const file = path.join(workDir, `${name}.f32`);
  execFileSync(renderer, [...args, '--float', file, '--stats-only'], { stdio: 'ignore' });
  return fs.readFileSync(file);
}

async function serve() {
  const server = spawn('python3', [path.join(__dirname, '../../web/serve.py'), pageDir, '0']);
  const port = await new Promise((resolve, reject) => {
    server.stdout.once('data', (d) => resolve(/port (\d+)/.exec(String(d))[1]));
    server.once('exit', () => reject(new Error('the server ended')));
  });
  return { server, url: `http://127.0.0.1:${port}/` };
}

async function openPage(browser, url, tapSeconds) {
  const page = await browser.newPage();
  page.on('pageerror', (error) => console.log('page error:', error && error.message));
  await page.goto(`${url}?tap=${tapSeconds}`);
  await page.waitForSelector('body[data-ready=true]', { timeout: WAIT_MS });
  return page;
}

// Waits until the tap holds `frames` frames and returns the SHA-256 of their
// float bytes (computed in the page: 7 MB need not cross the protocol).
async function tapDigest(page, frames, from = 0) {
  await page.waitForFunction((n) => Atomics.load(vornadel.header, 8) >= n, { timeout: WAIT_MS, polling: 200 }, from + frames);
  return page.evaluate(async (start, n) => {
    const bytes = new Uint8Array(vornadel.tap.buffer).slice(8 * start, 8 * (start + n));
    return [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
  }, from, frames);
}

async function play(page) {
  await page.evaluate(() => {
    Atomics.store(vornadel.header, 9, 1);
    return vornadel.togglePlay();
  });
}

const checks = {
  // The first 20 seconds as played in real time.
  async first_20_seconds(browser, url) {
    const expected = render('first20', ['--seconds', '20']);
    const page = await openPage(browser, url, 21);
    await play(page);
    const got = await tapDigest(page, expected.length / 8);
    const [late, quanta] = await page.evaluate((h) => [Atomics.load(vornadel.header, h.LATE), Atomics.load(vornadel.header, h.QUANTA)], H);
    await page.close();
    return [got === sha(expected), `worklet ${got.slice(0, 16)}, renderer ${sha(expected).slice(0, 16)}; late ${late} of ${quanta} quanta`];
  },
  // A seek to bar 41, then bars 41-44.
  async seek_bar_41(browser, url) {
    const expected = render('bars41to44', ['--from', '41', '--to', '44']);
    const page = await openPage(browser, url, 12);
    await page.evaluate(() => vornadel.seekBar(41));
    await play(page);
    const got = await tapDigest(page, expected.length / 8);
    await page.close();
    return [got === sha(expected), `worklet ${got.slice(0, 16)}, renderer ${sha(expected).slice(0, 16)}`];
  },
  // Once the Worker's pre-pass has taken every bar line's snapshot (paused,
  // so it runs bar after bar), a seek to the last bar restores one: its bar
  // as played equals the renderer's.
  async seek_bar_104_after_prepass(browser, url) {
    const expected = render('bar104', ['--from', '104', '--to', '104']);
    const page = await openPage(browser, url, 3);
    await page.waitForFunction(() => vornadel.engine('prepass').then((p) => p.left === 0), { timeout: WAIT_MS, polling: 1000 });
    const prepass = await page.evaluate(() => vornadel.engine('prepass'));
    await page.evaluate(() => vornadel.seekBar(104));
    await play(page);
    const got = await tapDigest(page, expected.length / 8);
    await page.close();
    const took = `pre-pass ${prepass.calls} calls, ${(prepass.ms / 1000).toFixed(1)} s, heap ${(prepass.heapBytes / 1048576).toFixed(0)} MB`;
    return [got === sha(expected), `${took}; worklet ${got.slice(0, 16)}, renderer ${sha(expected).slice(0, 16)}`];
  },
  // The lead's low-pass cutoff moved while it plays (bar 17 on): the stream
  // equals a player's render with that edit at the block it was made in, and
  // differs from the unedited one there.
  async cutoff_edit_while_playing(browser, url) {
    const page = await openPage(browser, url, 40);
    const lead = 9;
    const cutoff = await page.evaluate(() => vornadel.state.ports.find((p) => p.symbol === 'flt_lp_cutoff').param);
    const start = await page.evaluate(() => vornadel.state.bars[16]);
    await page.evaluate(() => vornadel.seekBar(17));
    await play(page);
    await page.waitForFunction(() => Atomics.load(vornadel.header, 8) >= 44100, { timeout: WAIT_MS, polling: 100 });
    const { frame } = await page.evaluate((i, p) => vornadel.setParam(i, p, 20), lead, cutoff);
    const frames = frame - start + 2 * RATE;
    const got = await tapDigest(page, frames);
    const message = await page.evaluate(() => ({ song: vornadel.state.song, presets: vornadel.state.presets }));
    const withEdit = await page.evaluate(async (message) => {
      const digest = async (edits) => {
        const result = await vornadel.engine('reference', Object.assign({}, message, { edits }));
        const bytes = new Uint8Array(result.samples.buffer);
        return [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
      };
      const value = vornadel.state.values[vornadel.state.ports.findIndex((p) => p.param === message.param)][20][0];
      return [await digest([{ at: message.at, instrument: 9, param: message.param, value }]), await digest([])];
    }, Object.assign(message, { from: start, frames, at: frame, param: cutoff }));
    await page.close();
    return [got === withEdit[0] && withEdit[0] !== withEdit[1], `edit at frame ${frame}: worklet ${got.slice(0, 16)}, with edit ${withEdit[0].slice(0, 16)}, without ${withEdit[1].slice(0, 16)}`];
  },
  // A song text with an error: its file:line is shown, the old song plays on.
  async broken_song_plays_on(browser, url) {
    const page = await openPage(browser, url, 0);
    await play(page);
    await page.waitForFunction(() => Atomics.load(vornadel.header, 1) > 44100, { timeout: WAIT_MS, polling: 100 });
    await page.evaluate(() => {
      const text = vornadel.state.song.text.replace(/\ntempo 24\n/, '\ntempo 24\nnot a statement here\n');
      return vornadel.loadFiles([new File([text], 'broken.txt')]);
    });
    const message = await page.$eval('#errors', (e) => e.textContent);
    const before = await page.evaluate(() => Atomics.load(vornadel.header, 1));
    await page.waitForFunction((n) => Atomics.load(vornadel.header, 1) > n + 44100, { timeout: WAIT_MS, polling: 100 }, before);
    await page.close();
    return [/^broken\.txt:\d+: /.test(message), message];
  },
  // The worker stalls a second longer than the ring holds, so longer than
  // any lead, the pre-pass's included: the worklet counts the quanta it
  // could not fill (and the stream goes on); the count over the run is
  // printed.
  async late_quanta_counted(browser, url) {
    const page = await openPage(browser, url, 0);
    await play(page);
    await page.waitForFunction(() => Atomics.load(vornadel.header, 7) > 1000, { timeout: WAIT_MS, polling: 100 });
    const before = await page.evaluate(() => Atomics.load(vornadel.header, 6));
    await page.evaluate((ms) => vornadel.engine('stall', { ms }), STALL_MS);
    await page.waitForFunction((n) => Atomics.load(vornadel.header, 6) > n, { timeout: WAIT_MS, polling: 100 }, before);
    const [late, quanta] = await page.evaluate(() => [Atomics.load(vornadel.header, 6), Atomics.load(vornadel.header, 7)]);
    await page.close();
    return [late > before, `late quanta ${before} before the stall, ${late} after, of ${quanta}`];
  },
};

(async () => {
  fs.mkdirSync(workDir, { recursive: true });
  const { server, url } = await serve();
  let browser = null;
  let failed = 0;
  try {
    browser = await puppeteer.launch(firefox ? {
      browser: 'firefox',
      executablePath: '/usr/bin/firefox-esr',
      headless: true,
      // The checks start playback from a script, not a click.
      extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.block-webaudio': false },
      // Its start and its answers are slow on a loaded machine.
      timeout: WAIT_MS,
      protocolTimeout: WAIT_MS,
    } : {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--disable-audio-output'],
      // A wait on a condition is one call: the pre-pass's lasts minutes on a loaded machine.
      protocolTimeout: WAIT_MS,
    });
    console.log(`browser ${await browser.version()}`);
    for (const [name, check] of Object.entries(checks)) {
      if (only.length && !only.includes(name)) continue;
      const [ok, detail] = await check(browser, url);
      console.log(`${ok ? 'ok' : 'FAILED'} ${name}: ${detail}`);
      if (!ok) ++failed;
    }
  } finally {
    if (browser) await browser.close();
    server.kill();
  }
  process.exit(failed ? 1 : 0);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
