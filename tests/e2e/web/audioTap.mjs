// What a page plays, heard from inside the page: every Web Audio buffer source that starts is
// also connected to an analyser of the test's own. Shared by the browser and the shell suites.

/** A tone of `seconds` at 440 Hz and half of full scale, as a 48 kHz mono 16-bit WAV file. */
export function toneWav(seconds, rate = 48000) {
  const samples = Math.round(seconds * rate);
  const data = Buffer.alloc(44 + samples * 2);
  data.write('RIFF', 0);
  data.writeUInt32LE(36 + samples * 2, 4);
  data.write('WAVEfmt ', 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20);
  data.writeUInt16LE(1, 22);
  data.writeUInt32LE(rate, 24);
  data.writeUInt32LE(rate * 2, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write('data', 36);
  data.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i += 1) {
    data.writeInt16LE(Math.round(0.5 * 32767 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  }
  return data;
}

/**
 * Runs in the page before it plays anything. `window.__audioTap` answers what the analyser
 * hears now (the peak of its last 2048 samples), the audio clock, and for the last source
 * started: when it started, when it ended by itself (null until then), its buffer's length and
 * its speed.
 */
export function installAudioTap() {
  if (window.__audioTap) return;
  const start = AudioBufferSourceNode.prototype.start;
  let last = null;
  AudioBufferSourceNode.prototype.start = function tapped(...args) {
    const analyser = this.context.createAnalyser();
    analyser.fftSize = 2048;
    this.connect(analyser);
    const record = { source: this, analyser, context: this.context, startedAt: this.context.currentTime, endedAt: null, stopped: false };
    const stop = this.stop;
    this.stop = (...a) => {
      record.stopped = true;
      return stop.apply(this, a);
    };
    this.addEventListener('ended', () => {
      if (!record.stopped) record.endedAt = this.context.currentTime;
    });
    last = record;
    return start.apply(this, args);
  };
  window.__audioTap = () => {
    if (!last) return { level: 0, started: false };
    const samples = new Float32Array(last.analyser.fftSize);
    last.analyser.getFloatTimeDomainData(samples);
    let level = 0;
    for (const v of samples) level = Math.max(level, Math.abs(v));
    return {
      started: true,
      level: last.stopped || last.endedAt !== null ? 0 : level,
      clock: last.context.currentTime,
      startedAt: last.startedAt,
      endedAt: last.endedAt,
      length: last.source.buffer ? last.source.buffer.duration : 0,
      speed: last.source.playbackRate.value,
    };
  };
}
