// The page around the demo: the start screen with its controls and notice, the error line,
// full screen, the touch controls, and, when the address asks for it with ?test, a read-only
// state for tests to watch.
//
//   ?test                 window.demoTest: frames drawn, song time, ended, ...
//   ?test&record-sound    the sound device also keeps what it plays: demoTest.soundPlayed()
//   ?test&song-times=A,B  draws those song times, one a frame, instead of following the sound,
//                         and keeps each frame's pixels: demoTest.frame(i)

var Module = typeof Module !== 'undefined' ? Module : {};

const demoPage = {
  params: new URLSearchParams(window.location.search),
  phase: 'loading',  // loading, ready, starting, running, ended, failed
  // Where the system asks for reduced motion, the flash-free run is the one keys start.
  calmByDefault: !!(window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches),
  touch: (navigator.maxTouchPoints || 0) > 0 ||
         !!(window.matchMedia && matchMedia('(pointer: coarse)').matches),
  calm: false,  // this run shows no flashes
  runs: 0,
  frames: 0,
  songTimeMs: 0,
  previousSongTimeMs: 0,  // the frame before's
  heardBytes: 0,  // the play position the stream last read
  frameHeardBytes: 0,  // heardBytes at the last frame drawn
  lastFrameAt: 0,
  errorText: '',
  soundProblem: '',
  startedAt: 0,
  startingShown: false,  // "Starting…" was on the control when the browser last painted
  startupAt: 0,
  firstFrameAt: 0,
  endedAt: 0,
  kept: [],  // the frames of song-times, top row first, RGBA
  lastComplaint: '',  // the program's last line on stderr

  element(id) {
    return document.getElementById(id);
  },

  error(text) {
    this.errorText = this.errorText ? this.errorText + ' ' + text : text;
    const line = this.element('error');
    line.textContent = this.errorText;
    line.hidden = false;
    console.error(text);
  },

  // Nothing can start: the controls say so, the error line says why.
  fail(text) {
    if (this.phase === 'failed') return;
    this.phase = 'failed';
    this.element('intro').hidden = false;
    this.element('stage').hidden = true;
    for (const id of ['start', 'calm']) this.element(id).disabled = true;
    this.element('start').textContent = 'Cannot start';
    this.element('calm').hidden = true;
    if (text) this.error(text);
  },

  // The controls for a start from the start screen or the end, the default one first.
  offerStart(again) {
    const start = this.element('start');
    const calm = this.element('calm');
    const tap = this.touch ? 'Tap' : 'Click';
    if (this.calmByDefault) {
      calm.textContent = again ? 'Watch again' : tap + ' to start';
      start.textContent = again ? 'Watch again with flashes' : 'Start with flashes';
    } else {
      start.textContent = again ? 'Watch again' : tap + ' to start';
      calm.textContent = again ? 'Watch again without flashes' : 'Start without flashes';
    }
    this.element('controls').classList.toggle('calm-first', this.calmByDefault);
    for (const button of [start, calm]) {
      button.hidden = false;
      button.disabled = false;
    }
  },

  ready() {
    if (this.phase !== 'loading') return;
    this.phase = 'ready';
    this.showTitleImage();
    this.offerStart(false);
  },

  showTitleImage() {
    const length = _malloc(4);
    const address = Module._web_title_image(length);
    const bytes = HEAPU8.slice(address, address + HEAP32[length >> 2]);
    _free(length);
    const poster = this.element('poster');
    poster.src = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    poster.hidden = false;
  },

  // Starts a run from the start screen or the end; `calm` leaves the flashes out.
  async start(calm) {
    if (this.phase !== 'ready' && this.phase !== 'ended') return;
    this.phase = 'starting';
    this.startedAt = performance.now();
    this.calm = calm;
    this.frames = 0;
    this.songTimeMs = 0;
    this.previousSongTimeMs = 0;
    this.heardBytes = 0;
    this.frameHeardBytes = 0;
    this.errorText = '';
    this.element('error').hidden = true;
    const button = this.element(calm ? 'calm' : 'start');
    for (const id of ['start', 'calm']) this.element(id).disabled = true;
    button.textContent = 'Starting…';
    const record = this.params.has('test') && this.params.has('record-sound');
    // The context is made within the gesture: browsers let sound start only then.
    const sound = demoSound.prepare(record);
    // The start-up keeps the page busy for a moment: the control says so first.
    await this.painted(button);
    this.soundProblem = await sound;
    if (this.soundProblem) this.error('No sound: ' + this.soundProblem + '; the demo runs silent.');
    this.freshCanvas();
    this.element('intro').hidden = true;
    this.element('stage').hidden = false;
    this.element('touch-controls').hidden = true;
    const times = this.songTimes();
    const list = times.length ? _malloc(times.length * 4) : 0;
    for (let i = 0; i < times.length; i++) HEAPU32[(list >> 2) + i] = times[i];
    this.startupAt = performance.now();
    const started = Module._web_demo_start(list, times.length, calm ? 1 : 0);
    if (list) _free(list);
    if (!started) {
      this.fail(this.errorText ? '' : 'The demo could not start: ' + (this.lastComplaint || 'no reason given') + '.');
      return;
    }
    this.runs++;
    this.phase = 'running';
  },

  // Resolves once the browser has painted the page as it is now (or soon, where it paints
  // nothing: a hidden page).
  painted(button) {
    this.startingShown = false;
    return new Promise((resolve) => {
      const done = () => resolve();
      requestAnimationFrame(() => {
        this.startingShown = button.textContent === 'Starting…';
        setTimeout(done, 0);
      });
      setTimeout(done, 200);
    });
  },

  // Each run draws into a canvas of its own: the last run's WebGL context, and everything
  // left in it, goes with the old one.
  freshCanvas() {
    if (this.runs === 0) return;
    const old = this.element('canvas');
    const canvas = old.cloneNode(false);
    old.replaceWith(canvas);
    Module.canvas = canvas;
  },

  songTimes() {
    if (!this.params.has('test') || !this.params.get('song-times')) return [];
    return this.params.get('song-times').split(',').map((t) => Number(t) >>> 0);
  },

  frame(songTimeMs) {
    const now = performance.now();
    if (this.frames === 0) this.firstFrameAt = now;
    // The frame's song time was read behind the position last polled; the position goes on
    // being polled in a hidden page, where no frame is drawn.
    this.lastFrameAt = now;
    this.frameHeardBytes = this.heardBytes;
    this.frames++;
    this.previousSongTimeMs = this.songTimeMs;
    this.songTimeMs = songTimeMs;
  },

  heard(bytes) {
    this.heardBytes = bytes;
  },

  // A frame drawn for song-times: width x height RGBA, bottom row first as GL reads it.
  keep(address, width, height) {
    const row = width * 4;
    const pixels = new Uint8Array(row * height);
    for (let y = 0; y < height; y++) {
      const from = address + (height - 1 - y) * row;
      pixels.set(HEAPU8.subarray(from, from + row), y * row);
    }
    this.kept.push({ width, height, pixels });
  },

  ended() {
    this.phase = 'ended';
    this.endedAt = performance.now();
    if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
    this.element('stage').hidden = true;
    this.element('intro').hidden = false;
    this.element('status').textContent = 'The end.';
    this.offerStart(true);
  },

  // F, a double click or the touch control: into full screen, and out again.
  fullScreen() {
    if (document.fullscreenElement) {
      if (document.exitFullscreen) document.exitFullscreen().catch(() => {});
      return;
    }
    const stage = this.element('stage');
    if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  },

  // The viewer stops the run from the touch control.
  stop() {
    if (this.phase === 'running') Module._web_demo_close();
  },

  instructions() {
    const text = this.touch
      ? 'Tap to start: about a minute of sound and pictures. Tap the picture for full screen ' +
        'and stop.'
      : 'Click, or press Enter, Space or a letter, to start: about a minute of sound and ' +
        'pictures. Escape ends it; F or a double click switches full screen on and off.';
    this.element('status').textContent = text;
  },

  // What starts a run on the start screen: Enter, Space or a plain character. Everything
  // else (the browser's shortcuts, Tab, the function keys) keeps its own meaning.
  startKey(event) {
    if (event.ctrlKey || event.altKey || event.metaKey || event.repeat) return false;
    return event.key === 'Enter' || event.key === ' ' || event.key.length === 1;
  },

  keyDown(event) {
    if ((this.phase === 'ready' || this.phase === 'ended') && this.startKey(event)) {
      // Enter and Space would also press the focused control: one start is enough.
      event.preventDefault();
      this.start(this.calmByDefault);
    } else if (this.phase === 'running' && (event.key === 'f' || event.key === 'F') &&
               !event.ctrlKey && !event.altKey && !event.metaKey) {
      this.fullScreen();
    }
  },
};

