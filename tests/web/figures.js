// The closing figures, by hand (not part of the test command): load to first
// sound, click-to-sound for bars 2, 41 and 104 on a page without the
// Worker's pre-pass (?prepass=0: each seek fast-forwards) and on one whose
// pre-pass ran while it played (its time, late quanta meanwhile, the
// module's memory after), the engine's real-time factor in Chromium, and
// late quanta over real-time playback of SECONDS with a second tab spinning.
//   node tests/web/figures.js PAGE_DIR [SECONDS]
'use strict';
const path = require('path');
const { spawn } = require('child_process');
const puppeteer = require('puppeteer-core');

const [pageDir, seconds = '200', query = ''] = process.argv.slice(2);
const WAIT = { timeout: 900000, polling: 5 };

(async () => {
  const server = spawn('python3', [path.join(__dirname, '../../web/serve.py'), pageDir, '0']);
  const port = await new Promise((resolve) => server.stdout.once('data', (d) => resolve(/port (\d+)/.exec(String(d))[1])));
  const url = `http://127.0.0.1:${port}/${query}`;
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, protocolTimeout: 900000,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--disable-audio-output'] });
  const seeks = async (page, what) => {
    for (const bar of [2, 41, 104]) {
      const ms = await page.evaluate(async (bar) => {
        const started = performance.now();
        const cuts = Atomics.load(vornadel.header, 4);
        await vornadel.seekBar(bar);
        while (Atomics.load(vornadel.header, 4) <= cuts || Atomics.load(vornadel.header, 1) <= Atomics.load(vornadel.header, 2))
          await new Promise((r) => setTimeout(r, 1));
        return [performance.now() - started, vornadel.state.lastSeek.seekMs];
      }, bar);
      console.log(`${what}: seek to bar ${bar}: click to sound ${ms[0].toFixed(0)} ms (the Worker's seek ${ms[1].toFixed(0)} ms)`);
    }
  };
  const plain = await browser.newPage();
  await plain.goto(`http://127.0.0.1:${port}/?prepass=0`);
  await plain.waitForSelector('body[data-ready=true]', { timeout: 900000 });
  await plain.evaluate(() => vornadel.togglePlay());
  await seeks(plain, 'without the pre-pass');
  await plain.close();
  const page = await browser.newPage();
  const opened = Date.now();
  await page.goto(url);
  await page.waitForSelector('body[data-ready=true]', { timeout: 900000 });
  const ready = Date.now() - opened;
  const clickToSound = await page.evaluate(async () => {
    const started = performance.now();
    await vornadel.togglePlay();
    while (Atomics.load(vornadel.header, 1) <= Atomics.load(vornadel.header, 2)) await new Promise((r) => setTimeout(r, 1));
    return performance.now() - started;
  });
  console.log(`page ready ${ready} ms after opening; first click to sound ${clickToSound.toFixed(0)} ms`);
  const prepass = await page.evaluate(async () => {
    const started = performance.now();
    const lateBefore = Atomics.load(vornadel.header, 6);
    const quantaBefore = Atomics.load(vornadel.header, 7);
    let state = await vornadel.engine('prepass');
    while (state.left !== 0) {
      await new Promise((r) => setTimeout(r, 100));
      state = await vornadel.engine('prepass');
    }
    let measured = 'not offered';
    if (performance.measureUserAgentSpecificMemory)
      measured = `${((await performance.measureUserAgentSpecificMemory()).bytes / 1048576).toFixed(0)} MB`;
    return Object.assign(state, { sinceClickMs: performance.now() - started, late: Atomics.load(vornadel.header, 6) - lateBefore,
      quanta: Atomics.load(vornadel.header, 7) - quantaBefore, measured });
  });
  console.log(`pre-pass while playing: done ${(prepass.sinceClickMs / 1000).toFixed(1)} s after the click, ${prepass.calls} calls of ` +
    `${(prepass.ms / 1000).toFixed(1)} s in all (longest ${prepass.longestMs.toFixed(0)} ms); late quanta meanwhile ${prepass.late} of ` +
    `${prepass.quanta}; the module's memory ${(prepass.heapBytes / 1048576).toFixed(0)} MB, the page's as measured ${prepass.measured}`);
  await seeks(page, 'after the pre-pass');
  const speed = await page.evaluate(async () => {
    const { song, presets } = vornadel.state;
    const result = await vornadel.engine('reference', { song, presets, from: 0, frames: 30 * 44100 });
    return 30000 / result.ms;
  });
  console.log(`engine in Chromium: ${speed.toFixed(2)}x real time (30 s rendered on one thread)`);
  const busy = await browser.newPage();
  await busy.evaluate(() => { setTimeout(function spin() { const end = Date.now() + 50; while (Date.now() < end); setTimeout(spin, 0); }, 0); });
  await page.evaluate(() => vornadel.seekBar(1));
  const before = await page.evaluate(() => [Atomics.load(vornadel.header, 6), Atomics.load(vornadel.header, 7)]);
  await page.evaluate(() => vornadel.engine('watch'));
  await new Promise((r) => setTimeout(r, Number(seconds) * 1000));
  const after = await page.evaluate(() => [Atomics.load(vornadel.header, 6), Atomics.load(vornadel.header, 7)]);
  console.log(`real-time play of ${seconds} s with a busy tab: ${after[0] - before[0]} late quanta of ${after[1] - before[1]}`);
  const watch = await page.evaluate(() => vornadel.engine('watch'));
  console.log(`the Worker meanwhile: fewest frames ahead ${watch.lowestLead}, longest sleep ${watch.longestGapMs.toFixed(1)} ms, slowest chunk ${watch.slowestChunkMs.toFixed(1)} ms, lead grown to ${watch.aheadFrames} frames`);
  const stats = await page.evaluate(() => {
    const context = vornadel.state.context;
    const reported = context.playbackStats || context.playoutStats;
    return reported ? JSON.stringify(reported.toJSON ? reported.toJSON() : reported) : 'none';
  });
  console.log(`the browser's own playback statistics: ${stats}`);
  await browser.close();
  server.kill();
})();
