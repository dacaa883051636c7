// The closing figures, by hand (not part of the test command): load to first
// sound, click-to-sound for bars 2, 41 and 104, the engine's real-time
// factor in Chromium, and late quanta over real-time playback of SECONDS
// with a second tab spinning.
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
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--disable-audio-output'] });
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
  for (const bar of [2, 41, 104]) {
    const ms = await page.evaluate(async (bar) => {
      const started = performance.now();
      const cuts = Atomics.load(vornadel.header, 4);
      await vornadel.seekBar(bar);
      while (Atomics.load(vornadel.header, 4) <= cuts || Atomics.load(vornadel.header, 1) <= Atomics.load(vornadel.header, 2))
        await new Promise((r) => setTimeout(r, 1));
      return [performance.now() - started, vornadel.state.lastSeek.seekMs];
    }, bar);
    console.log(`seek to bar ${bar}: click to sound ${ms[0].toFixed(0)} ms (fast-forward ${ms[1].toFixed(0)} ms)`);
  }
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
