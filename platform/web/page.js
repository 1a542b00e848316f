// The page around the demo: the start screen with its controls, its notice and its texts
// made from the show (its length, its flashes), the error line, full screen, the run's
// controls (pause, position and seeking, volume), the browser's media session and screen
// wake lock. What a test address (?test) adds is test_state.js's.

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
  heardBytes: 0,  // the play position the stream last read
  errorText: '',
  soundProblem: '',
  recordSound: false,  // the sound device also keeps what it plays (a test asks for it)
  lastComplaint: '',  // the program's last line on stderr
  title: document.title,
  facts: { lengthMs: 0, flashes: 0, mostInASecond: 0, pictures: 0 },  // the show's, from its program
  posterUrl: '',
  songName: '',
  paused: false,
  pausedAtFrames: 0,  // where a pause held the sound: a silent device resumes there
  origin: 0,  // frames of sound from the song's start to where the last write began
  volume: 1,
  muted: false,
  barTimer: 0,
  wakeLock: null,
  loadedPercent: 0,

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
    // A show without flashes has one way to start.
    calm.hidden = this.facts.flashes === 0 && this.facts.lengthMs > 0;
  },

  // The program's bytes fetched so far, of `total`.
  loading(got, total) {
    if (this.phase !== 'loading') return;
    this.loadedPercent = Math.min(100, Math.floor((100 * got) / total));
    this.element('start').textContent = 'Loading… ' + this.loadedPercent + ' %';
  },

  ready() {
    if (this.phase !== 'loading') return;
    const noWebGL = this.webglProblem();
    if (noWebGL) {
      this.fail(noWebGL);
      return;
    }
    this.phase = 'ready';
    this.showTitleImage();
    this.showFacts();
    this.showCredits();
    this.offerStart(false);
    this.mediaSession();
  },

  // Asked of the page's own canvas, with the attributes the program asks for: the browser
  // then keeps the one context it made (a second canvas would hold a second).
  webglProblem() {
    let gl = null;
    try {
      gl = this.element('canvas').getContext('webgl', { alpha: false, depth: false, stencil: false,
                                                          antialias: false });
    } catch (error) {
      console.error(error);
    }
    return gl ? '' : 'This browser cannot show the demo: it offers no WebGL.';
  },

  // The show's length and flashes, as the program's silent pass found them.
  showFacts() {
    const out = _malloc(16);
    Module._web_show_facts(out);
    this.facts = { lengthMs: HEAP32[out >> 2], flashes: HEAP32[(out >> 2) + 1],
                   mostInASecond: HEAP32[(out >> 2) + 2], pictures: HEAP32[(out >> 2) + 3] };
    _free(out);
    this.instructions();
    const notice = this.element('notice');
    const flashes = this.facts.flashes;
    // Without flashes there is nothing to warn of, and the flash-free start is the start.
    notice.hidden = flashes === 0;
    if (flashes === 0) {
      this.calmByDefault = false;
      return;
    }
    const most = this.facts.mostInASecond;
    notice.textContent = '';
    const strong = document.createElement('strong');
    strong.textContent = 'Photosensitivity warning:';
    notice.append(strong, ' the picture flashes over the whole screen ' + demoCount(flashes, 'time') +
                  (this.facts.lengthMs ? ' in ' + demoDuration(this.facts.lengthMs) : '') +
                  ', at most ' + demoCount(most, 'time') + ' in any one second. “Without ' +
                  'flashes” shows the same pictures in the same order, still.');
  },

  // The show's title and its song's name, as the program holds them.
  showCredits() {
    const length = _malloc(4);
    const address = Module._web_song_name(length);
    const bytes = HEAPU8.slice(address, address + HEAP32[length >> 2]);
    _free(length);
    this.songName = new TextDecoder().decode(bytes).replace(/[\0\s]+$/, '').trim();
    const credits = this.element('credits');
    credits.textContent = '“' + this.title + '”' + (this.songName ? ', music “' + this.songName + '”' : '') +
                          ', ' + demoCount(this.facts.pictures, 'picture') + '.';
    credits.hidden = false;
  },

  showTitleImage() {
    const length = _malloc(4);
    const address = Module._web_title_image(length);
    const bytes = HEAPU8.slice(address, address + HEAP32[length >> 2]);
    _free(length);
    const poster = this.element('poster');
    this.posterUrl = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    poster.src = this.posterUrl;
    poster.hidden = false;
  },

  // Starts a run from the start screen or the end; `calm` leaves the flashes out.
  async start(calm) {
    if (this.phase !== 'ready' && this.phase !== 'ended') return;
    this.phase = 'starting';
    this.calm = calm;
    this.heardBytes = 0;
    this.errorText = '';
    this.element('error').hidden = true;
    const button = this.element(calm ? 'calm' : 'start');
    for (const id of ['start', 'calm']) this.element(id).disabled = true;
    button.textContent = 'Starting…';
    // The context is made within the gesture: browsers let sound start only then.
    const sound = demoSound.prepare(this.recordSound);
    // The start-up keeps the page busy for a moment: the control says so first.
    await this.painted(button);
    this.soundProblem = await sound;
    if (this.soundProblem) this.error('No sound: ' + this.soundProblem + '; the demo runs silent.');
    this.element('intro').hidden = true;
    this.element('stage').hidden = false;
    this.element('bar').hidden = true;
    this.paused = false;
    this.origin = 0;
    this.element('pause').textContent = '❚❚';
    this.element('progress').max = String(this.facts.lengthMs / 1000 || 1);
    const times = this.songTimes();
    const list = times.length ? _malloc(times.length * 4) : 0;
    for (let i = 0; i < times.length; i++) HEAPU32[(list >> 2) + i] = times[i];
    const started = Module._web_demo_start(list, times.length, calm ? 1 : 0);
    if (list) _free(list);
    if (!started) {
      this.fail(this.errorText ? '' : 'The demo could not start: ' + (this.lastComplaint || 'no reason given') + '.');
      return;
    }
    this.runs++;
    this.phase = 'running';
    this.showPlaying();
  },

  // Resolves once the browser has painted the page as it is now (or soon, where it paints
  // nothing: a hidden page).
  painted() {
    return new Promise((resolve) => {
      const done = () => resolve();
      requestAnimationFrame(() => setTimeout(done, 0));
      setTimeout(done, 200);
    });
  },

  // Song times to draw, one a frame, instead of following the sound: none but for a test.
  songTimes() {
    return [];
  },

  // A frame was drawn (the song time it shows is the test state's).
  frame() {
    this.showTime();
  },

  // Frames of sound from the song's start to what is heard now.
  elapsedFrames() {
    if (this.paused) return this.pausedAtFrames;
    return this.origin + this.heardBytes / 4;
  },

  showTime() {
    const total = this.facts.lengthMs;
    const elapsed = Math.min((1000 * this.elapsedFrames()) / demoSound.sampleRate, total || Infinity);
    const text = demoClock(elapsed) + (total ? ' / ' + demoClock(total) : '');
    const time = this.element('time');
    if (time.textContent !== text) time.textContent = text;
    const progress = this.element('progress');
    if (document.activeElement !== progress) progress.value = String(elapsed / 1000);
  },

  // Pause and resume: the sound stops and goes on where it stopped, the picture with it.
  async pause(paused) {
    if (this.phase !== 'running' || paused === this.paused) return;
    if (paused) this.pausedAtFrames = this.origin + this.heardBytes / 4;
    this.paused = paused;
    Module._web_demo_pause(paused ? 1 : 0);
    this.element('pause').textContent = paused ? '▶' : '❚❚';
    this.element('pause').setAttribute('aria-label', paused ? 'Play' : 'Pause');
    await demoSound.pause(paused);
    // A silent device's clock ran on meanwhile: the song goes on from where it stood.
    if (!paused && demoSound.player() === '') this.seek(this.pausedAtFrames);
    this.showPlaying();
  },

  // To `frames` of sound from the song's start (clamped to the show). Returns where the song
  // started again, {order, frame, target}: the order position, the frame of sound where it
  // begins and the frame sought; null when there was no seek.
  seek(frames) {
    if (this.phase !== 'running' || !this.facts.lengthMs) return null;
    const last = Math.floor((this.facts.lengthMs * demoSound.sampleRate) / 1000) - 1;
    const target = Math.max(0, Math.min(last, Math.round(frames)));
    const out = _malloc(8);
    const from = Module._web_demo_seek(target, out)
      ? { order: HEAP32[out >> 2], frame: HEAP32[(out >> 2) + 1], target }
      : null;
    _free(out);
    if (from) {
      this.origin = from.frame;
      this.heardBytes = (target - this.origin) * 4;
      if (this.paused) this.pausedAtFrames = target;
    }
    this.showTime();
    return from;
  },

  seekBy(seconds) {
    this.seek(this.elapsedFrames() + seconds * demoSound.sampleRate);
  },

  setVolume(volume, muted) {
    this.volume = Math.max(0, Math.min(1, volume));
    this.muted = muted;
    demoSound.setVolume(this.volume, muted);
    this.element('volume').value = String(this.volume);
    this.element('mute').textContent = muted ? 'Unmute' : 'Mute';
    try {
      localStorage.setItem('demo-volume', JSON.stringify({ volume: this.volume, muted }));
    } catch {
      // A page without storage forgets it.
    }
  },

  restoreVolume() {
    let kept = null;
    try {
      kept = JSON.parse(localStorage.getItem('demo-volume') || 'null');
    } catch {
      kept = null;
    }
    if (kept && typeof kept.volume === 'number') this.setVolume(kept.volume, !!kept.muted);
  },

  // The run's controls over the picture, hidden again after two seconds without a move.
  showBar() {
    this.element('bar').hidden = false;
    this.element('stage').classList.add('pointing');
    clearTimeout(this.barTimer);
    this.barTimer = setTimeout(() => this.hideBar(), 2000);
  },

  hideBar() {
    clearTimeout(this.barTimer);
    if (this.element('bar').contains(document.activeElement)) document.activeElement.blur();
    this.element('bar').hidden = true;
    this.element('stage').classList.remove('pointing');
  },

  // The tab's title, the media session's state and the wake lock follow the run.
  showPlaying() {
    const playing = this.phase === 'running' && !this.paused;
    document.title = this.phase === 'running' ? (playing ? '▶ ' : '❚❚ ') + this.title : this.title;
    if (navigator.mediaSession) {
      navigator.mediaSession.playbackState = this.phase === 'running' ? (playing ? 'playing' : 'paused') : 'none';
    }
    this.keepAwake(playing && document.visibilityState === 'visible');
  },

  async keepAwake(wanted) {
    if (!wanted) {
      const lock = this.wakeLock;
      this.wakeLock = null;
      if (lock) lock.release().catch(() => {});
      return;
    }
    if (this.wakeLock || !navigator.wakeLock) return;
    this.wakeLock = 'asking';
    try {
      const lock = await navigator.wakeLock.request('screen');
      if (this.wakeLock === 'asking') {
        this.wakeLock = lock;
      } else {
        lock.release().catch(() => {});
      }
    } catch {
      if (this.wakeLock === 'asking') this.wakeLock = null;
    }
  },

  // The browser's media controls: the lock screen, the notification, the media keys.
  mediaSession() {
    const session = navigator.mediaSession;
    if (!session) return;
    if (window.MediaMetadata) {
      session.metadata = new MediaMetadata({
        title: this.title,
        artist: this.songName || this.title,
        artwork: this.posterUrl ? [{ src: this.posterUrl, type: 'image/png' }] : [],
      });
    }
    const handlers = {
      play: () => (this.phase === 'running' ? this.pause(false) : this.start(this.calmByDefault)),
      pause: () => this.pause(true),
      stop: () => this.stop(),
      seekbackward: (details) => this.seekBy(-((details && details.seekOffset) || 10)),
      seekforward: (details) => this.seekBy((details && details.seekOffset) || 10),
      seekto: (details) => this.seek(details.seekTime * demoSound.sampleRate),
    };
    // (No destructuring in the loop: the build's minifier drops it.)
    for (const action of Object.keys(handlers)) {
      try {
        session.setActionHandler(action, handlers[action]);
      } catch {
        // An action this browser does not know.
      }
    }
  },

  heard(bytes) {
    this.heardBytes = bytes;
  },

  ended() {
    this.phase = 'ended';
    this.paused = false;
    this.hideBar();
    this.showPlaying();
    if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
    this.element('stage').hidden = true;
    this.element('intro').hidden = false;
    this.element('status').textContent = 'The end.';
    this.offerStart(true);
    if (this.element('loop').checked) this.start(this.calm);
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

  // The viewer stops the run from its control or the media session.
  stop() {
    if (this.phase === 'running') Module._web_demo_close();
  },

  instructions() {
    const length = this.facts.lengthMs ? demoDuration(this.facts.lengthMs) + ' of' : '';
    const what = (length ? length + ' sound' : 'Sound') + ' and pictures.';
    const text = this.touch
      ? 'Tap to start: ' + demoLower(what) + ' Tap the picture for its controls.'
      : 'Click, or press Enter, Space or a letter, to start: ' + demoLower(what) +
        ' Space pauses, the arrows seek, M mutes, Escape ends it; F or a double click ' +
        'switches full screen on and off.';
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
    } else if (this.phase === 'running' && !event.ctrlKey && !event.altKey && !event.metaKey) {
      const runKeys = {
        f: () => this.fullScreen(),
        F: () => this.fullScreen(),
        m: () => this.setVolume(this.volume, !this.muted),
        M: () => this.setVolume(this.volume, !this.muted),
        ' ': () => this.pause(!this.paused),
        ArrowLeft: () => this.seekBy(-5),
        ArrowRight: () => this.seekBy(5),
      };
      const action = runKeys[event.key];
      if (!action || (event.repeat && event.key.length === 1)) return;
      // Space would also press a focused control, an arrow move a focused slider.
      event.preventDefault();
      action();
    }
  },
};

