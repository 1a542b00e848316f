// The web page in headless Chromium, driven through the DevTools protocol (puppeteer-core on
// the system's Chromium), served by our static server on 127.0.0.1. Run by web_test.sh, which
// sets WEB_PAGE_DIR (the built page), WEB_NPM_DIR (puppeteer-core), WEB_WORK_DIR, XM_RENDER,
// WEB_FRAME_CHECK and DEMO_MODULE. Every wait is for something the page shows, bounded only
// by a hang guard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

import { serve } from '../../tools/web-serve/serve.mjs';

const env = process.env;
const puppeteer = createRequire(join(env.WEB_NPM_DIR, 'package.json'))('puppeteer-core');
const hangGuardMs = 150000;

// A browser of its own for each test: flags differ, and nothing carries over.
async function withBrowser(extraArgs, body, pageDir = env.WEB_PAGE_DIR) {
  const profile = mkdtempSync(join(env.WEB_WORK_DIR, 'profile-'));
  const args = ['--enable-unsafe-swiftshader', '--use-angle=swiftshader', '--mute-audio',
                ...extraArgs];
  // Chromium's sandbox refuses to run as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const server = await serve(pageDir);
  const browser = await puppeteer.launch({
    executablePath: env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args,
    protocolTimeout: hangGuardMs,
  });
  try {
    return await body(browser, server.url);
  } finally {
    await browser.close();
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

// Opens the page with ?test and the query, at the viewport, and clicks its start control.
async function startPage(browser, url, query = '', viewport = {}, before = null) {
  const page = await browser.newPage();
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push('page error: ' + error.message));
  await page.setViewport({ width: 1280, height: 720, deviceScaleFactor: 1, ...viewport });
  if (before) await page.evaluateOnNewDocument(before);
  await page.goto(url + '?test' + query);
  await page.waitForFunction(() => demoTest.phase === 'ready', { timeout: hangGuardMs });
  await page.click('#start');
  return { page, logs };
}

const state = (page) => page.evaluate(() => ({
  phase: demoTest.phase,
  frames: demoTest.frames,
  songTimeMs: demoTest.songTimeMs,
  previousSongTimeMs: demoTest.previousSongTimeMs,
  ended: demoTest.ended,
  error: demoTest.error,
  soundProblem: demoTest.soundProblem,
  startToFirstFrameMs: demoTest.startToFirstFrameMs,
  runningMs: demoTest.runningMs,
  soundLatency: demoTest.soundLatency,
  soundPlayer: demoTest.soundPlayer,
}));

const waitFor = (page, condition, arg) =>
  page.waitForFunction(condition, { timeout: hangGuardMs, polling: 'raf' }, arg);

// The WAV data xm-render writes for the module: 16-bit stereo after a 44-byte header.
function xmRenderBytes(seconds, module = env.DEMO_MODULE) {
  const wav = join(env.WEB_WORK_DIR, 'module.wav');
  execFileSync(env.XM_RENDER, [module, '-o', wav, '--seconds', String(seconds)]);
  return readFileSync(wav).subarray(44);
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
  return -1;
}

test('full: the run goes to the end by itself, with the shader logs and the sound', async (t) => {
  await withBrowser([], async (browser, url) => {
    const { page, logs } = await startPage(browser, url, '&record-sound');
    await waitFor(page, () => demoTest.ended);
    const end = await state(page);
    assert.equal(end.soundProblem, '', 'the sound ran');
    assert.equal(end.soundPlayer, 'worklet');
    // The first frame whose song time reaches 58,000 ms is the last.
    assert.ok(end.songTimeMs >= 58000, `song time at the end ${end.songTimeMs}`);
    assert.ok(end.previousSongTimeMs < 58000, `the frame before ${end.previousSongTimeMs}`);
    assert.equal(end.error, '');
    const endText = await page.$eval('#status', (e) => e.textContent);
    assert.match(endText, /The end/);
    assert.equal(await page.$eval('#stage', (e) => e.hidden), true);
    // Two shader blocks, then the program's, each headed by its object's name.
    const headers = logs.filter((line) => /^\d+:(shader|program):/.test(line));
    assert.equal(headers.length, 3, logs.join('\n'));
    assert.match(headers[0], /^\d+:shader:/);
    assert.match(headers[1], /^\d+:shader:/);
    assert.match(headers[2], /^\d+:program:/);

    // What the player played is the song as xm-render renders it, from the first frame.
    const played = Buffer.from(await page.evaluate(() => demoTest.soundPlayed()), 'base64');
    // 58,000 ms of song time take about 62.2 s of sound.
    assert.ok(played.length >= 62 * 44100 * 4, `${played.length} bytes played`);
    const expected = xmRenderBytes(Math.ceil(played.length / (44100 * 4)) + 1);
    const at = firstDifference(played, expected.subarray(0, played.length));
    assert.equal(at, -1, `the sound differs from xm-render's at byte ${at}`);
    t.diagnostic(`frames ${end.frames} in ${end.runningMs.toFixed(0)} ms: ` +
                 `${(1000 * (end.frames - 1) / end.runningMs).toFixed(1)} frames/s; ` +
                 `click to first frame ${end.startToFirstFrameMs.toFixed(1)} ms; ` +
                 `${played.length} bytes of sound played; the context's latency ` +
                 JSON.stringify(end.soundLatency));
  });
});

// Beat b starts at b x 1000/3 ms; the flash level is 4 x the beat fraction up to beat 154.
const frameCases = [
  { ms: 0, image: 0, shown: 0.0 },       // beat 0, fully inverted
  { ms: 83, image: 0, shown: 0.996 },    // 4 x 0.249: almost plain
  { ms: 84, image: 0, shown: 1.0 },      // 4 x 0.252, clamped
  { ms: 6999, image: 0, shown: 1.0 },    // the end of beat 20
  { ms: 7000, image: 3, shown: 0.0 },    // beat 21 begins, inverted
  { ms: 51666, image: 10, shown: 1.0 },  // the last millisecond of beat 154
  { ms: 51667, image: 21, shown: 1.0 },  // beat 155: no more flashes
  { ms: 58000, image: 22, shown: 1.0 },  // beat 174, the end
];

async function keptFrames(page, count) {
  await waitFor(page, () => demoTest.ended);
  assert.equal(await page.evaluate(() => demoTest.keptFrames), count);
  const frames = [];
  for (let i = 0; i < count; i++) frames.push(await page.evaluate((k) => demoTest.frame(k), i));
  return frames;
}

function checkFrame(frame, c, name) {
  const file = join(env.WEB_WORK_DIR, `${name}.rgba`);
  writeFileSync(file, Buffer.from(frame.rgba, 'base64'));
  const run = spawnSync(env.WEB_FRAME_CHECK,
                        [file, String(frame.width), String(frame.height), String(c.image),
                         String(c.shown)], { encoding: 'utf8' });
  assert.equal(run.status, 0, `${name}: ${run.stderr}`);
}

test('frames: frames at known song times show the image and flash level the time line names',
     async () => {
  await withBrowser([], async (browser, url) => {
    const times = frameCases.map((c) => c.ms).join(',');
    const { page } = await startPage(browser, url, `&song-times=${times}`);
    const frames = await keptFrames(page, frameCases.length);
    frameCases.forEach((c, i) => {
      assert.deepEqual([frames[i].width, frames[i].height], [1280, 720]);
      checkFrame(frames[i], c, `${c.ms}ms`);
    });
  });
});

test('frames: sharp on a high-density screen and letterboxed at 16:9', async () => {
  const cases = [
    // Twice the pixels of the page's size: the drawing buffer counts device pixels.
    { viewport: { width: 800, height: 450, deviceScaleFactor: 2 }, size: [1600, 900] },
    // A tall page: the picture keeps 16:9 across the whole width, black above and below.
    { viewport: { width: 960, height: 900, deviceScaleFactor: 1 }, size: [960, 540] },
    // A wide one: across the whole height.
    { viewport: { width: 1200, height: 450, deviceScaleFactor: 1 }, size: [800, 450] },
  ];
  await withBrowser([], async (browser, url) => {
    for (const c of cases) {
      const { page } = await startPage(browser, url, '&song-times=7000', c.viewport);
      const [frame] = await keptFrames(page, 1);
      const name = `${c.size[0]}x${c.size[1]}`;
      assert.deepEqual([frame.width, frame.height], c.size, name);
      checkFrame(frame, frameCases[4], name);
      await page.close();
    }
  });
});

test('escape: Escape ends the run at once', async () => {
  await withBrowser([], async (browser, url) => {
    // The test state is there only when the address asks for it.
    const plain = await browser.newPage();
    await plain.goto(url);
    assert.equal(await plain.evaluate(() => typeof window.demoTest), 'undefined');
    await plain.close();
    const { page } = await startPage(browser, url);
    await waitFor(page, () => demoTest.frames >= 10);
    await page.keyboard.press('Escape');
    await waitFor(page, () => demoTest.ended);
    const end = await state(page);
    // Ended by the key, not by the end of the song.
    assert.ok(end.songTimeMs < 58000, `song time at the end ${end.songTimeMs}`);
    // No frame is drawn after the end.
    const later = await page.evaluate(() => new Promise((resolve) => {
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(demoTest.frames)));
    }));
    assert.equal(later, end.frames);
  });
});

