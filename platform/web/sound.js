// The page's sound device: an AudioContext at 44,100 Hz that plays the 16-bit stereo frames
// of the audio stream's looping buffer. The frames are copied out of the buffer a little
// ahead of what has been played and queued in an AudioWorklet (or, on pages that have no
// worklets, in a ScriptProcessorNode on the main thread). The player counts the frames it
// has played, one render quantum at a time: that count is the play position the stream
// polls, so the picture follows what was heard, never what was merely queued.

// The player's queue. One definition serves both players: the worklet gets its source text.
class DemoPcmQueue {
  constructor(record) {
    this.blocks = [];
    this.offset = 0;  // in samples, into blocks[0]
    this.played = 0;  // frames
    this.kept = record ? [] : null;
  }
  push(block) {
    this.blocks.push(block);
  }
  clear() {
    this.blocks = [];
    this.offset = 0;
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
    this.played += done;
    return done;
  }
  // Everything played so far, when asked to keep it: 16-bit stereo samples in play order.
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
    this.stopped = false;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.block) this.queue.push(message.block);
      if (message.clear) this.queue.clear();
      if (message.stop) this.stopped = true;
      if (message.recording) this.port.postMessage({ recording: this.queue.recording() });
    };
  }
  process(inputs, outputs) {
    const out = outputs[0];
    if (this.queue.pull(out[0], out[1]) > 0) this.port.postMessage({ played: this.queue.played });
    return !this.stopped;
  }
}
registerProcessor('demo-pcm-player', DemoPcmPlayer);
`;

const demoSound = {
  sampleRate: 44100,
  // How far ahead of the play position frames are queued: enough to ride out a main thread
  // that is busy for a while. Every queued frame must be one the stream has already
  // rendered for that moment: the stream re-renders a chunk once the position has passed
  // it, and a top-up reaches at most twice the lead past the position the stream last saw,
  // so twice the lead stays well inside the buffer (topUp keeps it within a quarter each).
  leadFrames: 22050,
  context: null,
  node: null,
  queue: null,     // the ScriptProcessorNode's, on the main thread; null with a worklet
  played: 0,       // frames, as the player last said
  sent: 0,         // frames queued since the write
  ring: null,      // {address, frames} of the looping buffer in the wasm memory
  playing: false,
  recordingWaiters: [],

  // Sets the context up; called from the start gesture, so that the browser lets it play.
  // Resolves to '' when the sound can run, otherwise to why not.
  async prepare(record) {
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
      if (context.audioWorklet && window.AudioWorkletNode) {
        const url = URL.createObjectURL(new Blob([demoWorkletSource], { type: 'text/javascript' }));
        await context.audioWorklet.addModule(url);
        URL.revokeObjectURL(url);
        this.node = new AudioWorkletNode(context, 'demo-pcm-player', {
          numberOfInputs: 0,
          numberOfOutputs: 1,
          outputChannelCount: [2],
          processorOptions: { record },
        });
        this.node.port.onmessage = (event) => this.heard(event.data);
      } else {
        this.queue = new DemoPcmQueue(record);
        this.node = context.createScriptProcessor(1024, 0, 2);
        this.node.onaudioprocess = (event) => {
          const out = event.outputBuffer;
          this.queue.pull(out.getChannelData(0), out.getChannelData(1));
          this.played = this.queue.played;
        };
      }
      // A browser that holds the sound back past a gesture would leave the page waiting.
      const state = await Promise.race([
        resumed.then(() => context.state),
        new Promise((resolve) => setTimeout(() => resolve(context.state), 3000)),
      ]);
      if (state !== 'running') return fail('the browser keeps the sound suspended');
    } catch (error) {
      return fail('the sound cannot start (' + error.message + ')');
    }
    this.context = context;
    return '';
  },

  heard(message) {
    if (message.played !== undefined) this.played = message.played;
    if (message.recording !== undefined) {
      const waiters = this.recordingWaiters;
      this.recordingWaiters = [];
      for (const resolve of waiters) resolve(message.recording);
    }
  },

  post(message, transfer) {
    if (this.queue) {
      if (message.block) this.queue.push(message.block);
      if (message.clear) this.queue.clear();
    } else {
      this.node.port.postMessage(message, transfer || []);
    }
  },

  open() {
    if (this.context === null || this.node === null) return false;
    this.context.resume().catch(() => {});
    return true;
  },

  // Starts playing the looping buffer from its first frame.
  write(heap, address, frames) {
    this.ring = { address, frames };
    // The player counts on across writes; the position counts from this one.
    this.start = this.played;
    this.sent = 0;
    this.playing = true;
    this.topUp(heap);
    this.node.connect(this.context.destination);
  },

  // The bytes played since the write, wrapping at 2^32; queues what is due first.
  position(heap) {
    if (!this.playing) return 0;
    this.topUp(heap);
    return ((this.played - this.start) * 4) >>> 0;
  },

  topUp(heap) {
    const ring = this.ring;
    const target = this.played - this.start + Math.min(this.leadFrames, ring.frames >> 2);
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

  // What the context says of its delay to the loudspeaker, in seconds (0 where unknown).
  latency() {
    const context = this.context;
    return context ? { base: context.baseLatency || 0, output: context.outputLatency || 0 } : null;
  },

  // What the player has played, when it was asked to keep it (the page's test state).
  recording() {
    if (!this.node) return Promise.resolve(new Int16Array(0));
    if (this.queue) return Promise.resolve(this.queue.recording());
    return new Promise((resolve) => {
      this.recordingWaiters.push(resolve);
      this.node.port.postMessage({ recording: true });
    });
  },
};