// Why the program did not load, in a viewer's words, from what the runtime said (which goes
// to the console).
function demoLoadProblem(what) {
  const text = String((what && what.message) || what);
  console.error(text);
  if (/fetch|failed to load/i.test(text)) return 'its code could not be fetched';
  if (/CompileError|LinkError|magic/i.test(text)) return 'its code is damaged';
  return 'it did not start';
}

// "1 time", "28 times".
function demoCount(n, what) {
  return n + ' ' + what + (n === 1 ? '' : 's');
}

// A show's length as a viewer says it: "62 seconds", "3 minutes 5 seconds".
function demoDuration(ms) {
  const seconds = Math.round(ms / 1000);
  if (seconds < 120) return demoCount(seconds, 'second');
  const rest = seconds % 60;
  return demoCount(Math.floor(seconds / 60), 'minute') + (rest ? ' ' + demoCount(rest, 'second') : '');
}

// "1:02", as a player shows a position.
function demoClock(ms) {
  const seconds = Math.floor(ms / 1000);
  return Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0');
}

function demoLower(text) {
  return text.charAt(0).toLowerCase() + text.slice(1);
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
    console.error(what);
    demoPage.fail('The demo stopped because its program failed.');
  }
};
demoSound.onRequest = () => Module._web_sound_poll(document.hidden ? 1 : 0);

