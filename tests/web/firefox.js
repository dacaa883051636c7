// The page in headless Firefox, by hand (not part of the test command): a
// private sound server with a null sink (Firefox will not start an audio
// context without one), the first 20 seconds played in real time compared
// with a float render, the late quanta, and a picture of the player.
//   node tests/web/firefox.js PAGE_DIR FIRST_20_SECONDS.f32 SCREENSHOT.png
// (FIRST_20_SECONDS.f32: `vornadel-render --seconds 20 --float FILE`.)
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');

const [pageDir, expectedFile, picture] = process.argv.slice(2);
const WAIT = { timeout: 600000, polling: 500 };

async function soundServer(runtime) {
  const env = Object.assign({}, process.env, { XDG_RUNTIME_DIR: runtime, HOME: runtime });
  const server = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--disable-shm=yes',
    '--load=module-null-sink sink_name=null rate=44100 format=s16le channels=2',
    '--load=module-native-protocol-unix auth-anonymous=1'], { env, stdio: 'ignore' });
  for (let tries = 0; ; ++tries) {
    try {
      execFileSync('pactl', ['set-default-sink', 'null'], { env, stdio: 'ignore' });
      return { server, env };
    } catch (error) {
      if (tries > 100) throw new Error('the sound server did not answer');
      await new Promise((r) => setTimeout(r, 200));
    }
  }
}

(async () => {
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'vornadel-firefox-'));
  const sound = await soundServer(runtime);
  const web = spawn('python3', [path.join(__dirname, '../../web/serve.py'), pageDir, '0']);
  const port = await new Promise((resolve) => web.stdout.once('data', (d) => resolve(/port (\d+)/.exec(String(d))[1])));
  const browser = await puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true,
    env: sound.env, protocolTimeout: 600000 });
  try {
    console.log(`browser ${await browser.version()}`);
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.log('page error:', error && error.message));
    await page.setViewport({ width: 1280, height: 900 });
    await page.goto(`http://127.0.0.1:${port}/?tap=21`);
    await page.waitForSelector('body[data-ready=true]', { timeout: WAIT.timeout });
    await page.evaluate(() => Atomics.store(vornadel.header, 9, 1));
    await page.click('#play');
    const expected = fs.readFileSync(expectedFile);
    const frames = expected.length / 8;
    await page.waitForFunction((n) => Atomics.load(vornadel.header, 8) >= n, WAIT, frames);
    const got = await page.evaluate(async (n) => {
      const bytes = new Uint8Array(vornadel.tap.buffer).slice(0, 8 * n);
      return [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
    }, frames);
    const want = crypto.createHash('sha256').update(expected).digest('hex');
    console.log(`first 20 s: ${got === want ? 'equal to' : 'DIFFERENT from'} the render; ${await page.$eval('#late', (e) => e.textContent)}`);
    await page.screenshot({ path: picture });
  } finally {
    await browser.close();
    web.kill();
    sound.server.kill();
    fs.rmSync(runtime, { recursive: true, force: true });
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