// Why the program did not load, in a viewer's words, from what the runtime said.
function demoLoadProblem(what) {
  const text = String((what && what.message) || what);
  if (/fetch|failed to load/i.test(text)) return 'its code could not be fetched';
  if (/CompileError|LinkError|magic/i.test(text)) return 'its code is damaged';
  return text;
}

function demoBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

if (demoPage.params.has('test')) {
  window.demoTest = Object.freeze({
    get phase() { return demoPage.phase; },
    get frames() { return demoPage.frames; },
    get runs() { return demoPage.runs; },
    get calm() { return demoPage.calm; },
    get songTimeMs() { return demoPage.songTimeMs; },
    get previousSongTimeMs() { return demoPage.previousSongTimeMs; },
    get ended() { return demoPage.phase === 'ended'; },
    get error() { return demoPage.errorText; },
    get soundProblem() { return demoPage.soundProblem; },
    // From the start gesture to the first frame drawn, and from that frame to the end.
    get startToFirstFrameMs() { return demoPage.firstFrameAt - demoPage.startedAt; },
    get runningMs() { return demoPage.endedAt - demoPage.firstFrameAt; },
    // "Starting…" was painted before the start-up ran.
    get startingShown() { return demoPage.startingShown; },
    get keptFrames() { return demoPage.kept.length; },
    get soundLatency() { return demoSound.latency(); },
    get soundPlayer() { return demoSound.player(); },
    // The player's counts of this run: frames played, heard, queued, and silence.
    get sound() { return demoSound.counts(); },
    // The play position the stream last read, in frames since the run's sound began.
    get heardFrames() { return demoPage.heardBytes / 4; },
    // The same position, and the page's clock, as they were at the last frame drawn.
    get frameHeardFrames() { return demoPage.frameHeardBytes / 4; },
    get lastFrameAtMs() { return demoPage.lastFrameAt; },
    get heapInUse() { return Module._web_heap_in_use(); },
    // One kept frame: {width, height, rgba: base64, top row first}.
    frame(i) {
      const f = demoPage.kept[i];
      return f && { width: f.width, height: f.height, rgba: demoBase64(f.pixels) };
    },
    // What the sound device played in this run, 16-bit stereo little-endian, base64.
    async soundPlayed() {
      const samples = await demoSound.recording();
      return demoBase64(new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength));
    },
  });
}