demoPage.instructions();
demoPage.restoreVolume();
const demoOn = (id, type, handler) => document.getElementById(id).addEventListener(type, handler);
demoOn('start', 'click', () => demoPage.start(false));
demoOn('calm', 'click', () => demoPage.start(true));
demoOn('full', 'click', () => demoPage.fullScreen());
demoOn('stop', 'click', () => demoPage.stop());
demoOn('pause', 'click', () => demoPage.pause(!demoPage.paused));
demoOn('mute', 'click', () => demoPage.setVolume(demoPage.volume, !demoPage.muted));
demoOn('volume', 'input', (event) => demoPage.setVolume(Number(event.target.value), false));
demoOn('progress', 'change', (event) => {
  demoPage.seek(Number(event.target.value) * demoSound.sampleRate);
  event.target.blur();
});
window.addEventListener('keydown', (event) => demoPage.keyDown(event));
const demoStage = document.getElementById('stage');
demoStage.addEventListener('dblclick', (event) => {
  if (!document.getElementById('bar').contains(event.target)) demoPage.fullScreen();
});
// A mouse shows the controls while it moves; on a touch screen a tap on the picture shows
// them, and another hides them.
demoStage.addEventListener('pointermove', (event) => {
  if (event.pointerType === 'mouse' && (event.movementX || event.movementY)) demoPage.showBar();
});
demoStage.addEventListener('click', (event) => {
  if (!demoPage.touch || document.getElementById('bar').contains(event.target)) return;
  if (document.getElementById('bar').hidden) {
    document.getElementById('bar').hidden = false;
  } else {
    demoPage.hideBar();
  }
});
document.getElementById('bar').addEventListener('pointermove', (event) => {
  // Over the controls they stay.
  if (event.pointerType === 'mouse') clearTimeout(demoPage.barTimer);
});
// A hidden page lets its wake lock go; showing it takes it again.
document.addEventListener('visibilitychange', () => demoPage.showPlaying());
// Closing the tab (or leaving the page) ends the demo as Escape does, at once.
window.addEventListener('pagehide', () => {
  if (demoPage.phase === 'running') Module._web_demo_close();
});
if (!window.WebAssembly) demoPage.fail('This browser cannot run WebAssembly.');
