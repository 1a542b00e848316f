// The page's state for tests, on a test address only: the page and its sound device keep no
// counts of their own for tests; what tests watch is counted here, around their calls.
//
//   ?test                 window.demoTest: frames drawn, song time, ended, ...
//   ?test&record-sound    the sound device also keeps what it plays: demoTest.soundPlayed()
//   ?test&song-times=A,B  draws those song times, one a frame, instead of following the sound,
//                         and keeps each frame's pixels: demoTest.frame(i)

// Calls `before` with the arguments ahead of each call of object[name].
function demoTestBefore(object, name, before) {
  const original = object[name];
  object[name] = function (...args) {
    before.apply(this, args);
    return original.apply(this, args);
  };
}

function demoBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

if (demoPage.params.has('test')) {
  const page = demoPage;
  const sound = demoSound;
  const seen = {
    startedAt: 0,
    firstFrameAt: 0,
    endedAt: 0,
    startingShown: false,  // "Starting…" was on the control when the browser painted
    frames: 0,
    songTimeMs: 0,
    previousSongTimeMs: 0,  // the frame before's
    frameHeardBytes: 0,  // the play position at the last frame drawn
    lastFrameAt: 0,
    kept: [],  // the frames of song-times, top row first, RGBA
    requests: 0,  // the player's requests this run: how often it polled the stream
    lastRequestAt: 0,  // performance.now() of the last request this run, 0 before the first
    longestWaitMs: 0,  // the longest the player waited for the page to take a request this
                       // run: the page's main thread held up or behind with its messages
    longestWaitAtFrames: 0,  // when: the frames played in this run by then
    seekFrom: null,  // where the last seek of this run started the song again
    seeks: 0,
  };
  page.recordSound = page.params.has('record-sound');
  const times = page.params.get('song-times');
  page.songTimes = () => (times ? times.split(',').map((t) => Number(t) >>> 0) : []);
  demoTestBefore(page, 'start', () => {
    if (page.phase !== 'ready' && page.phase !== 'ended') return;
    seen.startedAt = performance.now();
    seen.frames = 0;
    seen.songTimeMs = 0;
    seen.previousSongTimeMs = 0;
    seen.frameHeardBytes = 0;
    seen.seekFrom = null;
  });
  const seek = page.seek;
  page.seek = function (...args) {
    const from = seek.apply(this, args);
    if (from) {
      seen.seekFrom = from;
      seen.seeks++;
    }
    return from;
  };
  demoTestBefore(page, 'painted', () => {
    seen.startingShown = false;
    const button = page.element(page.calm ? 'calm' : 'start');
    requestAnimationFrame(() => {
      seen.startingShown = button.textContent === 'Starting…';
    });
  });
  demoTestBefore(page, 'frame', (songTimeMs) => {
    const now = performance.now();
    if (seen.frames === 0) seen.firstFrameAt = now;
    // The frame's song time was read behind the position last polled; the position goes on
    // being polled in a hidden page, where no frame is drawn.
    seen.lastFrameAt = now;
    seen.frameHeardBytes = page.heardBytes;
    seen.frames++;
    seen.previousSongTimeMs = seen.songTimeMs;
    seen.songTimeMs = songTimeMs;
  });
  demoTestBefore(page, 'ended', () => {
    seen.endedAt = performance.now();
  });
  // A frame drawn for song-times: width x height RGBA, bottom row first as GL reads it.
  page.keep = (address, width, height) => {
    const row = width * 4;
    const pixels = new Uint8Array(row * height);
    for (let y = 0; y < height; y++) {
      const from = address + (height - 1 - y) * row;
      pixels.set(HEAPU8.subarray(from, from + row), y * row);
    }
    seen.kept.push({ width, height, pixels });
  };
  demoTestBefore(sound, 'write', () => {
    seen.requests = 0;
    seen.lastRequestAt = 0;
    seen.longestWaitMs = 0;
    seen.longestWaitAtFrames = 0;
  });
  // A pause holds the player's requests back: the wait is counted from the resume.
  demoTestBefore(page, 'pause', () => {
    seen.lastRequestAt = 0;
  });
  // `at`, the context's frame when the worklet asked, shows how late the request is taken: a
  // main thread behind with the player's messages tops the queue up from an old count.
  demoTestBefore(sound, 'request', (played, silent, at) => {
    if (!sound.playing) return;
    seen.requests++;
    const now = performance.now();
    let waitMs = seen.lastRequestAt > 0 ? now - seen.lastRequestAt : 0;
    if (at !== undefined) {
      waitMs = Math.max(waitMs, (1000 * (sound.context.currentTime * sound.sampleRate - at)) /
                                sound.sampleRate);
    }
    if (waitMs > seen.longestWaitMs) {
      seen.longestWaitMs = waitMs;
      seen.longestWaitAtFrames = played - sound.start;
    }
    seen.lastRequestAt = now;
  });
  const latency = () => {
    const context = sound.context;
    if (!context) return null;
    const frames = sound.latencyFrames();
    return {
      base: context.baseLatency || 0,
      output: context.outputLatency || 0,
      offsetFrames: frames,
      offsetMs: (1000 * frames) / sound.sampleRate,
    };
  };
  window.demoTest = Object.freeze({
    get phase() { return page.phase; },
    get frames() { return seen.frames; },
    get runs() { return page.runs; },
    get calm() { return page.calm; },
    get songTimeMs() { return seen.songTimeMs; },
    get previousSongTimeMs() { return seen.previousSongTimeMs; },
    get ended() { return page.phase === 'ended'; },
    get error() { return page.errorText; },
    get soundProblem() { return page.soundProblem; },
    // From the start gesture to the first frame drawn, and from that frame to the end.
    get startToFirstFrameMs() { return seen.firstFrameAt - seen.startedAt; },
    get runningMs() { return seen.endedAt - seen.firstFrameAt; },
    // "Starting…" was painted before the start-up ran.
    get startingShown() { return seen.startingShown; },
    get keptFrames() { return seen.kept.length; },
    // What the context says of its delay to the loudspeaker, and what the position subtracts.
    get soundLatency() { return latency(); },
    get soundPlayer() { return sound.player(); },
    // The player's counts of this run: frames played, heard and queued, the frames of
    // silence it filled in after the run's sound began, and how it was asked.
    get sound() {
      return {
        played: sound.played - sound.start,
        heard: sound.heard,
        playedAtPoll: sound.playedAtPoll,
        queued: sound.sent - sound.skip - (sound.played - sound.start),
        silentFrames: sound.silent,
        requests: seen.requests,
        longestWaitMs: seen.longestWaitMs,
        longestWaitAtFrames: seen.longestWaitAtFrames,
        // The least the queue holds after a top-up: a main thread held up for longer leaves
        // the player without frames.
        queueMs: (1000 * (sound.leadFrames - sound.blockFrames)) / sound.sampleRate,
      };
    },
    // The play position the stream last read, in frames since the run's sound began.
    get heardFrames() { return page.heardBytes / 4; },
    // The same position, and the page's clock, as they were at the last frame drawn.
    get frameHeardFrames() { return seen.frameHeardBytes / 4; },
    get lastFrameAtMs() { return seen.lastFrameAt; },
    get heapInUse() { return Module._web_heap_in_use(); },
    get paused() { return page.paused; },
    get muted() { return page.muted; },
    get volume() { return page.volume; },
    // The show's length, flashes and pictures as the page tells them.
    get facts() { return page.facts; },
    // The last seek: {order, frame, target}, the order position the song went back to, the
    // frame of sound where it begins and the frame sought; and how many seeks there were.
    get seekFrom() { return seen.seekFrom; },
    get seeks() { return seen.seeks; },
    // The frames of sound from the song's start to what the page last heard.
    get elapsedFrames() { return page.elapsedFrames(); },
    // Where a test taps the sound the loudspeaker gets (after the volume).
    get soundOutput() { return sound.output; },
    get loadedPercent() { return page.loadedPercent; },
    get wakeLockHeld() { return !!page.wakeLock && page.wakeLock !== 'asking'; },
    // One kept frame: {width, height, rgba: base64, top row first}.
    frame(i) {
      const f = seen.kept[i];
      return f && { width: f.width, height: f.height, rgba: demoBase64(f.pixels) };
    },
    // What the sound device played in this run, 16-bit stereo little-endian, base64.
    async soundPlayed() {
      const samples = await sound.recording();
      return demoBase64(new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength));
    },
  });
}
