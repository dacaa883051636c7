// The README's pictures of the page, at desktop and phone width, playing at
// bar 41 (player) and with the lead open (editor), from headless Chromium.
//   node tests/web/screenshots.js PAGE_DIR OUT_DIR
'use strict';
const path = require('path');
const { spawn } = require('child_process');
const puppeteer = require('puppeteer-core');

const [pageDir, outDir] = process.argv.slice(2);
const SIZES = { desktop: { width: 1280, height: 900 }, phone: { width: 390, height: 844, deviceScaleFactor: 2 } };

(async () => {
  const server = spawn('python3', [path.join(__dirname, '../../web/serve.py'), pageDir, '0']);
  const port = await new Promise((resolve) => server.stdout.once('data', (d) => resolve(/port (\d+)/.exec(String(d))[1])));
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--disable-audio-output'] });
  for (const [name, viewport] of Object.entries(SIZES)) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.waitForSelector('body[data-ready=true]', { timeout: 600000 });
    await page.evaluate(() => vornadel.seekBar(41));
    await page.evaluate(() => vornadel.togglePlay());
    await page.waitForFunction(() => Atomics.load(vornadel.header, 1) > Atomics.load(vornadel.header, 2) + 44100, { timeout: 600000 });
    await page.screenshot({ path: path.join(outDir, `web-player-${name}.png`) });
    await page.select('#instrument', '9');
    await page.$eval('#editor', (e) => e.scrollIntoView());
    await page.screenshot({ path: path.join(outDir, `web-editor-${name}.png`) });
    await page.close();
  }
  await browser.close();
  server.kill();
})();
