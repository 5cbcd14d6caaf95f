// The live page of the demo in Debian's chromium: a click on key 0x04 makes
// the page's screen show what the remote drew (compared pixel by pixel with
// the golden picture of "Guard Activated."), the motors' display follows,
// pause holds virtual time, and the timeline goes back. A screenshot stays
// in OUT_DIR.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const require = createRequire(path.join(process.env.PLAYWRIGHT_DIR, 'x.js'));
const { chromium } = require('playwright-core');

// robosim with the live view; resolves with its URL from the first line of
// standard error.
function startRobosim(card, more = []) {
  const child = spawn(process.env.ROBOSIM, [process.env.IMAGE, '--live', '0', '--card', card, '--max-time', '120s', ...more],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  const url = new Promise((resolve, reject) => {
    child.stderr.on('data', (d) => {
      err += d;
      const first = err.split('\n');
      if (first.length > 1) {
        const m = /^live view: (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(first[0]);
        m ? resolve(m[1]) : reject(new Error('first line of standard error: ' + first[0]));
      }
    });
    child.on('exit', (code) => reject(new Error('robosim ended early (' + code + '): ' + err)));
  });
  return { child, url, stderr: () => err };
}

test('the demo on the live page', { timeout: 90000 }, async () => {
  const card = mkdtempSync(path.join(tmpdir(), 'robosim-live-'));
  const sim = startRobosim(card);
  const args = ['--autoplay-policy=no-user-gesture-required'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    const url = await sim.url;
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(url);
    await page.waitForFunction(() => document.getElementById('run-state').textContent === 'running');
    assert.equal(await page.textContent('#left'), '0');

    // The keys the reference lists are shown; the others wait behind their toggle.
    assert.ok(await page.locator('.keys button[data-mask="256"]').isVisible());
    assert.ok(!(await page.locator('.keys button[data-mask="512"]').isVisible()));
    await page.click('#more-keys-box summary');
    assert.ok(await page.locator('.keys button[data-mask="32768"]').isVisible());

    // A person clicks the trigger key; the page shows its keyboard key too.
    const key = page.locator('.keys button[data-mask="4"]');
    assert.match(await key.textContent(), /0x004\s*3/);
    await key.click();

    // The page's screen canvas, sampled at the centre of each screen pixel,
    // against the golden picture of the demo's message.
    const golden = 'data:image/png;base64,' + readFileSync(process.env.GOLDEN).toString('base64');
    await page.waitForFunction(async (src) => {
      const img = await createImageBitmap(await (await fetch(src)).blob());
      const ref = new OffscreenCanvas(img.width, img.height).getContext('2d');
      ref.drawImage(img, 0, 0);
      const want = ref.getImageData(0, 0, img.width, img.height).data;
      const screen = document.getElementById('screen');
      const scale = Math.floor(screen.width / img.width);
      const got = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data;
      for (let y = 0; y < img.height; y++) {
        for (let x = 0; x < img.width; x++) {
          const g = ((y * scale + (scale >> 1)) * screen.width + x * scale + (scale >> 1)) * 4;
          const w = (y * img.width + x) * 4;
          if (got[g] !== want[w] || got[g + 1] !== want[w + 1] || got[g + 2] !== want[w + 2]) return false;
        }
      }
      return true;
    }, golden, { timeout: 20000, polling: 200 });

    await page.waitForFunction(() => document.getElementById('left').textContent === '\u25B2 99999999' &&
      document.getElementById('right').textContent === '\u25B2 99999999', null, { timeout: 10000 });
    await page.waitForFunction(() => document.getElementById('log').textContent.includes('Waiting for Index 1'),
      null, { timeout: 10000 });
    await page.screenshot({ path: path.join(process.env.OUT_DIR, 'live-page.png') });

    // Pause: the shown virtual time stands still; Step runs one camera frame on.
    const api = (p) => page.evaluate(async (u) => (await fetch(u)).json(), p);
    await page.click('#pause');
    await page.waitForFunction(() => document.getElementById('run-state').textContent === 'paused');
    const paused = await api('/api/state');
    const shown = await page.textContent('#time');
    await page.waitForTimeout(300);
    assert.equal(await page.textContent('#time'), shown);
    assert.equal((await api('/api/state')).time_ns, paused.time_ns);
    await page.click('#step');
    let stepped;
    for (let i = 0; i < 100 && !(stepped && stepped.pauses > paused.pauses); i++) {
      await page.waitForTimeout(50);
      stepped = await api('/api/state');
    }
    assert.equal(stepped.state, 'paused');
    const frameTime = (k) => Math.floor((k * 1e9) / 30);
    let k = Math.floor((paused.time_ns * 30) / 1e9);
    while (frameTime(k + 1) <= paused.time_ns) k++;
    assert.ok(stepped.time_ns >= frameTime(k + 1) && stepped.time_ns < frameTime(k + 1) + 20000,
      'stopped at the next frame time: ' + paused.time_ns + ' -> ' + stepped.time_ns);

    // The timeline, dragged back to before the key was clicked: the run is
    // there, paused, with the motors standing still; the history still
    // reaches the time it came from.
    await page.waitForFunction(() => !document.getElementById('timeline').hidden);
    await page.evaluate(() => {
      const bar = document.getElementById('seek');
      bar.value = '0.2';
      bar.dispatchEvent(new Event('input'));
      bar.dispatchEvent(new Event('change'));
    });
    await page.waitForFunction(() => document.getElementById('run-state').textContent === 'paused' &&
      document.getElementById('left').textContent === '0' &&
      Math.abs(Number(document.getElementById('time').textContent) - 0.2) < 0.05, null, { timeout: 10000 });
    const back = await api('/api/state');
    assert.equal(back.state, 'paused');
    assert.ok(back.time_ns >= 200000000 && back.time_ns < 250000000, 'at 0.2 s: ' + back.time_ns);
    assert.ok(back.history.to_ns >= stepped.time_ns, 'the history reaches ' + back.history.to_ns);
    assert.equal(await page.getAttribute('#keep', 'href'), '/api/scenario');
    // The card's log is put back too: the line written after the key is gone from the page.
    await page.waitForFunction(() => !document.getElementById('log').textContent.includes('Waiting for Index 1'),
      null, { timeout: 10000 });
  } finally {
    await browser.close();
    sim.child.kill('SIGINT');
    rmSync(card, { recursive: true, force: true });
  }
});

test('a speed the menu lacks is the one it shows', { timeout: 60000 }, async () => {
  const card = mkdtempSync(path.join(tmpdir(), 'robosim-live-'));
  const sim = startRobosim(card, ['--speed', '3']);
  const args = [];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    const page = await browser.newPage();
    await page.goto(await sim.url);
    await page.waitForFunction(() => document.getElementById('speed-now').textContent === '3x');
    assert.equal(await page.inputValue('#speed'), '3');
    assert.equal(await page.locator('#speed option:checked').textContent(), '3x');
  } finally {
    await browser.close();
    sim.child.kill('SIGINT');
    rmSync(card, { recursive: true, force: true });
  }
});

test('the busiest functions of the last seconds', { timeout: 60000 }, async () => {
  const card = mkdtempSync(path.join(tmpdir(), 'robosim-live-'));
  const sim = startRobosim(card);
  const args = [];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(await sim.url);
    await page.waitForFunction(() => document.getElementById('run-state').textContent === 'running');
    // Opened, the panel lists the demo's functions with their shares; the
    // demo spends its time polling the remote's keys.
    await page.click('#profile-box summary');
    await page.waitForFunction(() => {
      const rows = [...document.querySelectorAll('#profile tbody tr')];
      return rows.length > 1 && rows.some((r) => r.cells[0].textContent === 'GetRemoteKeyStatus') &&
        rows.every((r) => /^\d+\.\d%$/.test(r.cells[1].textContent));
    }, null, { timeout: 20000, polling: 200 });
    const shares = await page.$$eval('#profile tbody tr', (rows) => rows.map((r) => parseFloat(r.cells[1].textContent)));
    assert.ok(shares.reduce((a, b) => a + b, 0) <= 100.5, 'shares: ' + shares);
    assert.ok(shares.every((s, i) => i === 0 || s <= shares[i - 1]), 'busiest first: ' + shares);
  } finally {
    await browser.close();
    sim.child.kill('SIGINT');
    rmSync(card, { recursive: true, force: true });
  }
});