test('no-webgl: a browser without WebGL shows the error line', async () => {
  await withBrowser(['--disable-3d-apis'], async (browser, url) => {
    const { page, logs } = await startPage(browser, url);
    await waitFor(page, () => demoTest.phase === 'failed');
    const line = await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
    assert.match(line, /WebGL/, logs.join('\n'));
    assert.equal((await state(page)).frames, 0);
  });
});

test('no-audio: without Web Audio the page says so and the demo runs silent', async () => {
  const noAudio = () => {
    delete window.AudioContext;
    delete window.webkitAudioContext;
  };
  await withBrowser([], async (browser, url) => {
    const { page } = await startPage(browser, url, '', {}, noAudio);
    // The silent device's position moves, and the picture with it.
    await waitFor(page, () => demoTest.songTimeMs >= 1000);
    const running = await state(page);
    assert.match(running.soundProblem, /Web Audio/);
    const line = await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
    assert.match(line, /No sound/);
    await page.keyboard.press('Escape');
    await waitFor(page, () => demoTest.ended);
  });
});

test('escape: F shows the picture full screen, still at 16:9 and in device pixels', async () => {
  await withBrowser([], async (browser, url) => {
    const { page } = await startPage(browser, url, '', { width: 1000, height: 700 });
    await waitFor(page, () => demoTest.frames >= 2);
    await page.keyboard.press('f');
    await waitFor(page, () => document.fullscreenElement === document.getElementById('stage'));
    // The drawing buffer fills the page's width or height at 16:9, from the next frame on.
    await waitFor(page, () => demoTest.frames >= 4);
    const size = await page.evaluate(() => {
      const canvas = document.getElementById('canvas');
      return { width: canvas.width, height: canvas.height, page: [innerWidth, innerHeight] };
    });
    const fit = Math.min(size.page[0], (size.page[1] * 16) / 9);
    assert.ok(Math.abs(size.width - fit) <= 1, JSON.stringify(size));
    assert.ok(Math.abs(size.height - (fit * 9) / 16) <= 1, JSON.stringify(size));
    await page.keyboard.press('Escape');
    await waitFor(page, () => demoTest.ended);
  });
});

