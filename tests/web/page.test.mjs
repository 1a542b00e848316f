// The web page in headless Chromium, driven through the DevTools protocol (puppeteer-core on
// the system's Chromium), served by our static server on 127.0.0.1. Run by web_test.sh, which
// sets WEB_PAGE_DIR (the built page), WEB_NPM_DIR (puppeteer-core), WEB_WORK_DIR, XM_RENDER,
// WEB_FRAME_CHECK and DEMO_MODULE. Every wait is for something the page shows, bounded only
// by a hang guard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { setTimeout as delay } from 'node:timers/promises';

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
  let browser = null;
  try {
    // Starting the browser and loading a page are bounded by the hang guard too: a busy
    // machine took longer than puppeteer's 30 s for either.
    browser = await puppeteer.launch({
      executablePath: env.CHROMIUM || '/usr/bin/chromium',
      headless: true,
      userDataDir: profile,
      args,
      timeout: hangGuardMs,
      protocolTimeout: hangGuardMs,
    });
    const newPage = browser.newPage.bind(browser);
    browser.newPage = async () => {
      const page = await newPage();
      page.setDefaultTimeout(hangGuardMs);
      return page;
    };
    return await body(browser, server.url);
  } finally {
    // A browser that did not start leaves the server to close all the same, or the test
    // process would wait for it until the suite's time-out.
    if (browser) await browser.close();
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

// Opens the page with ?test and the query, at the viewport, and waits until it can start.
async function openPage(browser, url, query = '', viewport = {}, before = null) {
  const page = await browser.newPage();
  const logs = [];
  page.on('console', (message) => logs.push(message.text()));
  page.on('pageerror', (error) => logs.push('page error: ' + error.message));
  await page.setViewport({ width: 1280, height: 720, deviceScaleFactor: 1, ...viewport });
  if (before) await page.evaluateOnNewDocument(before);
  await page.goto(url + '?test' + query);
  await page.waitForFunction(() => demoTest.phase === 'ready', { timeout: hangGuardMs });
  return { page, logs };
}

// The same, then a click on the start control.
async function startPage(browser, url, query = '', viewport = {}, before = null) {
  const opened = await openPage(browser, url, query, viewport, before);
  await opened.page.click('#start');
  return opened;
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

// For a page that may be hidden, where animation frames stop: asks again and again.
async function until(page, condition, arg) {
  const end = Date.now() + hangGuardMs;
  while (!(await page.evaluate(condition, arg))) {
    if (Date.now() > end) throw new Error('hang guard: ' + condition.toString());
    await delay(50);
  }
}

// The sound the player played in this run, checked against xm-render's from the first byte.
async function checkSound(page, leastSeconds) {
  const played = Buffer.from(await page.evaluate(() => demoTest.soundPlayed()), 'base64');
  assert.ok(played.length >= leastSeconds * 44100 * 4, `${played.length} bytes played`);
  const expected = xmRenderBytes(Math.ceil(played.length / (44100 * 4)) + 1);
  const at = firstDifference(played, expected.subarray(0, played.length));
  assert.equal(at, -1, `the sound differs from xm-render's at byte ${at}`);
  return played;
}

const frameMs = (frames) => (1000 * frames) / 44100;

// A run the machine could not serve: web_test.sh reads the reason and runs the test once more.
function environmentFailed(reason) {
  writeFileSync(join(env.WEB_WORK_DIR, 'environment-failed'), reason + '\n');
  throw new Error('the environment failed the run: ' + reason);
}

// Silence the player filled in (`silentFrames` of it, more than `allowedMs`) is the page's
// fault, unless the page took one of the player's requests later than the queue holds: its
// main thread was held up, or behind with the player's messages, on a busy machine, and the
// player ran dry whatever the page did.
function judgeSilence(t, what, silentFrames, sound, allowedMs) {
  const silenceMs = frameMs(silentFrames);
  const held = `the page took the player's requests up to ${sound.longestWaitMs.toFixed(0)} ms ` +
               `late (${frameMs(sound.longestWaitAtFrames).toFixed(0)} ms into the sound); ` +
               `the queue holds ${sound.queueMs.toFixed(0)} ms`;
  t.diagnostic(`${what}: ${silenceMs.toFixed(1)} ms of silence; ${held}`);
  // The page keeps a main thread busy for a second from silencing the sound.
  assert.ok(sound.queueMs > 1000, held);
  if (silenceMs <= allowedMs) return;
  if (sound.longestWaitMs >= sound.queueMs) {
    environmentFailed(`${what}: ${silenceMs.toFixed(1)} ms of silence after ${held}`);
  }
  assert.fail(`${what}: ${silenceMs.toFixed(1)} ms of silence, though ${held}`);
}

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

// One plain sentence for a viewer: no runtime's text in it.
const oneSentence = (text) => /^[A-Z][^]*\.$/.test(text) && !/\.\s+[A-Z]/.test(text) &&
                               !/Build with|Aborted|ASSERTIONS/.test(text);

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

    // What the player played is the song as xm-render renders it, from the first frame;
    // 58,000 ms of song time take about 62.2 s of sound.
    const played = await checkSound(page, 62);
    // The control said "Starting…" on a painted frame before the start-up ran.
    assert.equal(await page.evaluate(() => demoTest.startingShown), true);
    const sound = await page.evaluate(() => demoTest.sound);
    t.diagnostic(`frames ${end.frames} in ${end.runningMs.toFixed(0)} ms: ` +
                 `${(1000 * (end.frames - 1) / end.runningMs).toFixed(1)} frames/s; ` +
                 `click to first frame ${end.startToFirstFrameMs.toFixed(1)} ms; ` +
                 `${played.length} bytes of sound played, ${frameMs(sound.silentFrames)} ms ` +
                 `of it silence; the context's latency ${JSON.stringify(end.soundLatency)}`);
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

test('no-webgl: a browser without WebGL is told so before it is offered a start', async () => {
  await withBrowser(['--disable-3d-apis'], async (browser, url) => {
    const page = await browser.newPage();
    const logs = [];
    page.on('console', (message) => logs.push(message.text()));
    await page.goto(url + '?test');
    await waitFor(page, () => demoTest.phase !== 'loading');
    assert.equal(await page.evaluate(() => demoTest.phase), 'failed', logs.join('\n'));
    const line = await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
    assert.ok(oneSentence(line), line);
    assert.match(line, /WebGL/, logs.join('\n'));
    const start = await page.$eval('#start', (e) => ({ text: e.textContent, disabled: e.disabled }));
    assert.deepEqual(start, { text: 'Cannot start', disabled: true });
    assert.equal(await page.$eval('#calm', (e) => e.hidden), true);
    assert.equal((await state(page)).frames, 0);
  });
  // Nor is a browser without WebAssembly.
  await withBrowser([], async (browser, url) => {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      delete window.WebAssembly;
    });
    await page.goto(url + '?test');
    await waitFor(page, () => demoTest.phase !== 'loading');
    assert.equal(await page.evaluate(() => demoTest.phase), 'failed');
    const line = await page.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
    assert.equal(line, 'This browser cannot run WebAssembly.');
    assert.deepEqual(await page.$eval('#start', (e) => [e.textContent, e.disabled]),
                     ['Cannot start', true]);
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

test('escape: F and a double click switch full screen on and off; no cursor over the picture',
     async () => {
  await withBrowser([], async (browser, url) => {
    const { page } = await startPage(browser, url, '', { width: 1000, height: 700 });
    await waitFor(page, () => demoTest.frames >= 2);
    assert.equal(await page.$eval('#stage', (e) => getComputedStyle(e).cursor), 'none');
    await page.keyboard.press('f');
    await waitFor(page, () => document.fullscreenElement === document.getElementById('stage'));
    // The drawing buffer fills the page's width or height at 16:9, from the next frame on.
    const frames = await page.evaluate(() => demoTest.frames);
    await waitFor(page, (n) => demoTest.frames >= n + 2, frames);
    const size = await page.evaluate(() => {
      const canvas = document.getElementById('canvas');
      return { width: canvas.width, height: canvas.height, page: [innerWidth, innerHeight] };
    });
    const fit = Math.min(size.page[0], (size.page[1] * 16) / 9);
    assert.ok(Math.abs(size.width - fit) <= 1, JSON.stringify(size));
    assert.ok(Math.abs(size.height - (fit * 9) / 16) <= 1, JSON.stringify(size));
    // F again leaves full screen; a double click enters it and a second one leaves it.
    await page.keyboard.press('f');
    await waitFor(page, () => document.fullscreenElement === null);
    await page.click('#canvas', { count: 2 });
    await waitFor(page, () => document.fullscreenElement !== null);
    await page.click('#canvas', { count: 2 });
    await waitFor(page, () => document.fullscreenElement === null);
    // The end leaves full screen too.
    await page.keyboard.press('f');
    await waitFor(page, () => document.fullscreenElement !== null);
    await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide')));
    await waitFor(page, () => demoTest.ended && document.fullscreenElement === null);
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
    await checkSound(page, 3);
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

// The sound device's counts and what the page shows, in one look.
const look = (page) => page.evaluate(() => ({
  sound: demoTest.sound,
  heardFrames: demoTest.heardFrames,
  frameHeardFrames: demoTest.frameHeardFrames,
  lastFrameAtMs: demoTest.lastFrameAtMs,
  songTimeMs: demoTest.songTimeMs,
  frames: demoTest.frames,
  now: performance.now(),
  visibility: document.visibilityState,
}));

// Hides the page one way or another and shows it again.
const hideWays = {
  async front(browser, page) {
    const other = await browser.newPage();
    await other.bringToFront();
    return async () => {
      await page.bringToFront();
      await other.close();
    };
  },
  async minimise(browser, page) {
    const session = await page.createCDPSession();
    const { windowId } = await session.send('Browser.getWindowForTarget');
    await session.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'minimized' } });
    return async () => {
      await session.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'normal' } });
      await session.detach();
    };
  },
};

const noWebAudio = () => {
  delete window.AudioContext;
  delete window.webkitAudioContext;
};
const noWorklet = () => {
  delete window.AudioWorkletNode;
};
// The two players, for the tests that hold for both.
const bothPlayers = [
  { name: 'worklet', before: null },
  { name: 'main thread', before: noWorklet },
];

test('hidden: the music goes on while the page is hidden, and the picture follows it back',
     async (t) => {
  const cases = [
    { name: 'another page in front', hide: 'front', seconds: 8, player: 'worklet' },
    { name: 'the window minimised', hide: 'minimise', seconds: 5, player: 'worklet' },
    { name: 'main-thread player, another page in front', hide: 'front', seconds: 5,
      player: 'main thread', before: noWorklet },
    { name: 'silent device, another page in front', hide: 'front', seconds: 5, player: '',
      before: noWebAudio },
  ];
  await withBrowser([], async (browser, url) => {
    for (const c of cases) {
      const { page } = await startPage(browser, url, '', {}, c.before);
      await waitFor(page, () => demoTest.songTimeMs >= 1000);
      assert.equal(await page.evaluate(() => demoTest.soundPlayer), c.player, c.name);
      const show = await hideWays[c.hide](browser, page);
      await until(page, () => document.visibilityState === 'hidden');
      const before = await look(page);
      // Hidden for the page's own clock's seconds.
      await until(page, (end) => performance.now() >= end, before.now + c.seconds * 1000);
      const hidden = await look(page);
      await show();
      await until(page, () => document.visibilityState === 'visible');
      await waitFor(page, (n) => demoTest.frames >= n + 3, hidden.frames);
      const after = await look(page);
      const hiddenMs = hidden.now - before.now;
      // Song times are those of the last frames drawn: compared with the position and the
      // clock at those frames, since a busy machine may take seconds from a frame to a look.
      const songMs = after.songTimeMs - before.songTimeMs;
      const heardMs = frameMs(after.frameHeardFrames - before.frameHeardFrames);
      t.diagnostic(`${c.name}: hidden ${hiddenMs.toFixed(0)} ms; frames drawn meanwhile ` +
                   `${hidden.frames - before.frames}; the player's requests meanwhile ` +
                   `${hidden.sound.requests - before.sound.requests}; heard ${heardMs.toFixed(0)} ms, ` +
                   `song time +${songMs} ms; silence ${frameMs(after.sound.silentFrames).toFixed(1)} ms`);
      if (c.player) {
        // The player counts the frames it filled with silence once the run's sound began.
        judgeSilence(t, c.name, after.sound.silentFrames, after.sound, 50);
        // The stream went on while hidden: what is heard moved on with the hidden spell.
        assert.ok(hidden.sound.requests > before.sound.requests, c.name);
      }
      // The picture shows the song time of what is heard (the silent device's clock): the
      // song runs about 0.93 times as fast as the sound.
      const clockMs = c.player ? heardMs : after.lastFrameAtMs - before.lastFrameAtMs;
      assert.ok(songMs >= 0.8 * clockMs, `${c.name}: song time +${songMs} ms after ${clockMs} ms`);
      assert.ok(songMs <= clockMs + 1000, `${c.name}: song time +${songMs} ms after ${clockMs} ms`);
      await page.keyboard.press('Escape');
      await waitFor(page, () => demoTest.ended);
      await page.close();
    }

    // Hidden over the end: the run ends there, not when the page shows again. The song time
    // reaches 58,000 ms after 62.233 s of sound.
    const { page } = await startPage(browser, url);
    await waitFor(page, () => demoTest.songTimeMs >= 54000);
    const show = await hideWays.front(browser, page);
    await until(page, () => document.visibilityState === 'hidden');
    await until(page, () => demoTest.ended);
    const end = await look(page);
    t.diagnostic(`hidden over the end: ended after ${frameMs(end.sound.played).toFixed(0)} ms ` +
                 `of sound, the page ${end.visibility}`);
    assert.equal(end.visibility, 'hidden');
    // The page sees the end when it takes the player's request, as late as it took them.
    const endBy = 62233 + 500 + end.sound.longestWaitMs;
    assert.ok(frameMs(end.sound.played) < endBy,
              `${frameMs(end.sound.played)} ms of sound, not less than ${endBy.toFixed(0)}`);
    judgeSilence(t, 'hidden over the end', end.sound.silentFrames, end.sound, 50);
    await show();
  });
});

// Keeps the page's main thread busy for `ms`; what the page showed before, how long the stall
// took, and what it shows once the sound has gone on a second beyond (any gap has been played,
// and counted, by then).
async function stall(page, ms) {
  const before = await look(page);
  const took = await page.evaluate((length) => {
    const begin = performance.now();
    while (performance.now() - begin < length) {
      // busy
    }
    return performance.now() - begin;
  }, ms);
  await until(page, (frames) => demoTest.sound.played >= frames, before.sound.played +
              Math.ceil(((took + 1000) * 44100) / 1000));
  return { before, took, after: await look(page) };
}

test('stalls: a main thread busy for up to a second leaves no gap in the sound', async (t) => {
  const stallsMs = [300, 600, 1000];
  await withBrowser([], async (browser, url) => {
    const { page } = await startPage(browser, url);
    await waitFor(page, () => demoTest.songTimeMs >= 1000);
    for (const ms of stallsMs) {
      const { before, took, after } = await stall(page, ms);
      t.diagnostic(`stall of ${took.toFixed(0)} ms with ${frameMs(before.sound.queued).toFixed(0)} ms ` +
                   `queued: ${frameMs(after.sound.silentFrames - before.sound.silentFrames).toFixed(1)} ` +
                   `ms of silence`);
      judgeSilence(t, `after a stall of ${took.toFixed(0)} ms`, after.sound.silentFrames, after.sound, 0);
    }
    await page.keyboard.press('Escape');
    await waitFor(page, () => demoTest.ended);
  });
});

test('stalls: a stall longer than the queue is silence, and both players count it', async (t) => {
  const cases = [
    { name: 'worklet', player: 'worklet' },
    // Its blocks are filled on the main thread: a stall silences it whatever it has queued.
    { name: 'main thread', player: 'main thread', before: noWorklet },
  ];
  const stallMs = 2500;
  await withBrowser([], async (browser, url) => {
    for (const c of cases) {
      const { page } = await startPage(browser, url, '', {}, c.before);
      await waitFor(page, () => demoTest.songTimeMs >= 1000);
      assert.equal(await page.evaluate(() => demoTest.soundPlayer), c.player, c.name);
      const { before, took, after } = await stall(page, stallMs);
      const silenceMs = frameMs(after.sound.silentFrames - before.sound.silentFrames);
      t.diagnostic(`${c.name}: a stall of ${took.toFixed(0)} ms with ` +
                   `${frameMs(before.sound.queued).toFixed(0)} ms queued: ${silenceMs.toFixed(1)} ` +
                   `ms of silence counted`);
      // At least what the stall outlasts the queue by was silence.
      assert.ok(silenceMs >= took - after.sound.queueMs - 200, `${c.name}: ${silenceMs} ms counted`);
      await page.keyboard.press('Escape');
      await waitFor(page, () => demoTest.ended);
      await page.close();
    }
  });
});

// Which keys start the demo on the start screen, and whose default the page takes.
const startKeys = [
  { keys: ['Enter'], starts: true },
  { keys: ['Space'], starts: true },
  { keys: ['KeyA'], starts: true },
  { keys: ['Shift', 'KeyA'], starts: true },
  { keys: ['Control', 'KeyF'], starts: false },
  { keys: ['Control', 'KeyL'], starts: false },
  { keys: ['Control', 'KeyR'], starts: false },
  { keys: ['Control', 'Equal'], starts: false },
  { keys: ['Meta', 'KeyC'], starts: false },
  { keys: ['Alt', 'ArrowLeft'], starts: false },
  { keys: ['F5'], starts: false },
  { keys: ['F11'], starts: false },
  { keys: ['Tab'], starts: false },
  { keys: ['Escape'], starts: false },
  { keys: ['Shift'], starts: false },
];

// Presses the keys together and says whether the last one's keydown had its default taken.
async function pressKeys(page, keys) {
  await page.evaluate(() => {
    window.lastKeyPrevented = null;
    if (window.keyWatch) return;
    window.keyWatch = true;
    window.addEventListener('keydown', (event) => {
      window.lastKeyPrevented = event.defaultPrevented;
    });
  });
  for (const key of keys) await page.keyboard.down(key);
  for (const key of [...keys].reverse()) await page.keyboard.up(key);
  return page.evaluate(() => window.lastKeyPrevented);
}

test('keys: the start screen starts on a click, Enter, Space or a letter, and warns of the flashes',
     async () => {
  await withBrowser([], async (browser, url) => {
    let { page } = await openPage(browser, url);
    // The start screen: the photosensitivity notice, the flash-free start beside the other,
    // and the picture the run opens with behind the title.
    const screen = await page.evaluate(() => ({
      notice: document.getElementById('notice').textContent,
      calm: document.getElementById('calm').textContent,
      calmShown: !document.getElementById('calm').hidden,
      poster: document.getElementById('poster').naturalWidth,
      status: document.getElementById('status').textContent,
      credits: document.getElementById('credits').textContent,
    }));
    // The credits from the program's own text: the title and the module's song name.
    assert.equal(screen.credits, '“Afterimage”, music “six steps up”, 23 pictures.');
    // Made from the show: its 155 flashes in 62 s of sound, three a second at most.
    assert.equal(screen.notice, 'Photosensitivity warning: the picture flashes over the whole ' +
                 'screen 155 times in 62 seconds, at most 3 times in any one second. “Without ' +
                 'flashes” shows the same pictures in the same order, still.');
    assert.match(screen.status, /: 62 seconds of sound and pictures\./);
    assert.equal(screen.calm, 'Start without flashes');
    assert.equal(screen.calmShown, true);
    assert.match(screen.status, /Click/);
    // The program fetched beside the page counted its bytes to the end.
    assert.equal(await page.evaluate(() => demoTest.loadedPercent), 100);
    await waitFor(page, () => document.getElementById('poster').naturalWidth > 0);
    assert.equal(await page.$eval('#poster', (e) => e.naturalWidth), 320);
    for (const c of startKeys) {
      const name = c.keys.join('+');
      const prevented = await pressKeys(page, c.keys);
      const phase = await page.evaluate(() => demoTest.phase);
      if (!c.starts) {
        assert.equal(prevented, false, `${name} keeps its default`);
        assert.equal(phase, 'ready', `${name} does not start`);
        continue;
      }
      assert.equal(prevented, true, `${name} starts and is taken`);
      assert.notEqual(phase, 'ready', `${name} starts`);
      await waitFor(page, () => demoTest.frames >= 1);
      // While the demo runs, the browser's keys keep their defaults too.
      for (const keys of [['Control', 'KeyR'], ['F5'], ['Tab'], ['Control', 'KeyF'], ['KeyA']]) {
        assert.equal(await pressKeys(page, keys), false, `${keys.join('+')} while running`);
      }
      assert.equal(await page.evaluate(() => demoTest.phase), 'running');
      await page.keyboard.press('Escape');
      await waitFor(page, () => demoTest.ended);
      await page.close();
      ({ page } = await openPage(browser, url));
    }
    // And the click.
    await page.click('#start');
    await waitFor(page, () => demoTest.frames >= 1);
    await page.keyboard.press('Escape');
    await waitFor(page, () => demoTest.ended);
  });
});

test('file: the single-file page plays from a file address; index.html says why it cannot',
     async () => {
  const single = join(env.WEB_PAGE_DIR, 'index-single.html');
  const size = statSync(single).size;
  assert.ok(size < 1.5 * 1024 * 1024, `index-single.html is ${size} bytes`);
  await withBrowser([], async (browser) => {
    const singleUrl = pathToFileURL(single).href;
    const { page } = await startPage(browser, singleUrl, '&record-sound');
    await waitFor(page, () => demoTest.songTimeMs >= 2000);
    await page.keyboard.press('Escape');
    await waitFor(page, () => demoTest.ended);
    assert.equal(await page.evaluate(() => demoTest.soundProblem), '');
    await checkSound(page, 2);

    const plain = await browser.newPage();
    await plain.goto(pathToFileURL(join(env.WEB_PAGE_DIR, 'index.html')).href);
    await plain.waitForFunction(() => !document.getElementById('error').hidden,
                                { timeout: hangGuardMs });
    const text = await plain.$eval('#error', (e) => e.textContent);
    assert.ok(oneSentence(text), text);
    assert.match(text, /Opened from a file.*index-single\.html/);
    assert.equal(await plain.$eval('#start', (e) => e.textContent), 'Cannot start');
  });
});

test('load-errors: a page whose files do not load says so in one sentence', async () => {
  const cases = [
    { name: 'a missing wasm', open: '', answer: { 'index.wasm': 404 },
      says: /index\.wasm answered 404/ },
    { name: 'a damaged wasm', open: '', answer: { 'index.wasm': 'not a program' },
      says: /index\.wasm is damaged\.$/ },
    // Hosted as /demo without the slash, the page looks for index.js beside /demo.
    { name: 'a folder without its slash', open: 'demo', answer: { demo: 'index.html', 'index.js': 404 },
      says: /index\.js; open the page with a slash at the end of its address, .*\/demo\/\./ },
  ];
  await withBrowser([], async (browser, url) => {
    for (const c of cases) {
      const page = await browser.newPage();
      await page.setRequestInterception(true);
      page.on('request', (request) => {
        const path = new URL(request.url()).pathname.slice(1);
        const answer = c.answer[path];
        if (answer === undefined) {
          request.continue();
        } else if (typeof answer === 'number') {
          request.respond({ status: answer, contentType: 'text/plain', body: 'not found\n' });
        } else if (answer === 'index.html') {
          request.respond({ status: 200, contentType: 'text/html',
                            body: readFileSync(join(env.WEB_PAGE_DIR, 'index.html')) });
        } else {
          request.respond({ status: 200, contentType: 'application/wasm', body: answer });
        }
      });
      await page.goto(url + c.open);
      await page.waitForFunction(() => !document.getElementById('error').hidden,
                                 { timeout: hangGuardMs });
      const text = await page.$eval('#error', (e) => e.textContent);
      assert.ok(oneSentence(text), `${c.name}: ${text}`);
      assert.match(text, c.says, c.name);
      // The engine's own words go to the console, not into the sentence.
      assert.doesNotMatch(text, /magic|CompileError|expected|\(/, c.name);
      assert.equal(await page.$eval('#start', (e) => e.textContent), 'Cannot start', c.name);
      await page.close();
    }
  });
});

test('calm: the flash-free start shows the plain images at every beat start', async () => {
  const beats = frameCases.filter((c) => c.ms < 51667);
  const times = beats.map((c) => c.ms).join(',');
  const cases = [
    { name: 'the flash-free control', reduce: false, start: (page) => page.click('#calm') },
    // Where the system asks for reduced motion, the flash-free start is the default.
    { name: 'Enter under reduced motion', reduce: true,
      start: (page) => page.keyboard.press('Enter') },
  ];
  await withBrowser([], async (browser, url) => {
    for (const c of cases) {
      const page = await browser.newPage();
      await page.setViewport({ width: 1280, height: 720, deviceScaleFactor: 1 });
      if (c.reduce) {
        await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
      }
      await page.goto(url + `?test&song-times=${times}`);
      await page.waitForFunction(() => demoTest.phase === 'ready', { timeout: hangGuardMs });
      if (c.reduce) {
        const first = await page.evaluate(() => {
          const calm = document.getElementById('calm');
          return { text: calm.textContent, order: getComputedStyle(calm).order };
        });
        assert.deepEqual(first, { text: 'Click to start', order: '-1' }, c.name);
      }
      await c.start(page);
      const frames = await keptFrames(page, beats.length);
      assert.equal(await page.evaluate(() => demoTest.calm), true, c.name);
      beats.forEach((b, i) => checkFrame(frames[i], { ...b, shown: 1.0 }, `calm-${b.ms}ms`));
      await page.close();
    }
  });
});

// Keeps a weak reference to every WebGL context the page makes.
const watchContexts = () => {
  window.demoContexts = [];
  const get = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (...args) {
    const context = get.apply(this, args);
    if (context && !window.demoContexts.some((ref) => ref.deref() === context)) {
      window.demoContexts.push(new WeakRef(context));
    }
    return context;
  };
};

test('again: Watch again plays the same sound and frames, and leaks nothing', async (t) => {
  await withBrowser([], async (browser, url) => {
    // The sound of two runs and eighteen more, each stopped with Escape.
    const { page, logs } = await startPage(browser, url, '&record-sound', {}, watchContexts);
    const session = await page.createCDPSession();
    // The bytes of the page's own JavaScript objects after a collection: a heap snapshot's
    // nodes less the code the engine compiles (it grows by some 90 KB over the first ten
    // runs as the functions get optimised, and then stays) and the browser's native objects.
    const jsHeap = async () => {
      await session.send('HeapProfiler.collectGarbage');
      const used = (await session.send('Runtime.getHeapUsage')).usedSize;
      const chunks = [];
      const onChunk = (event) => chunks.push(event.chunk);
      session.on('HeapProfiler.addHeapSnapshotChunk', onChunk);
      await session.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
      session.off('HeapProfiler.addHeapSnapshotChunk', onChunk);
      const { snapshot, nodes } = JSON.parse(chunks.join(''));
      const fields = snapshot.meta.node_fields;
      const type = fields.indexOf('type');
      const size = fields.indexOf('self_size');
      const types = snapshot.meta.node_types[type];
      let objects = 0;
      for (let i = 0; i < nodes.length; i += fields.length) {
        if (!['code', 'native', 'synthetic'].includes(types[nodes[i + type]])) objects += nodes[i + size];
      }
      return { objects, used };
    };
    const runs = 20;
    const heaps = [];
    const sounds = [];
    const jsHeaps = {};
    for (let run = 1; run <= runs; run++) {
      await waitFor(page, (n) => demoTest.runs === n && demoTest.frames >= 3 &&
                                 (n > 2 || demoTest.songTimeMs >= 1500), run);
      await page.keyboard.press('Escape');
      await waitFor(page, () => demoTest.ended);
      assert.equal(await page.$eval('#start', (e) => e.textContent), 'Watch again');
      if (run <= 2) {
        sounds.push(await checkSound(page, 1.5));
        heaps.push(await page.evaluate(() => demoTest.heapInUse));
      }
      if (run === 2 || run === runs) jsHeaps[run] = await jsHeap();
      if (run < runs) await page.click('#start');
    }
    // Every run drew into the one context; none is left to the collector.
    const contexts = await page.evaluate(() => ({
      made: demoContexts.length,
      live: demoContexts.filter((ref) => ref.deref() && !ref.deref().isContextLost()).length,
    }));
    t.diagnostic(`after ${runs} runs: ${contexts.made} WebGL contexts made, ${contexts.live} ` +
                 `alive; the page's JS objects after run 2 ${jsHeaps[2].objects} bytes, after ` +
                 `run ${runs} ${jsHeaps[runs].objects}; the JS heap in use (compiled code ` +
                 `included) ${jsHeaps[2].used} and ${jsHeaps[runs].used}`);
    assert.ok(contexts.live <= 1, JSON.stringify(contexts));
    assert.ok(jsHeaps[runs].objects <= jsHeaps[2].objects * 1.05, JSON.stringify(jsHeaps));
    assert.equal(logs.filter((line) => /Too many active WebGL contexts/.test(line)).length, 0);
    const n = Math.min(sounds[0].length, sounds[1].length);
    assert.equal(firstDifference(sounds[0].subarray(0, n), sounds[1].subarray(0, n)), -1);
    assert.equal(heaps[1], heaps[0], 'the wasm heap in use after two runs and after one');
    t.diagnostic(`wasm heap in use after each run: ${heaps.join(', ')} bytes`);

    // With the loop option the end starts the next run by itself, until it is unticked.
    const looping = (await openPage(browser, url, '&song-times=0,100')).page;
    await looping.click('#loop');
    await looping.click('#start');
    await waitFor(looping, () => demoTest.runs >= 3);
    // (The box is on the start screen, behind the running picture.)
    await looping.evaluate(() => {
      document.getElementById('loop').checked = false;
    });
    await waitFor(looping, () => demoTest.ended);
    await looping.close();

    // The frames of two runs at the same song times, each run ending by itself.
    const cases = frameCases.slice(0, 5);
    const framePage = (await startPage(browser, url,
                                       `&song-times=${cases.map((c) => c.ms).join(',')}`)).page;
    await keptFrames(framePage, cases.length);
    await framePage.click('#start');
    const frames = await keptFrames(framePage, 2 * cases.length);
    cases.forEach((c, i) => {
      assert.equal(frames[i + cases.length].rgba, frames[i].rgba, `${c.ms} ms in both runs`);
      checkFrame(frames[i + cases.length], c, `again-${c.ms}ms`);
    });
  });
});

test('latency: the position is what the player played less the delay the context reports',
     async (t) => {
  const cases = [
    { name: 'as the context reports it', output: null },
    // A Bluetooth headset's delay.
    { name: 'a quarter of a second', output: 0.25 },
  ];
  await withBrowser([], async (browser, url) => {
    for (const c of cases) {
      const before = c.output === null ? null : new Function(
        `Object.defineProperty(AudioContext.prototype, 'outputLatency', { get: () => ${c.output} });`);
      const { page } = await startPage(browser, url, '', {}, before);
      await waitFor(page, () => demoTest.songTimeMs >= 1000);
      const seen = await page.evaluate(() => ({ latency: demoTest.soundLatency, sound: demoTest.sound }));
      const { latency, sound } = seen;
      if (c.output !== null) assert.equal(latency.output, c.output, c.name);
      assert.equal(latency.offsetFrames, Math.round((latency.base + latency.output) * 44100), c.name);
      assert.ok(latency.offsetFrames > 0, c.name);
      assert.equal(sound.heard, sound.playedAtPoll - latency.offsetFrames, c.name);
      t.diagnostic(`${c.name}: base ${latency.base} s + output ${latency.output} s: the picture ` +
                   `follows ${latency.offsetMs.toFixed(1)} ms behind the player`);
      await page.keyboard.press('Escape');
      await waitFor(page, () => demoTest.ended);
      await page.close();
    }
  });
});

test('phone: on a phone-sized touch screen a tap starts the demo and the stop control stops it',
     async () => {
  await withBrowser([], async (browser, url) => {
    const viewport = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
    const { page } = await openPage(browser, url, '', viewport);
    assert.match(await page.$eval('#status', (e) => e.textContent), /^Tap/);
    assert.equal(await page.$eval('#start', (e) => e.textContent), 'Tap to start');
    await page.tap('#start');
    await waitFor(page, () => demoTest.frames >= 2);
    // The picture fills the width at 16:9, in device pixels.
    assert.deepEqual(await page.$eval('#canvas', (e) => [e.width, e.height]), [780, 439]);
    // A tap on the picture shows the controls (another hides them again).
    while (!(await page.evaluate(() => demoTest.ended))) {
      if (await page.$eval('#bar', (e) => e.hidden)) {
        await page.tap('#canvas');
      } else {
        await page.tap('#stop');
      }
    }
    assert.ok((await page.evaluate(() => demoTest.songTimeMs)) < 58000);
  });
});

// The kit's page that scripts/make-demo made (tests/kit/make_demo_test.sh), when web_test.sh is
// given it: KIT_PAGE_DIR, KIT_DIR, KIT_END_MS and KIT_TITLE. Its beats of 500 ms on the clock
// start at song times 0, 472, 944, ..., 9453 (beat 20), ...; each flashes; the fade runs from
// song time 9453 to the end at 11351. web_frame_check takes the picture, flash level and fade
// level from the kit's time line, and leaves out where its layers draw; each case names what
// it shows (pictures: 0 dusk, 1 tide, 2 tower, the portrait one, 3 glow).
const kitFrameCases = [
  { ms: 0, image: 0, lit: 1 },         // beat 0: inverted
  { ms: 300, image: 0, lit: 1 },       // the flash is over
  { ms: 472, image: 1, lit: 1 },       // beat 1: inverted
  { ms: 4000, image: 2, lit: 1 },      // beat 8, plain: black bars left and right
  { ms: 9453, image: 3, lit: 1 },      // beat 20 inverted, as the fade starts
  { ms: 10401, image: 3, lit: 0.5 },   // beat 22 inverted, half way through the fade
  { ms: 11100, image: 2, lit: 0.132 }, // beat 23, plain, nearly black
  { ms: 11351, image: 3, lit: 0 },     // the end: black
];

// The root mean square of 16-bit stereo samples over [from, to) bytes.
function rms(bytes, from, to) {
  let sum = 0;
  let n = 0;
  for (let i = from; i + 1 < to; i += 2, n++) sum += bytes.readInt16LE(i) ** 2;
  return n > 0 ? Math.sqrt(sum / n) : 0;
}

// The kit's sound fades to silence before its end: the same as xm-render's up to the fade
// (its chunk may start up to 20 ms before the fade's clock time), then, in 50 ms windows, no
// louder than the light the fade leaves at the window's start, and nearly silent at the end.
// The fade and the end in clock time, from kit.txt's 'fade N ms' and 'end N s'.
function checkKitSound(played, expected) {
  const text = readFileSync(join(env.KIT_DIR, 'kit.txt'), 'utf8');
  const fadeMs = Number(text.match(/^fade (\d+) ms$/m)[1]);
  const endMs = Number(text.match(/^end (\d+) s$/m)[1]) * 1000;
  const byteOf = (ms) => Math.floor(ms * 44.1) * 4;
  const fadeStart = byteOf(endMs - fadeMs - 884 / 44.1);
  const at = firstDifference(played, expected.subarray(0, played.length));
  assert.ok(at === -1 || at >= fadeStart, `the sound differs from xm-render's at byte ${at}, ` +
            `before the fade at ${fadeStart}`);
  const windowBytes = byteOf(50);
  let last = 0;
  for (let from = byteOf(endMs - fadeMs); from + windowBytes <= played.length; from += windowBytes) {
    const left = Math.max(0, (endMs - from / (44.1 * 4)) / fadeMs);
    const heard = rms(played, from, from + windowBytes);
    const full = rms(expected, from, from + windowBytes);
    assert.ok(heard <= full * (left + 0.05) + 1, `at byte ${from} the sound is at ${heard} ` +
              `of xm-render's ${full}, with ${left} of the fade left`);
    last = full > 0 ? heard / full : 0;
  }
  assert.ok(last < 0.1, `the sound's last window is at ${last} of xm-render's`);
}

function checkKitFrame(frame, c, name) {
  const file = join(env.WEB_WORK_DIR, `${name}.rgba`);
  writeFileSync(file, Buffer.from(frame.rgba, 'base64'));
  const run = spawnSync(env.WEB_FRAME_CHECK,
                        [file, String(frame.width), String(frame.height), '--kit', env.KIT_DIR,
                         String(c.ms)], { encoding: 'utf8' });
  assert.equal(run.status, 0, `${name}: ${run.stderr}`);
  const [, image, lit] = run.stdout.match(/of image (\d+) at level \S+, lit (\S+)/);
  assert.equal(Number(image), c.image, `${name}: ${run.stdout}`);
  assert.ok(Math.abs(Number(lit) - c.lit) < 0.005, `${name}: ${run.stdout}`);
}

test('kit: a kit\'s page has its title, follows its time line and ends by itself with its sound',
     { skip: !env.KIT_PAGE_DIR && 'no kit page given' }, async () => {
  const endMs = Number(env.KIT_END_MS);
  await withBrowser([], async (browser, url) => {
    // The start screen tells the kit's own length and flashes.
    const { page } = await openPage(browser, url, '&record-sound');
    const facts = await page.evaluate(() => demoTest.facts);
    const flashes = Number(env.KIT_FLASHES);
    assert.equal(facts.flashes, flashes, 'the flashes demo-kit counts');
    // The song time runs behind the sound's clock.
    assert.ok(facts.lengthMs >= endMs, `${facts.lengthMs} ms of sound for ${endMs} ms of song time`);
    const notice = await page.$eval('#notice', (e) => (e.hidden ? null : e.textContent));
    if (flashes === 0) {
      assert.equal(notice, null);
    } else {
      assert.match(notice, new RegExp(` ${flashes} times in ${Math.round(facts.lengthMs / 1000)} seconds`));
    }
    assert.equal(await page.title(), env.KIT_TITLE);
    await page.click('#start');
    // While it plays, the tab says so.
    await waitFor(page, () => demoTest.frames >= 1);
    assert.equal(await page.title(), `▶ ${env.KIT_TITLE}`);
    await waitFor(page, () => demoTest.ended);
    const end = await state(page);
    assert.equal(end.error, '');
    assert.ok(end.songTimeMs >= endMs, `song time at the end ${end.songTimeMs}, the kit's ${endMs}`);
    assert.ok(end.previousSongTimeMs < endMs, `the frame before ${end.previousSongTimeMs}`);
    const played = Buffer.from(await page.evaluate(() => demoTest.soundPlayed()), 'base64');
    const expected = xmRenderBytes(Math.ceil(played.length / (44100 * 4)) + 1,
                                   join(env.KIT_DIR, 'song.xm'));
    checkKitSound(played, expected);
  }, env.KIT_PAGE_DIR);
  await withBrowser([], async (browser, url) => {
    const times = kitFrameCases.map((c) => c.ms).join(',');
    const { page } = await startPage(browser, url, `&song-times=${times}`);
    const frames = await keptFrames(page, kitFrameCases.length);
    kitFrameCases.forEach((c, i) => checkKitFrame(frames[i], c, `kit-${c.ms}ms`));
  }, env.KIT_PAGE_DIR);
});

// The kit's page text: what the start screen says of the kit, made from the kit. The kit
// (tests/kit/make_demo_test.sh) lasts 12 s on the clock and flashes on each of its 24 beats
// (0 to 23, every 500 ms), at most 2 or 3 in any second depending on whether a second's edges
// count.
test('kit: the start screen gives the kit\'s length and its flashes',
     { skip: !env.KIT_PAGE_DIR && 'no kit page given' }, async () => {
  await withBrowser([], async (browser, url) => {
    const { page } = await openPage(browser, url);
    const text = await page.evaluate(() => document.body.innerText);
    assert.doesNotMatch(text, /minute/, 'a kit of 12 s is not "about a minute"');
    assert.match(text, /\b12\s*(s\b|seconds)|0:12\b/, `the length, 12 s, in: ${text}`);
    assert.match(text, /\b24\b[^.]*flash|flash[^.]*\b24\b/, `24 flashes, in: ${text}`);
    assert.match(text, /\b[23]\b[^.]*second|second[^.]*\b[23]\b/,
                 `the most flashes in a second, in: ${text}`);
  }, env.KIT_PAGE_DIR);
});

// The kit's layers as the browser paints them over the pictures: screenshots of the page
// paused at song times in the title's span (with the scopes and the progress line) and early
// in the cross-fade into beat 16, listed for web_test.sh, which compares them with the
// capture's frames at those song times (tests/e2e/layer_check.cpp). A paused page draws the
// song time of its last frame before the pause, and the scopes of the chunk its sound had
// reached by then, which each line names by the frames of sound played.
const kitLayerTimes = [1500, 4200, 7580];

test('kit: the page shows the kit\'s texts, scopes, progress line and cross-fade',
     { skip: !env.KIT_PAGE_DIR && 'no kit page given' }, async (t) => {
  await withBrowser([], async (browser, url) => {
    const { page } = await openPage(browser, url);
    // A start without the pointer, which would call up the controls over the picture.
    await page.keyboard.press('Enter');
    const lines = [];
    for (const ms of kitLayerTimes) {
      await waitFor(page, (at) => demoTest.songTimeMs >= at, ms);
      await page.keyboard.press('Space');
      await waitFor(page, () => demoTest.paused);
      const frames = await page.evaluate(() => demoTest.frames);
      await waitFor(page, (n) => demoTest.frames >= n + 2, frames);
      const shown = await page.evaluate(() => ({ ms: demoTest.songTimeMs,
                                                 heard: demoTest.heardFrames }));
      assert.equal(await page.$eval('#bar', (e) => e.hidden), true, 'no controls over the picture');
      const file = join(env.WEB_WORK_DIR, `layers-${shown.ms}ms.png`);
      await page.screenshot({ path: file });
      lines.push(`${file} ${shown.ms} ${shown.ms} ${Math.floor(shown.heard)}`);
      t.diagnostic(`paused for ${ms} ms at song time ${shown.ms} ms, ` +
                   `${Math.floor(shown.heard)} frames of sound played`);
      await page.keyboard.press('Space');
      await waitFor(page, () => !demoTest.paused);
    }
    await page.keyboard.press('Escape');
    await waitFor(page, () => demoTest.ended);
    writeFileSync(join(env.WEB_WORK_DIR, 'layer-shots.txt'), lines.join('\n') + '\n');
  }, env.KIT_PAGE_DIR);
});

// The page as the browser paints it: width x height RGBA, top row first (ffmpeg decodes the
// screenshot).
async function screenPixels(page, name) {
  const file = join(env.WEB_WORK_DIR, `${name}.png`);
  await page.screenshot({ path: file });
  const { width, height } = page.viewport();
  const rgba = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt',
                                       'rgba', '-'], { maxBuffer: 64 << 20 });
  assert.equal(rgba.length, width * height * 4, name);
  return { width, height, rgba };
}

// The columns where anything but black is painted, in the given rows.
function paintedColumns(shot, rows) {
  let first = -1;
  let last = -1;
  for (let x = 0; x < shot.width; x++) {
    let painted = false;
    for (const y of rows) {
      const i = (y * shot.width + x) * 4;
      if (shot.rgba[i] + shot.rgba[i + 1] + shot.rgba[i + 2] > 0) painted = true;
    }
    if (painted && first < 0) first = x;
    if (painted) last = x;
  }
  return { first, last };
}

// Whether every element named is laid out wholly inside the viewport.
const inViewport = (page, ids) => page.evaluate((names) => names.filter((id) => {
  const r = document.getElementById(id).getBoundingClientRect();
  return !(r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth &&
           r.bottom <= innerHeight);
}), ids);

// The program's answer for the show's facts, as a kit's program would give it: a stand-in
// wraps the export the page asks.
const showFacts = (facts) => new Function(`
  const facts = ${JSON.stringify(facts)};
  let module = {};
  Object.defineProperty(window, 'Module', {
    configurable: true,
    get: () => module,
    set: (value) => { module = value; },
  });
  let real = null;
  Object.defineProperty(module, '_web_show_facts', {
    configurable: true,
    get: () => (out) => {
      real(out);
      HEAP32[(out >> 2) + 1] = facts.flashes;
      HEAP32[(out >> 2) + 2] = facts.most;
    },
    set: (value) => { real = value; },
  });`);

test('texts: the start screen tells the show\'s length and flashes, and warns only of flashes',
     async () => {
  const cases = [
    { name: 'no flashes', facts: { flashes: 0, most: 0 }, notice: null, calm: false },
    { name: 'one flash', facts: { flashes: 1, most: 1 }, calm: true,
      notice: 'the picture flashes over the whole screen 1 time in 62 seconds, at most 1 time ' +
              'in any one second.' },
    { name: 'many', facts: { flashes: 28, most: 5 }, calm: true,
      notice: 'the picture flashes over the whole screen 28 times in 62 seconds, at most 5 ' +
              'times in any one second.' },
  ];
  await withBrowser([], async (browser, url) => {
    for (const c of cases) {
      const { page } = await openPage(browser, url, '', {}, showFacts(c.facts));
      const screen = await page.evaluate(() => ({
        notice: document.getElementById('notice').hidden ? null
          : document.getElementById('notice').textContent,
        calm: !document.getElementById('calm').hidden,
        status: document.getElementById('status').textContent,
      }));
      assert.equal(screen.calm, c.calm, c.name);
      if (c.notice === null) {
        assert.equal(screen.notice, null, c.name);
      } else {
        assert.ok(screen.notice.includes(c.notice), `${c.name}: ${screen.notice}`);
      }
      assert.match(screen.status, /62 seconds of sound and pictures/, c.name);
      await page.close();
    }
  });
});

test('window: the poster shows in its aspect, and the controls are in reach at any size',
     async () => {
  await withBrowser([], async (browser, url) => {
    // The poster, dimmed behind the words, letterboxed at its own aspect: black beside it.
    const { page } = await openPage(browser, url);
    await waitFor(page, () => document.getElementById('poster').complete);
    const natural = await page.$eval('#poster', (e) => [e.naturalWidth, e.naturalHeight]);
    const shot = await screenPixels(page, 'poster');
    // Rows above and below the words.
    const columns = paintedColumns(shot, [20, 60, 700]);
    const width = Math.round((720 * natural[0]) / natural[1]);
    const painted = columns.last - columns.first + 1;
    assert.ok(Math.abs(painted - width) <= 2, `painted ${JSON.stringify(columns)}, ${width} wide`);
    assert.ok(Math.abs(columns.first - (1280 - width) / 2) <= 2, JSON.stringify(columns));
    await page.close();

    const sizes = [
      { name: '320 x 180', viewport: { width: 320, height: 180 } },
      { name: 'a portrait phone', viewport: { width: 390, height: 844, deviceScaleFactor: 2,
                                              isMobile: true, hasTouch: true } },
    ];
    for (const c of sizes) {
      const { page } = await openPage(browser, url, '', c.viewport);
      assert.deepEqual(await inViewport(page, ['start', 'calm']), [], `${c.name}: start screen`);
      await page.click('#start');
      await waitFor(page, () => demoTest.frames >= 2);
      // The run's controls, shown by a move of the mouse or a tap.
      if (c.viewport.hasTouch) {
        await page.tap('#canvas');
      } else {
        await page.mouse.move(10, 10);
        await page.mouse.move(100, 50);
      }
      await waitFor(page, () => !document.getElementById('bar').hidden);
      assert.deepEqual(await inViewport(page, ['pause', 'progress', 'mute', 'full', 'stop']), [],
                       `${c.name}: the run's controls`);
      if (!c.viewport.hasTouch) {
        // A mouse at rest over the picture: the controls go by themselves, and come back with
        // the next move.
        await page.mouse.move(3, 3);
        await waitFor(page, () => document.getElementById('bar').hidden);
        await page.mouse.move(6, 6);
        await waitFor(page, () => !document.getElementById('bar').hidden);
      }
      await page.click('#stop');
      await waitFor(page, () => demoTest.ended);
      assert.deepEqual(await inViewport(page, ['start', 'calm']), [], `${c.name}: the end`);
      await page.close();
    }

    // A new pixel ratio alone (a window moved to another screen) gives a new drawing buffer.
    const ratio = await openPage(browser, url, '', { width: 640, height: 360 });
    await ratio.page.click('#start');
    await waitFor(ratio.page, () => demoTest.frames >= 2);
    assert.equal(await ratio.page.$eval('#canvas', (e) => e.width), 640);
    await ratio.page.setViewport({ width: 640, height: 360, deviceScaleFactor: 2 });
    await waitFor(ratio.page, () => document.getElementById('canvas').width === 1280);
    assert.equal(await ratio.page.$eval('#canvas', (e) => e.height), 720);
  });
});

test('pause: space and the control hold the sound and the picture, which go on from there',
     async (t) => {
  const cases = [
    { name: 'worklet', player: 'worklet', pause: (page) => page.keyboard.press('Space') },
    { name: 'main thread', player: 'main thread', before: noWorklet,
      pause: async (page) => {
        await page.mouse.move(10, 10);
        await page.mouse.move(50, 40);
        await waitFor(page, () => !document.getElementById('bar').hidden);
        await page.click('#pause');
      } },
    { name: 'silent device', player: '', before: noWebAudio,
      pause: (page) => page.keyboard.press('Space') },
    // A hidden page keeps its pause.
    { name: 'worklet, hidden while paused', player: 'worklet', hide: true,
      pause: (page) => page.keyboard.press('Space') },
  ];
  const held = (page) => page.evaluate(() => ({
    songTimeMs: demoTest.songTimeMs, played: demoTest.sound.played, frames: demoTest.frames,
    title: document.title, now: performance.now(),
  }));
  await withBrowser([], async (browser, url) => {
    for (const c of cases) {
      const { page } = await startPage(browser, url, '&record-sound', {}, c.before);
      await waitFor(page, () => demoTest.songTimeMs >= 1000);
      assert.equal(await page.evaluate(() => demoTest.soundPlayer), c.player, c.name);
      await c.pause(page);
      await waitFor(page, () => demoTest.paused);
      // What the page shows once the pause has taken hold, and three seconds of its clock on.
      const frames = await page.evaluate(() => demoTest.frames);
      await waitFor(page, (n) => demoTest.frames >= n + 3, frames);
      const before = await held(page);
      const show = c.hide ? await hideWays.front(browser, page) : null;
      if (show) await until(page, () => document.visibilityState === 'hidden');
      await until(page, (end) => performance.now() >= end, before.now + 3000);
      if (show) {
        await show();
        await until(page, () => document.visibilityState === 'visible');
        assert.equal(await page.evaluate(() => demoTest.paused), true, `${c.name}: still paused`);
      }
      await waitFor(page, (n) => demoTest.frames >= n + 3, before.frames);
      const after = await held(page);
      assert.equal(after.songTimeMs, before.songTimeMs, `${c.name}: the picture stands`);
      if (c.player) assert.equal(after.played, before.played, `${c.name}: the sound stands`);
      assert.match(before.title, /^❚❚ /, c.name);
      await c.pause(page);
      await waitFor(page, () => !demoTest.paused);
      await waitFor(page, (ms) => demoTest.songTimeMs >= ms + 500, after.songTimeMs);
      assert.match(await page.title(), /^▶ /, c.name);
      await page.keyboard.press('Escape');
      await waitFor(page, () => demoTest.ended);
      if (c.player) {
        const sound = await page.evaluate(() => demoTest.sound);
        judgeSilence(t, `${c.name} after a pause`, sound.silentFrames, sound, 0);
        // The sound played is the song from its start, the pause adding nothing to it.
        await checkSound(page, 1.5);
      }
      await page.close();
    }
  });
});

test('mute: M and the control silence what the loudspeaker gets, not what is played, and are kept',
     async () => {
  // A tap on the graph after the volume: the largest sample in the last 2048 frames.
  const tap = (page) => page.evaluate(() => {
    if (!window.demoTap) {
      window.demoTap = demoTest.soundOutput.context.createAnalyser();
      window.demoTap.fftSize = 2048;
      demoTest.soundOutput.connect(window.demoTap);
    }
    const samples = new Float32Array(2048);
    window.demoTap.getFloatTimeDomainData(samples);
    return samples.reduce((most, v) => Math.max(most, Math.abs(v)), 0);
  });
  // Waits until the tap has seen a whole window of sound since now.
  const tapAfter = async (page) => {
    await tap(page);
    const played = await page.evaluate(() => demoTest.sound.played);
    await waitFor(page, (n) => demoTest.sound.played >= n + 4096, played);
    return tap(page);
  };
  await withBrowser([], async (browser, url) => {
    for (const c of bothPlayers) {
      const { page } = await startPage(browser, url, '&record-sound', {}, c.before);
      await waitFor(page, () => demoTest.songTimeMs >= 1000);
      assert.ok((await tapAfter(page)) > 0.01, `${c.name}: sound at the tap`);
      await page.keyboard.press('m');
      assert.equal(await page.evaluate(() => demoTest.muted), true, c.name);
      assert.equal(await tapAfter(page), 0, `${c.name}: silence at the tap`);
      await page.keyboard.press('Escape');
      await waitFor(page, () => demoTest.ended);
      // What the player played is the song all the same.
      await checkSound(page, 1);
      await page.close();

      // The next visit starts muted; the control unmutes it, and that is kept too.
      const next = await startPage(browser, url, '', {}, c.before);
      await waitFor(next.page, () => demoTest.songTimeMs >= 500);
      assert.equal(await next.page.evaluate(() => demoTest.muted), true, `${c.name}: kept`);
      assert.equal(await tapAfter(next.page), 0, `${c.name}: silent on the next visit`);
      await next.page.mouse.move(10, 10);
      await next.page.mouse.move(60, 30);
      await waitFor(next.page, () => !document.getElementById('bar').hidden);
      await next.page.click('#mute');
      assert.ok((await tapAfter(next.page)) > 0.01, `${c.name}: unmuted`);
      await next.page.keyboard.press('Escape');
      await waitFor(next.page, () => demoTest.ended);
      await next.page.close();
    }
  });
});

// The demo's song time runs at 58,000 ms for 62,200 ms of sound, evenly.
const songTimeOfSound = (ms) => (ms * 58000) / 62200;

test('seek: the progress bar and the arrows take the song and the picture to that time',
     async (t) => {
  const seconds = 44100;
  const cases = [
    { name: 'a click at 30 s on the bar', seek: async (page) => {
      await page.mouse.move(10, 10);
      await page.mouse.move(60, 30);
      await waitFor(page, () => !document.getElementById('bar').hidden);
      const box = await page.$eval('#progress', (e) => {
        const r = e.getBoundingClientRect();
        return { x: r.left, y: r.top + r.height / 2, width: r.width, max: Number(e.max) };
      });
      // The thumb's centre runs from half a thumb in to half a thumb short of the end.
      const thumb = 16;
      await page.mouse.click(box.x + thumb / 2 + ((box.width - thumb) * 30) / box.max, box.y);
    }, near: 30 * seconds },
    { name: 'the right arrow, 5 s on', seek: (page) => page.keyboard.press('ArrowRight'),
      by: 5 * seconds },
    { name: 'the left arrow, 5 s back', seek: (page) => page.keyboard.press('ArrowLeft'),
      by: -5 * seconds },
  ];
  await withBrowser([], async (browser, url) => {
    for (const player of bothPlayers) {
      const { page } = await startPage(browser, url, '&record-sound', {}, player.before);
      await waitFor(page, () => demoTest.songTimeMs >= 1000);
      for (const seekCase of cases) {
        const c = { ...seekCase, name: `${player.name}: ${seekCase.name}` };
        const before = await page.evaluate(() => ({ elapsed: demoTest.elapsedFrames, seeks: demoTest.seeks }));
        await c.seek(page);
        await waitFor(page, (n) => demoTest.seeks > n, before.seeks);
        const from = await page.evaluate(() => demoTest.seekFrom);
        if (c.near) assert.ok(Math.abs(from.target - c.near) < 0.5 * seconds, `${c.name}: ${from.target}`);
        if (c.by) {
          assert.ok(Math.abs(from.target - (before.elapsed + c.by)) < 0.2 * seconds,
                    `${c.name}: ${from.target} from ${before.elapsed}`);
        }
        assert.ok(from.frame <= from.target, JSON.stringify(from));
        // The picture: the song time of what is heard, as a run from the start shows it there.
        await waitFor(page, (target) => demoTest.seekFrom.frame + demoTest.frameHeardFrames > target + 4410,
                      from.target);
        const shown = await page.evaluate(() => ({ song: demoTest.songTimeMs, heard: demoTest.frameHeardFrames,
                                                   origin: demoTest.seekFrom.frame }));
        const soundMs = frameMs(shown.origin + shown.heard);
        const expected = songTimeOfSound(soundMs);
        t.diagnostic(`${c.name}: to ${frameMs(from.target).toFixed(0)} ms of sound from order ` +
                     `position ${from.order} (${frameMs(from.frame).toFixed(0)} ms); at ` +
                     `${soundMs.toFixed(0)} ms the picture shows song time ${shown.song}, a run ` +
                     `from the start ${expected.toFixed(0)}`);
        assert.ok(Math.abs(shown.song - expected) <= 60, `${c.name}: song time ${shown.song}, ` +
                  `not ${expected.toFixed(0)}`);
        // The sound: the song from that order position, as xm-render renders it from there,
        // from the frame sought on.
        await waitFor(page, () => demoTest.sound.played >= 2 * 44100);
        const played = Buffer.from(await page.evaluate(() => demoTest.soundPlayed()), 'base64');
        const skip = (from.target - from.frame) * 4;
        const wav = join(env.WEB_WORK_DIR, 'from.wav');
        const renderSeconds = Math.ceil((skip + played.length) / (44100 * 4)) + 1;
        execFileSync(env.XM_RENDER, [env.DEMO_MODULE, '-o', wav, '--seconds', String(renderSeconds),
                                     '--start', String(from.order)]);
        const expectedSound = readFileSync(wav).subarray(44 + skip, 44 + skip + played.length);
        const at = firstDifference(played, expectedSound);
        assert.equal(at, -1, `${c.name}: the sound differs from xm-render's at byte ${at}`);
      }
      await page.keyboard.press('Escape');
      await waitFor(page, () => demoTest.ended);
      await page.close();
    }
  });
});

test('media: the media session knows the show and steers it; the wake lock follows the run',
     async () => {
  // The session's handlers as the page sets them, and a wake lock that counts.
  const watch = () => {
    window.demoActions = {};
    const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
    navigator.mediaSession.setActionHandler = (action, handler) => {
      window.demoActions[action] = handler;
      set(action, handler);
    };
    window.demoLocks = { taken: 0, released: 0 };
    Object.defineProperty(navigator, 'wakeLock', { value: {
      request: async () => {
        window.demoLocks.taken++;
        return { release: async () => { window.demoLocks.released++; } };
      },
    } });
  };
  await withBrowser([], async (browser, url) => {
    const { page } = await openPage(browser, url, '', {}, watch);
    const session = await page.evaluate(() => ({
      title: navigator.mediaSession.metadata.title,
      artwork: navigator.mediaSession.metadata.artwork.length,
      actions: Object.keys(demoActions).sort(),
    }));
    assert.deepEqual(session, { title: 'Afterimage', artwork: 1,
                                actions: ['pause', 'play', 'seekbackward', 'seekforward', 'seekto',
                                          'stop'] });
    await page.click('#start');
    await waitFor(page, () => demoTest.songTimeMs >= 500 && demoTest.wakeLockHeld);
    assert.deepEqual(await page.evaluate(() => demoLocks), { taken: 1, released: 0 });
    assert.equal(await page.evaluate(() => navigator.mediaSession.playbackState), 'playing');
    // Pause from the session lets the lock go; play takes it again.
    await page.evaluate(() => demoActions.pause({ action: 'pause' }));
    await waitFor(page, () => demoTest.paused && !demoTest.wakeLockHeld);
    assert.equal(await page.evaluate(() => navigator.mediaSession.playbackState), 'paused');
    await page.evaluate(() => demoActions.play({ action: 'play' }));
    await waitFor(page, () => !demoTest.paused && demoTest.wakeLockHeld);
    // Seeking forward from the session.
    const seeks = await page.evaluate(() => demoTest.seeks);
    await page.evaluate(() => demoActions.seekforward({ action: 'seekforward' }));
    await waitFor(page, (n) => demoTest.seeks === n + 1, seeks);
    // Stop ends the run and lets the lock go.
    await page.evaluate(() => demoActions.stop({ action: 'stop' }));
    await waitFor(page, () => demoTest.ended && !demoTest.wakeLockHeld);
    assert.deepEqual(await page.evaluate(() => demoLocks), { taken: 2, released: 2 });
  });
});
