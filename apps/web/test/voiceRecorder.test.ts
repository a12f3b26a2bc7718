import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  appendLevel,
  levelOf,
  MICROPHONE_TEXTS,
  microphoneProblem,
  pickRecordingFormat,
  VoiceRecorder,
  wavOf,
  type AnalyserLike,
  type RecorderLike,
  type RecorderPlatform,
} from '@/components/chat/voiceRecorder';

describe('why the microphone did not open', () => {
  it.each([
    ['refused by the user or the system', new DOMException('Permission denied', 'NotAllowedError'), 'denied'],
    ['refused for the page', new DOMException('Insecure', 'SecurityError'), 'denied'],
    ['no device', new DOMException('Requested device not found', 'NotFoundError'), 'missing'],
    ['no device to meet the constraints (WebKit without sound devices)', new DOMException('Invalid constraint', 'OverconstrainedError'), 'missing'],
    ['no capture in the page at all', new TypeError("Cannot read properties of undefined (reading 'getUserMedia')"), 'missing'],
    ['a device that will not start', new DOMException('Could not start audio source', 'NotReadableError'), 'unavailable'],
    ['anything else', new Error('odd'), 'unavailable'],
  ])('%s', (_name, err, problem) => {
    expect(microphoneProblem(err)).toBe(problem);
  });

  it('tells the two apart in both languages', () => {
    expect(MICROPHONE_TEXTS.denied).toEqual({ en: 'Microphone access denied', ar: 'تعذّر الوصول إلى الميكروفون' });
    expect(MICROPHONE_TEXTS.missing.en).toBe('No microphone found');
    expect(new Set(Object.values(MICROPHONE_TEXTS).flatMap((t) => [t.en, t.ar])).size).toBe(6);
  });
});

describe('recording format', () => {
  const cases: Array<[string, string[], string]> = [
    ['Opus in WebM first', ['audio/webm;codecs=opus', 'audio/wav', 'audio/mp4'], 'audio/webm;codecs=opus'],
    ['then the samples as WAV, before an MP4 recorder that drops the end', ['audio/wav', 'audio/mp4'], 'audio/wav'],
    ['then MP4', ['audio/mp4'], 'audio/mp4'],
    ['else plain WebM', [], 'audio/webm'],
  ];
  it.each(cases)('%s', (_name, supported, expected) => {
    expect(pickRecordingFormat((type) => supported.includes(type))).toBe(expected);
  });
});