test('fallback: without AudioWorklet the sound plays from the main thread, the same bytes',
     async () => {
  // As on a page from a plain http host other than this machine: no secure context, no
  // worklets.
  const noWorklet = () => {
    delete window.AudioWorkletNode;
  };
  await withBrowser([], async (browser, url) => {
    const { page } = await startPage(browser, url, '&record-sound', {}, noWorklet);
    await waitFor(page, () => demoTest.songTimeMs >= 3000);
    await page.keyboard.press('Escape');
    await waitFor(page, () => demoTest.ended);
    const end = await state(page);
    assert.equal(end.soundProblem, '');
    assert.equal(end.soundPlayer, 'main thread');
    const played = Buffer.from(await page.evaluate(() => demoTest.soundPlayed()), 'base64');
    assert.ok(played.length >= 3 * 44100 * 4, `${played.length} bytes played`);
    const expected = xmRenderBytes(Math.ceil(played.length / (44100 * 4)) + 1);
    const at = firstDifference(played, expected.subarray(0, played.length));
    assert.equal(at, -1, `the sound differs from xm-render's at byte ${at}`);
  });
});

test('escape: leaving the page ends the run in the same moment', async () => {
  await withBrowser([], async (browser, url) => {
    const { page } = await startPage(browser, url);
    await waitFor(page, () => demoTest.frames >= 2);
    // What the browser sends when the tab closes; the run must be over before it returns,
    // since no frame comes after it.
    const ended = await page.evaluate(() => {
      window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false }));
      return demoTest.ended;
    });
    assert.equal(ended, true);
  });
});