Module.canvas = document.getElementById('canvas');
Module.print = (text) => console.log(text);
Module.printErr = (text) => {
  demoPage.lastComplaint = text;
  console.error(text);
};
Module.onRuntimeInitialized = () => demoPage.ready();
Module.onAbort = (what) => {
  if (demoPage.phase === 'loading') {
    demoPage.fail('The demo could not load its program: ' + demoLoadProblem(what) + '.');
  } else {
    demoPage.fail('The demo stopped: ' + what);
  }
};
demoSound.onRequest = () => Module._web_sound_poll(document.hidden ? 1 : 0);

demoPage.instructions();
document.getElementById('start').addEventListener('click', () => demoPage.start(false));
document.getElementById('calm').addEventListener('click', () => demoPage.start(true));
document.getElementById('full').addEventListener('click', () => demoPage.fullScreen());
document.getElementById('stop').addEventListener('click', () => demoPage.stop());
window.addEventListener('keydown', (event) => demoPage.keyDown(event));
const demoStage = document.getElementById('stage');
demoStage.addEventListener('dblclick', (event) => {
  if (event.target.tagName !== 'BUTTON') demoPage.fullScreen();
});
// On a touch screen a tap on the picture shows the controls, and another hides them.
demoStage.addEventListener('click', (event) => {
  if (!demoPage.touch || event.target.tagName === 'BUTTON') return;
  const controls = document.getElementById('touch-controls');
  controls.hidden = !controls.hidden;
});
// Closing the tab (or leaving the page) ends the demo as Escape does, at once.
window.addEventListener('pagehide', () => {
  if (demoPage.phase === 'running') Module._web_demo_close();
});
if (!window.WebAssembly) demoPage.fail('This browser cannot run WebAssembly.');