describe('recorded samples as WAV', () => {
  it('is 16-bit mono PCM at the given rate, every sample kept and clipped to full scale', async () => {
    const wav = wavOf([Float32Array.from([0, 0.5, -0.5]), Float32Array.from([1, -1, 2])], 48000);
    expect(wav.type).toBe('audio/wav');
    const view = new DataView(await wav.arrayBuffer());
    const text = (at: number) => String.fromCharCode(...Array.from({ length: 4 }, (_, i) => view.getUint8(at + i)));
    expect([text(0), text(8), text(12), text(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect([view.getUint16(22, true), view.getUint32(24, true), view.getUint16(34, true), view.getUint32(40, true)]).toEqual([1, 48000, 16, 12]);
    expect(Array.from({ length: 6 }, (_, i) => view.getInt16(44 + 2 * i, true))).toEqual([0, 16383, -16384, 32767, -32768, 32767]);
    expect(view.byteLength).toBe(44 + 12);
  });
});

describe('levels', () => {
  it('is min(1, 3 × rms) around 128', () => {
    expect(levelOf(new Uint8Array(256).fill(128))).toBe(0);
    expect(levelOf(new Uint8Array(256).fill(160))).toBeCloseTo(0.75);
    expect(levelOf(Uint8Array.from({ length: 256 }, (_, i) => (i % 2 ? 0 : 255)))).toBe(1);
  });
  it('keeps only the last 48', () => {
    let levels: number[] = [];
    for (let i = 0; i < 50; i += 1) levels = appendLevel(levels, i);
    expect(levels).toHaveLength(48);
    expect(levels[0]).toBe(2);
    expect(levels.at(-1)).toBe(49);
  });
});

class FakeRecorder implements RecorderLike {
  state = 'inactive';
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  timeslice?: number;
  recordedSeconds?: number;
  /** What `recordedSeconds` becomes at the stop, for a recorder that knows it. */
  lengthAtStop?: number;
  discard = vi.fn();
  start(timeslice?: number) {
    this.state = 'recording';
    this.timeslice = timeslice;
  }
  stop() {
    if (this.state !== 'recording') throw new Error('not recording');
    this.state = 'inactive';
    this.recordedSeconds = this.lengthAtStop;
    // A browser delivers the last piece and then the stop event, each later.
    queueMicrotask(() => {
      this.ondataavailable?.({ data: new Blob(['tail']) });
      this.onstop?.();
    });
  }
  emit(text: string) {
    this.ondataavailable?.({ data: new Blob([text]) });
  }
}

function fakePlatform(options: { denied?: boolean; level?: number; granted?: boolean; formats?: string[] } = {}) {
  const tracks = [{ stop: vi.fn() }];
  const stream = { getTracks: () => tracks } as unknown as MediaStream;
  const analyser: AnalyserLike = {
    fftSize: 2048,
    smoothingTimeConstant: 0.8,
    getByteTimeDomainData: (target) => target.fill(options.level ?? 160),
  };
  const close = vi.fn(() => Promise.reject(new Error('already closed')));
  const recorders: FakeRecorder[] = [];
  const calls: { constraints?: MediaStreamConstraints; sampleRate?: number; options?: unknown; opened: number; order: string[] } = {
    opened: 0,
    order: [],
  };
  const platform: RecorderPlatform = {
    getUserMedia: async (constraints) => {
      calls.constraints = constraints;
      calls.opened += 1;
      if (options.denied) throw new DOMException('Permission denied', 'NotAllowedError');
      return stream;
    },
    createAudioContext: (sampleRate) => {
      calls.sampleRate = sampleRate;
      calls.order.push('meter');
      return { createMediaStreamSource: () => ({ connect: () => undefined }), createAnalyser: () => analyser, close };
    },
    isTypeSupported: (type) => (options.formats ?? ['audio/webm;codecs=opus']).includes(type),
    createRecorder: (_stream, recorderOptions) => {
      calls.options = recorderOptions;
      const r = new FakeRecorder();
      recorders.push(r);
      calls.order.push('recorder');
      return r;
    },
    setInterval: (run, ms) => setInterval(run, ms),
    clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
    now: () => Date.now(),
    microphoneGranted: async () => options.granted ?? true,
  };
  return { platform, tracks, analyser, close, recorders, calls };
}

describe('voice recorder', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('records from the microphone opened ahead of the press, and starts the recorder before the meter', async () => {
    const { platform, calls, tracks } = fakePlatform();
    const recorder = new VoiceRecorder(platform);
    expect(await recorder.warmUp()).toBe(true);
    expect(calls.opened).toBe(1);
    await recorder.startRecording();
    expect(calls.opened).toBe(1);
    expect(calls.order).toEqual(['recorder', 'meter']);
    recorder.cancelRecording();
    expect(tracks[0].stop).toHaveBeenCalled();
  });

  it('where the recorder is its own sample taker, makes it ahead with the microphone, records with it, and frees one not used', async () => {
    const { platform, recorders, calls } = fakePlatform({ formats: ['audio/wav'] });
    const recorder = new VoiceRecorder(platform);
    await recorder.warmUp();
    expect(recorders).toHaveLength(1);
    expect(calls.options).toEqual({ mimeType: 'audio/wav', audioBitsPerSecond: 48_000 });
    await recorder.startRecording();
    expect(recorders).toHaveLength(1);
    expect(recorders[0].state).toBe('recording');
    recorder.cancelRecording();

    const idle = fakePlatform({ formats: ['audio/wav'] });
    const unused = new VoiceRecorder(idle.platform);
    await unused.warmUp();
    unused.coolDown();
    expect(idle.recorders[0].discard).toHaveBeenCalledOnce();

    // Let go of while the microphone is still opening: the recorder made once it opens goes too.
    const early = fakePlatform({ formats: ['audio/wav'] });
    const hurried = new VoiceRecorder(early.platform);
    const warming = hurried.warmUp();
    hurried.coolDown();
    await warming;
    await vi.advanceTimersByTimeAsync(0);
    expect(early.recorders).toHaveLength(1);
    expect(early.recorders[0].discard).toHaveBeenCalledOnce();
  });

  it('lets go of a microphone opened ahead of a press that did not come, and opens none that would ask', async () => {
    const open = fakePlatform();
    const recorder = new VoiceRecorder(open.platform);
    await recorder.warmUp();
    recorder.coolDown();
    await vi.advanceTimersByTimeAsync(0);
    expect(open.tracks[0].stop).toHaveBeenCalled();
    await recorder.startRecording();
    expect(open.calls.opened).toBe(2);
    recorder.cancelRecording();

    const asking = fakePlatform({ granted: false });
    expect(await new VoiceRecorder(asking.platform).warmUp()).toBe(false);
    expect(asking.calls.opened).toBe(0);
  });

  it('opens a mono 48 kHz microphone, meters it and records Opus at 48 kbit/s in 100 ms pieces', async () => {
    const { platform, analyser, recorders, calls } = fakePlatform();
    const recorder = new VoiceRecorder(platform);
    await recorder.startRecording();
    expect(calls.constraints).toEqual({
      audio: { channelCount: 1, sampleRate: 48000, echoCancellation: true, noiseSuppression: true },
    });
    expect(calls.sampleRate).toBe(48000);
    expect([analyser.fftSize, analyser.smoothingTimeConstant]).toEqual([256, 0.7]);
    expect(calls.options).toEqual({ mimeType: 'audio/webm;codecs=opus', audioBitsPerSecond: 48000 });
    expect(recorders[0].timeslice).toBe(100);
    expect(recorder.getState()).toEqual({ isRecording: true, duration: 0, waveform: [] });

    await vi.advanceTimersByTimeAsync(2000);
    const state = recorder.getState();
    expect(state.duration).toBe(2);
    expect(state.waveform).toHaveLength(25); // one level every 80 ms
    expect(state.waveform[0]).toBeCloseTo(0.75);
    await vi.advanceTimersByTimeAsync(2000);
    expect(recorder.getState().waveform).toHaveLength(48);
  });

  it('stop resolves with every non-empty piece in one recording and lets the microphone go', async () => {
    const { platform, tracks, close, recorders } = fakePlatform();
    const recorder = new VoiceRecorder(platform);
    await recorder.startRecording();
    recorders[0].emit('ab');
    recorders[0].ondataavailable?.({ data: new Blob([]) });
    recorders[0].emit('cd');
    const stopping = recorder.stopRecording();
    expect(recorder.getState().isRecording).toBe(false);
    const recording = await stopping;
    expect(recording?.type).toBe('audio/webm;codecs=opus');
    expect(await recording?.text()).toBe('abcdtail');
    expect(tracks[0].stop).toHaveBeenCalled();
    expect(close).toHaveBeenCalled();
    // Timers are gone: the duration stands still.
    const duration = recorder.getState().duration;
    await vi.advanceTimersByTimeAsync(3000);
    expect(recorder.getState().duration).toBe(duration);
    // A second stop has nothing to stop.
    expect(await recorder.stopRecording()).toBeNull();
  });

  // A busy page runs its timers late: the clock moves on while no tick comes.
  it('counts the seconds the clock counted when its ticks come late, up to the stop', async () => {
    const { platform } = fakePlatform();
    const recorder = new VoiceRecorder(platform);
    await recorder.startRecording();
    vi.setSystemTime(Date.now() + 2_600);
    await vi.advanceTimersByTimeAsync(1000); // the first tick, 3.6 s in
    expect(recorder.getState().duration).toBe(3);
    vi.setSystemTime(Date.now() + 900); // 4.5 s in, the next tick not yet come
    const stopping = recorder.stopRecording();
    expect(recorder.getState()).toMatchObject({ isRecording: false, duration: 4 });
    await stopping;
  });

  it('takes the whole seconds of the recording itself where the recorder knows its length', async () => {
    const { platform, recorders } = fakePlatform({ formats: ['audio/wav'] });
    const recorder = new VoiceRecorder(platform);
    await recorder.startRecording();
    await vi.advanceTimersByTimeAsync(2_900);
    // Samples from before the start came in late and are in the recording.
    recorders[0].lengthAtStop = 3.3;
    const stopping = recorder.stopRecording();
    expect(recorder.getState().duration).toBe(3);
    await stopping;
  });

  it('cancel drops the data, resets duration and levels, and answers a pending stop with nothing', async () => {
    const { platform, tracks, close, recorders } = fakePlatform();
    const recorder = new VoiceRecorder(platform);
    await recorder.startRecording();
    await vi.advanceTimersByTimeAsync(1500);
    recorders[0].emit('ab');
    const stopping = recorder.stopRecording();
    recorder.cancelRecording();
    expect(await stopping).toBeNull();
    expect(recorder.getState()).toEqual({ isRecording: false, duration: 0, waveform: [] });
    expect(tracks[0].stop).toHaveBeenCalled();
    expect(close).toHaveBeenCalled();
  });

  it('cancel while recording stops the recorder without its stop handler', async () => {
    const { platform, recorders } = fakePlatform();
    const recorder = new VoiceRecorder(platform);
    await recorder.startRecording();
    recorder.cancelRecording();
    expect(recorders[0].state).toBe('inactive');
    expect(recorders[0].onstop).toBeNull();
  });

  it('reaching 300 s stops by itself; the recording is not handed out', async () => {
    const { platform, tracks, recorders } = fakePlatform();
    const recorder = new VoiceRecorder(platform);
    const seen: boolean[] = [];
    recorder.subscribe((s) => seen.push(s.isRecording));
    await recorder.startRecording();
    await vi.advanceTimersByTimeAsync(299_000);
    expect(recorder.getState()).toMatchObject({ isRecording: true, duration: 299 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(recorder.getState()).toMatchObject({ isRecording: false, duration: 300 });
    expect(recorders[0].state).toBe('inactive');
    await vi.advanceTimersByTimeAsync(0);
    expect(tracks[0].stop).toHaveBeenCalled();
    expect(await recorder.stopRecording()).toBeNull();
    await vi.advanceTimersByTimeAsync(5000);
    expect(recorder.getState().duration).toBe(300);
    expect(seen.at(-1)).toBe(false);
  });

  it('a refused microphone rejects the start and leaves nothing running', async () => {
    const { platform, recorders } = fakePlatform({ denied: true });
    const recorder = new VoiceRecorder(platform);
    await expect(recorder.startRecording()).rejects.toThrow('Permission denied');
    expect(recorders).toHaveLength(0);
    expect(recorder.getState().isRecording).toBe(false);
  });

  it('a start while recording is ignored', async () => {
    const { platform, recorders } = fakePlatform();
    const recorder = new VoiceRecorder(platform);
    await recorder.startRecording();
    await vi.advanceTimersByTimeAsync(1000);
    await recorder.startRecording();
    expect(recorders).toHaveLength(1);
    expect(recorder.getState().duration).toBe(1);
  });
});