test('escape: the picture follows the page when it changes size', async () => {
  await withBrowser([], async (browser, url) => {
    const { page } = await startPage(browser, url);
    await waitFor(page, () => demoTest.frames >= 2);
    await page.setViewport({ width: 700, height: 700, deviceScaleFactor: 1.5 });
    // 700 CSS pixels across at 1.5 device pixels each, 16:9 below.
    await waitFor(page, () => document.getElementById('canvas').width === 1050);
    const height = await page.$eval('#canvas', (canvas) => canvas.height);
    assert.ok(Math.abs(height - 590.6) <= 1, `${height}`);
    await page.keyboard.press('Escape');
    await waitFor(page, () => demoTest.ended);
  });
});

// The example kit's page (scripts/make-demo examples/pulse), when web_test.sh is given it:
// KIT_PAGE_DIR, KIT_DIR and KIT_END_MS. Its beats last 404.8 ms of song time; its flashes
// start at the drum notes (0, 404, ..., 3640, 4047, ... ms), fading within 101 ms.
const kitFrameCases = [
  { ms: 0, picture: 'dusk.png', shown: 0.0 },     // beat 0 and a drum note: inverted
  { ms: 300, picture: 'dusk.png', shown: 1.0 },   // the flash is over
  { ms: 700, picture: 'tide.png', shown: 1.0 },   // beat 1
  { ms: 3900, picture: 'ember.png', shown: 1.0 }, // beat 9
  { ms: 4047, picture: 'ember.png', shown: 0.0 }, // a drum note
  { ms: 12100, picture: 'glow.png', shown: 1.0 }, // the last range, to the end
];

test('kit: a kit\'s page has its title, follows its time line and ends by itself with its sound',
     { skip: !env.KIT_PAGE_DIR && 'no kit page given' }, async () => {
  const endMs = Number(env.KIT_END_MS);
  await withBrowser([], async (browser, url) => {
    const { page } = await startPage(browser, url, '&record-sound');
    assert.equal(await page.title(), 'Pulse');
    await waitFor(page, () => demoTest.ended);
    const end = await state(page);
    assert.equal(end.error, '');
    assert.ok(end.songTimeMs >= endMs, `song time at the end ${end.songTimeMs}, the kit's ${endMs}`);
    assert.ok(end.previousSongTimeMs < endMs, `the frame before ${end.previousSongTimeMs}`);
    const played = Buffer.from(await page.evaluate(() => demoTest.soundPlayed()), 'base64');
    const expected = xmRenderBytes(Math.ceil(played.length / (44100 * 4)) + 1,
                                   join(env.KIT_DIR, 'song.xm'));
    const at = firstDifference(played, expected.subarray(0, played.length));
    assert.equal(at, -1, `the sound differs from xm-render's at byte ${at}`);
  }, env.KIT_PAGE_DIR);
  await withBrowser([], async (browser, url) => {
    const times = kitFrameCases.map((c) => c.ms).join(',');
    const { page } = await startPage(browser, url, `&song-times=${times}`);
    const frames = await keptFrames(page, kitFrameCases.length);
    kitFrameCases.forEach((c, i) => {
      checkFrame(frames[i], { image: join(env.KIT_DIR, c.picture), shown: c.shown }, `kit-${c.ms}ms`);
    });
  }, env.KIT_PAGE_DIR);
});
