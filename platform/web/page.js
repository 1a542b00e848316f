// The page around the demo: the start control, the error line, full screen, and, when the
// address asks for it with ?test, a read-only state for tests to watch.
//
//   ?test                 window.demoTest: frames drawn, song time, ended, ...
//   ?test&record-sound    the sound device also keeps what it plays: demoTest.soundPlayed()
//   ?test&song-times=A,B  draws those song times, one a frame, instead of following the sound,
//                         and keeps each frame's pixels: demoTest.frame(i)

var Module = typeof Module !== 'undefined' ? Module : {};

const demoPage = {
  params: new URLSearchParams(window.location.search),
  phase: 'loading',  // loading, ready, starting, running, ended, failed
  frames: 0,
  songTimeMs: 0,
  previousSongTimeMs: 0,  // the frame before's
  errorText: '',
  soundProblem: '',
  startedAt: 0,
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

  fail(text) {
    this.phase = 'failed';
    this.element('intro').hidden = false;
    this.element('start').hidden = true;
    if (text) this.error(text);
  },

  ready() {
    if (this.phase !== 'loading') return;
    this.phase = 'ready';
    const start = this.element('start');
    start.disabled = false;
    start.textContent = 'Click to start';
  },

  async start() {
    if (this.phase !== 'ready') return;
    this.phase = 'starting';
    this.startedAt = performance.now();
    const record = this.params.has('test') && this.params.has('record-sound');
    // The context is made within the gesture: browsers let sound start only then.
    this.soundProblem = await demoSound.prepare(record);
    if (this.soundProblem) this.error('No sound: ' + this.soundProblem + '; the demo runs silent.');
    this.element('intro').hidden = true;
    this.element('stage').hidden = false;
    const times = this.songTimes();
    const list = times.length ? _malloc(times.length * 4) : 0;
    for (let i = 0; i < times.length; i++) HEAPU32[(list >> 2) + i] = times[i];
    if (!Module._web_demo_start(list, times.length)) {
      this.element('stage').hidden = true;
      this.fail(this.errorText ? '' : 'The demo could not start: ' + (this.lastComplaint || 'no reason given') + '.');
      return;
    }
    this.phase = 'running';
  },

  songTimes() {
    if (!this.params.has('test') || !this.params.get('song-times')) return [];
    return this.params.get('song-times').split(',').map((t) => Number(t) >>> 0);
  },

  frame(songTimeMs) {
    if (this.frames === 0) this.firstFrameAt = performance.now();
    this.frames++;
    this.previousSongTimeMs = this.songTimeMs;
    this.songTimeMs = songTimeMs;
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
    this.element('stage').hidden = true;
    const intro = this.element('intro');
    intro.hidden = false;
    this.element('start').hidden = true;
    this.element('status').textContent = 'The end. Reload the page to watch again.';
  },

  fullScreen() {
    const stage = this.element('stage');
    if (document.fullscreenElement || !stage.requestFullscreen) return;
    stage.requestFullscreen().catch(() => {});
  },
};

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
    get songTimeMs() { return demoPage.songTimeMs; },
    get previousSongTimeMs() { return demoPage.previousSongTimeMs; },
    get ended() { return demoPage.phase === 'ended'; },
    get error() { return demoPage.errorText; },
    get soundProblem() { return demoPage.soundProblem; },
    // From the start gesture to the first frame drawn, and from that frame to the end.
    get startToFirstFrameMs() { return demoPage.firstFrameAt - demoPage.startedAt; },
    get runningMs() { return demoPage.endedAt - demoPage.firstFrameAt; },
    get keptFrames() { return demoPage.kept.length; },
    get soundLatency() { return demoSound.latency(); },
    get soundPlayer() { return demoSound.player(); },
    // One kept frame: {width, height, rgba: base64, top row first}.
    frame(i) {
      const f = demoPage.kept[i];
      return f && { width: f.width, height: f.height, rgba: demoBase64(f.pixels) };
    },
    // What the sound device played, 16-bit stereo little-endian, base64.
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
Module.onAbort = (what) => demoPage.fail('The demo stopped: ' + what);

document.getElementById('start').addEventListener('click', () => demoPage.start());
window.addEventListener('keydown', (event) => {
  if (demoPage.phase === 'ready' && event.key !== 'Escape' && !event.repeat &&
      !['Shift', 'Control', 'Alt', 'Meta'].includes(event.key)) {
    event.preventDefault();
    demoPage.start();
  } else if (demoPage.phase === 'running' && (event.key === 'f' || event.key === 'F')) {
    demoPage.fullScreen();
  }
});
document.getElementById('canvas').addEventListener('dblclick', () => demoPage.fullScreen());
// Closing the tab (or leaving the page) ends the demo as Escape does, at once.
window.addEventListener('pagehide', () => {
  if (demoPage.phase === 'running') Module._web_demo_close();
});
if (!window.WebAssembly) demoPage.fail('This browser cannot run WebAssembly.');
