// The page's sound device: an AudioContext at 44,100 Hz that plays the 16-bit stereo frames
// of the audio stream's looping buffer. The frames are copied out of the buffer ahead of what
// has been played and queued in an AudioWorklet (or, on pages that have no worklets, in a
// ScriptProcessorNode on the main thread). The player counts the frames it has played, one
// render quantum at a time: that count, less the delay the context reports between the
// player and the loudspeaker, is the play position the stream polls, so the picture follows
// what is heard, never what was merely queued.
//
// The player's own requests drive the stream: every count the worklet posts (or every block
// the main-thread player fills) polls the stream and tops the queue up. A browser stops the
// animation frames of a hidden page altogether but keeps its sound running and delivers the
// worklet's messages, so the music goes on while another tab is in front.

// The player's queue. One definition serves both players: the worklet gets its source text.
class DemoPcmQueue {
  constructor(record) {
    this.blocks = [];
    this.offset = 0;  // in samples, into blocks[0]
    this.played = 0;  // frames, over all runs
    this.silent = 0;  // frames filled with silence since this run's sound began
    this.began = false;
    this.record = record;
    this.kept = record ? [] : null;
  }
  push(block) {
    this.blocks.push(block);
  }
  clear() {
    this.blocks = [];
    this.offset = 0;
    this.began = false;
  }
  // A new run: its recording and its silence count start afresh.
  restart() {
    this.clear();
    this.silent = 0;
    this.afresh();
  }
  // The sound from here on is what a recording holds: after a seek, what plays from its
  // target.
  afresh() {
    this.kept = this.record ? [] : null;
  }
  // One message of the page's; the worklet and the main-thread player both take them.
  // Returns the recording when the message asks for it.
  take(message) {
    if (message.restart) this.restart();
    if (message.afresh) this.afresh();
    if (message.block) this.push(message.block);
    if (message.clear) this.clear();
    return message.recording ? this.recording() : null;
  }
  // Fills both channels with the next queued frames, silence where the queue runs dry, and
  // returns how many frames came from the queue.
  pull(left, right) {
    const frames = left.length;
    let done = 0;
    while (done < frames && this.blocks.length > 0) {
      const block = this.blocks[0];
      const n = Math.min(frames - done, (block.length - this.offset) >> 1);
      for (let i = 0; i < n; i++) {
        left[done + i] = block[this.offset + 2 * i] / 32768;
        right[done + i] = block[this.offset + 2 * i + 1] / 32768;
      }
      if (this.kept) this.kept.push(block.subarray(this.offset, this.offset + 2 * n));
      done += n;
      this.offset += 2 * n;
      if (this.offset >= block.length) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    left.fill(0, done);
    right.fill(0, done);
    if (done > 0) this.began = true;
    // A gap in the sound: the queue ran dry while the run plays.
    if (this.began) this.silent += frames - done;
    this.played += done;
    return done;
  }
  // Everything played in this run, when asked to keep it: 16-bit stereo samples in play order.
  recording() {
    const parts = this.kept || [];
    let length = 0;
    for (const part of parts) length += part.length;
    const all = new Int16Array(length);
    let at = 0;
    for (const part of parts) {
      all.set(part, at);
      at += part.length;
    }
    return all;
  }
}

const demoWorkletSource = DemoPcmQueue.toString() + `
class DemoPcmPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.queue = new DemoPcmQueue(options.processorOptions.record);
    this.port.onmessage = (event) => {
      const recording = this.queue.take(event.data);
      if (recording) this.port.postMessage({ recording });
    };
  }
  process(inputs, outputs) {
    const out = outputs[0];
    const queue = this.queue;
    queue.pull(out[0], out[1]);
    // Every quantum of a run is a request for more: the page polls the stream on it. The
    // context's frame at its end tells the page how late it takes the request.
    if (queue.began) {
      this.port.postMessage({ played: queue.played, silent: queue.silent,
                              at: currentFrame + out[0].length });
    }
    return true;
  }
}
registerProcessor('demo-pcm-player', DemoPcmPlayer);
`;

const demoSound = {
  sampleRate: 44100,
  // How far ahead of the play position frames are queued: a main thread that is busy for
  // longer than a second (a stall, a slow tab beside it) must not silence the sound.
  leadFrames: 66150,
  // Queued in blocks of at least this many frames, not one message per quantum.
  blockFrames: 2048,
  // The main-thread player's block: the main thread must answer within about one, or the
  // browser plays silence in its place. A hidden page's tasks wait tens to hundreds of
  // milliseconds: in five hidden seconds blocks of 1024 frames lost 575 ms of sound, of 8192
  // 81 ms, of 16384 (372 ms) none. The sound is heard one block later, which the position
  // allows for.
  mainThreadBlockFrames: 16384,
  context: null,
  node: null,
  output: null,    // the gain the viewer's volume sets, after everything the tests record
  volume: 1,
  muted: false,
  paused: false,   // the context is held still: no sound, and the position stands
  queue: null,     // the ScriptProcessorNode's, on the main thread; null with a worklet
  mainThreadDue: -1,  // the context's frame where its next block should begin; -1: unknown
  played: 0,       // frames, as the player last said
  silent: 0,       // frames of silence in this run, as the player last said
  start: 0,        // the player's count at the write
  sent: 0,         // frames queued since the write, the skip included
  skip: 0,         // frames of the buffer's song passed over unheard at the write (a seek)
  told: 0,         // how much of the skip the position has told the stream
  heard: 0,        // the position last reported, in frames since the write
  playedAtPoll: 0,  // the player's count, since the write, when it was reported
  seen: 0,         // the position the stream last polled, in frames since the write
  ring: null,      // {address, frames, chunkFrames} of the looping buffer in the wasm memory
  playing: false,
  recordingWaiters: [],
  onRequest: null,  // the page's poll of the stream, called on every request of the player

  // Sets the context up; called from the start gesture, so that the browser lets it play.
  // Resolves to '' when the sound can run, otherwise to why not. A second run uses the
  // context and player of the first.
  async prepare(record) {
    this.paused = false;
    if (this.context) {
      this.post({ restart: true });
      return this.resumed(this.context, this.context.resume());
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return 'this browser has no Web Audio';
    let context;
    try {
      context = new Context({ sampleRate: this.sampleRate, latencyHint: 'interactive' });
    } catch (error) {
      return 'the browser refuses sound at 44,100 Hz (' + error.message + ')';
    }
    const resumed = context.resume();
    const fail = (why) => {
      context.close().catch(() => {});
      return why;
    };
    if (context.sampleRate !== this.sampleRate) {
      return fail('the sound runs at ' + context.sampleRate + ' Hz, not 44,100 Hz');
    }
    try {
      this.node = (await this.worklet(context, record)) || this.mainThreadPlayer(context, record);
    } catch (error) {
      return fail('the sound cannot start (' + error.message + ')');
    }
    const problem = await this.resumed(context, resumed);
    if (problem) return fail(problem);
    this.context = context;
    this.output = context.createGain();
    this.output.connect(context.destination);
    this.setVolume(this.volume, this.muted);
    return '';
  },

  // A browser that holds the sound back past a gesture would leave the page waiting.
  async resumed(context, resuming) {
    const state = await Promise.race([
      resuming.then(() => context.state, () => context.state),
      new Promise((resolve) => setTimeout(() => resolve(context.state), 3000)),
    ]);
    return state === 'running' ? '' : 'the browser keeps the sound suspended';
  },

  // The worklet player; null where the page has none or it does not load (a page opened
  // from a file may refuse the worklet's script).
  async worklet(context, record) {
    if (!context.audioWorklet || !window.AudioWorkletNode) return null;
    const url = URL.createObjectURL(new Blob([demoWorkletSource], { type: 'text/javascript' }));
    try {
      await context.audioWorklet.addModule(url);
    } catch {
      return null;
    } finally {
      URL.revokeObjectURL(url);
    }
    const node = new AudioWorkletNode(context, 'demo-pcm-player', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: { record },
    });
    node.port.onmessage = (event) => this.message(event.data);
    return node;
  },

  // A main thread held up past the node's own buffer misses blocks: the browser plays
  // silence in their place and asks for the next one later than the last one's end. That
  // gap is silence the listener hears though the queue never ran dry, counted here.
  mainThreadPlayer(context, record) {
    const queue = new DemoPcmQueue(record);
    this.queue = queue;
    const node = context.createScriptProcessor(this.mainThreadBlockFrames, 0, 2);
    node.onaudioprocess = (event) => {
      const out = event.outputBuffer;
      const at = Math.round(event.playbackTime * this.sampleRate);
      const due = this.mainThreadDue;
      // A block missed is a whole block late; less is the context's own jitter in saying
      // when a block plays (a few quanta around a pause).
      if (queue.began && due >= 0 && at - due >= out.length / 2) queue.silent += at - due;
      this.mainThreadDue = at + out.length;
      queue.pull(out.getChannelData(0), out.getChannelData(1));
      if (queue.began) this.request(queue.played, queue.silent);
    };
    return node;
  },

  message(message) {
    if (message.played !== undefined) this.request(message.played, message.silent, message.at);
    if (message.recording !== undefined) {
      const waiters = this.recordingWaiters;
      this.recordingWaiters = [];
      for (const resolve of waiters) resolve(message.recording);
    }
  },

  // The player has played up to `played`: the stream renders what is due, and the queue is
  // topped up from what it has rendered. (The worklet's messages also carry the context's
  // frame when it asked, `at`, for the test state.)
  request(played, silent) {
    this.played = played;
    this.silent = silent;
    if (!this.playing) return;
    if (this.onRequest) this.onRequest();
    if (this.playing) this.topUp(HEAPU8);
  },

  post(message, transfer) {
    if (this.queue) {
      this.queue.take(message);
    } else if (this.node) {
      this.node.port.postMessage(message, transfer || []);
    }
  },

  open() {
    if (this.context === null || this.node === null) return false;
    if (!this.paused) this.context.resume().catch(() => {});
    return true;
  },

  // 0..1, and muted or not: what the loudspeaker gets, not what the player plays.
  setVolume(volume, muted) {
    this.volume = volume;
    this.muted = muted;
    if (this.output) this.output.gain.value = muted ? 0 : volume;
  },

  // Holds the sound still, or lets it go on: the player, its count and so the position (and
  // with it the picture) stop and go on together.
  pause(paused) {
    this.paused = paused;
    // Held still, the context's blocks begin afresh: no gap to count across a pause.
    this.mainThreadDue = -1;
    if (!this.context) return Promise.resolve();
    return (paused ? this.context.suspend() : this.context.resume()).catch(() => {});
  },

  // Starts playing the looping buffer from its first frame; the stream rewrites it in steps
  // of chunkFrames.
  write(heap, address, frames, chunkFrames, skip) {
    this.ring = { address, frames, chunkFrames };
    // The player counts on across writes; the position counts from this one.
    this.start = this.played;
    this.skip = skip;
    this.told = 0;
    this.sent = skip;
    this.heard = 0;
    this.playedAtPoll = 0;
    this.silent = 0;
    this.seen = 0;
    this.playing = true;
    this.post({ afresh: true });
    this.topUp(heap);
    this.node.connect(this.output);
  },

  // The stream has not yet been told all of the skip.
  behind() {
    return this.playing && this.told < this.skip;
  },

  // Frames between the player and the loudspeaker, as the context reports them now.
  latencyFrames() {
    const context = this.context;
    const seconds = (context.baseLatency || 0) + (context.outputLatency || 0);
    const block = this.queue ? this.mainThreadBlockFrames : 0;
    return Math.max(0, Math.round(seconds * this.sampleRate)) + block;
  },

  // The bytes heard since the write, wrapping at 2^32: what the player has played less
  // what is still on its way to the loudspeaker. Never goes back, even when the reported
  // delay grows.
  // A skip is told half a buffer a poll, nothing played meanwhile: the stream renders
  // chunk after chunk of it unheard.
  position(heap) {
    if (!this.playing) return 0;
    if (this.told < this.skip) {
      this.told = Math.min(this.skip, this.told + (this.ring.frames >> 1));
      this.heard = this.told;
      this.seen = this.heard;
      return (this.heard * 4) >>> 0;
    }
    this.topUp(heap);
    this.playedAtPoll = this.played - this.start;
    const heard = this.skip + this.playedAtPoll - this.latencyFrames();
    if (heard > this.heard) this.heard = heard;
    this.seen = this.heard;
    return (this.heard * 4) >>> 0;
  },

  // Queues what is due, as far as the stream has rendered it: once the stream has seen the
  // position in chunk c, the buffer holds the song from the start of c for one whole buffer
  // ahead; the chunk beyond is rewritten only after the position has passed it.
  topUp(heap) {
    if (this.told < this.skip) return;
    const ring = this.ring;
    const rendered = this.seen - (this.seen % ring.chunkFrames) + ring.frames;
    const target = Math.min(this.skip + this.played - this.start + this.leadFrames, rendered);
    if (target - this.sent < this.blockFrames && this.sent > this.skip) return;
    while (this.sent < target) {
      const at = this.sent % ring.frames;
      const n = Math.min(target - this.sent, ring.frames - at);
      const first = ring.address + at * 4;
      // A copy: the stream rewrites the buffer behind the play position.
      const block = new Int16Array(heap.buffer.slice(first, first + n * 4));
      this.post({ block }, [block.buffer]);
      this.sent += n;
    }
  },

  reset() {
    if (!this.playing) return;
    this.playing = false;
    this.post({ clear: true });
    this.node.disconnect();
  },

  // The device is done with: the context lets the system's sound go until a new start.
  close() {
    this.reset();
    if (this.context) this.context.suspend().catch(() => {});
  },

  // Which player plays: 'worklet', 'main thread', or '' without sound.
  player() {
    if (!this.context) return '';
    return this.queue ? 'main thread' : 'worklet';
  },

  // What the player has played in this run, when it was asked to keep it.
  recording() {
    if (!this.node) return Promise.resolve(new Int16Array(0));
    if (this.queue) return Promise.resolve(this.queue.take({ recording: true }));
    return new Promise((resolve) => {
      this.recordingWaiters.push(resolve);
      this.node.port.postMessage({ recording: true });
    });
  },
};
