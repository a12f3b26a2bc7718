// Voice-note recording outside React: microphone, media recorder, level meter and the two
// timers. The hook useVoiceRecorder mirrors its state into a component; the platform pieces
// are passed in, so the limits and the stop/cancel rules run in tests without a browser.

import { isInShell } from '@/lib/bridge';
import { WAVEFORM_LEVELS } from './composer';

export const MAX_RECORDING_SECONDS = 300;
export const SAMPLE_RATE = 48_000;
export const RECORDER_BITS_PER_SECOND = 48_000;
const recorderOptions = (mimeType: string) => ({ mimeType, audioBitsPerSecond: RECORDER_BITS_PER_SECOND });
export const DATA_EVERY_MS = 100;
export const LEVEL_EVERY_MS = 80;
export const ANALYSER_FFT_SIZE = 256;
export const ANALYSER_SMOOTHING = 0.7;

export const AUDIO_CONSTRAINTS: MediaStreamConstraints = {
  audio: { channelCount: 1, sampleRate: SAMPLE_RATE, echoCancellation: true, noiseSuppression: true },
};

export const WAV_FORMAT = 'audio/wav';

/**
 * Opus in WebM where the recorder has it; else the microphone's own samples as WAV where the
 * page can take them (the desktop shell's web view records MP4 only in whole fragments of
 * about a second and drops the last one, so a note lost up to a second of its end); else MP4,
 * else plain WebM.
 */
export function pickRecordingFormat(isTypeSupported: (type: string) => boolean): string {
  if (isTypeSupported('audio/webm;codecs=opus')) return 'audio/webm;codecs=opus';
  if (isTypeSupported(WAV_FORMAT)) return WAV_FORMAT;
  if (isTypeSupported('audio/mp4')) return 'audio/mp4';
  return 'audio/webm';
}

/** Mono samples (-1..1) as a 16-bit PCM WAV file. */
export function wavOf(chunks: readonly Float32Array[], sampleRate: number): Blob {
  const count = chunks.reduce((n, c) => n + c.length, 0);
  const view = new DataView(new ArrayBuffer(44 + count * 2));
  const text = (at: number, value: string) => {
    for (let i = 0; i < value.length; i += 1) view.setUint8(at + i, value.charCodeAt(i));
  };
  text(0, 'RIFF');
  view.setUint32(4, 36 + count * 2, true);
  text(8, 'WAVEfmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, count * 2, true);
  let at = 44;
  for (const chunk of chunks) {
    for (const sample of chunk) {
      const v = Math.max(-1, Math.min(1, sample));
      view.setInt16(at, v < 0 ? v * 0x8000 : v * 0x7fff, true);
      at += 2;
    }
  }
  return new Blob([view.buffer], { type: WAV_FORMAT });
}

const PCM_BLOCK = 1024;

/**
 * A recorder of the microphone's samples, handed out as one WAV file when it stops. Its audio
 * graph runs from the moment it is made and keeps samples only while recording: made ahead of
 * the press (with the microphone opened ahead), it is running when the press comes, where one
 * started at the press loses what is said while its context starts (hundreds of milliseconds
 * on a busy machine).
 */
class SampleRecorder implements RecorderLike {
  state = 'inactive';
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  recordedSeconds?: number;
  private context: AudioContext | null;
  private chunks: Float32Array[] = [];

  constructor(stream: MediaStream) {
    const Ctor = window.AudioContext ?? (window as unknown as { webkitAudioContext: typeof AudioContext }).webkitAudioContext;
    const context = new Ctor({ sampleRate: SAMPLE_RATE });
    void context.resume().catch(() => {});
    const source = context.createMediaStreamSource(stream);
    const taker = context.createScriptProcessor(PCM_BLOCK, 1, 1);
    taker.onaudioprocess = (event) => {
      if (this.state === 'recording') this.chunks.push(new Float32Array(event.inputBuffer.getChannelData(0)));
    };
    source.connect(taker);
    // Its output stays silent; connected, so that the graph pulls the samples through it.
    taker.connect(context.destination);
    this.context = context;
  }

  start(): void {
    this.chunks = [];
    // Within the press, so a web view that held the context until a gesture lets it run now.
    void this.context?.resume().catch(() => {});
    this.state = 'recording';
  }

  /** Lets go of the graph of a recorder that was never started. */
  discard(): void {
    if (this.state === 'recording') return;
    void this.context?.close().catch(() => {});
    this.context = null;
  }

  stop(): void {
    if (this.state !== 'recording') throw new Error('not recording');
    this.state = 'inactive';
    const context = this.context;
    this.context = null;
    const rate = context?.sampleRate ?? SAMPLE_RATE;
    const recording = wavOf(this.chunks, rate);
    this.recordedSeconds = this.chunks.reduce((n, c) => n + c.length, 0) / rate;
    this.chunks = [];
    void context?.close().catch(() => {});
    setTimeout(() => {
      this.ondataavailable?.({ data: recording });
      this.onstop?.();
    }, 0);
  }
}

/** min(1, 3 × rms) of the analyser's time-domain bytes around their midpoint 128. */
export function levelOf(samples: ArrayLike<number>): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i += 1) {
    const v = (samples[i] - 128) / 128;
    sum += v * v;
  }
  return Math.min(1, 3 * Math.sqrt(sum / samples.length));
}

/** The levels with one more appended, keeping the last 48. */
export function appendLevel(levels: readonly number[], level: number): number[] {
  const next = [...levels, level];
  return next.length > WAVEFORM_LEVELS ? next.slice(next.length - WAVEFORM_LEVELS) : next;
}

export type MicrophoneProblem = 'denied' | 'missing' | 'unavailable';

/**
 * Why the microphone did not open: the user or the system refused it, there is none (or
 * the page has no capture at all), or it is there but would not start.
 */
export function microphoneProblem(err: unknown): MicrophoneProblem {
  const name = err && typeof err === 'object' ? String((err as { name?: unknown }).name ?? '') : '';
  switch (name) {
    case 'NotAllowedError':
    case 'PermissionDeniedError':
    case 'SecurityError':
      return 'denied';
    case 'NotFoundError':
    case 'DevicesNotFoundError':
    // A machine without capture devices cannot meet any audio constraint.
    case 'OverconstrainedError':
    // No capture interface in this page.
    case 'TypeError':
      return 'missing';
    default:
      return 'unavailable';
  }
}

export const MICROPHONE_TEXTS: Record<MicrophoneProblem, { en: string; ar: string }> = {
  denied: { en: 'Microphone access denied', ar: 'تعذّر الوصول إلى الميكروفون' },
  missing: { en: 'No microphone found', ar: 'لم يُعثر على ميكروفون' },
  unavailable: { en: 'The microphone could not be started', ar: 'تعذّر تشغيل الميكروفون' },
};

export interface RecorderState {
  isRecording: boolean;
  duration: number;
  waveform: number[];
}

// The parts of the browser the recorder needs, narrowed so tests can stand in for them.
export interface RecorderLike {
  readonly state: string;
  ondataavailable: ((event: { data: Blob }) => void) | null;
  onstop: (() => void) | null;
  start(timeslice?: number): void;
  stop(): void;
  /** Frees a recorder made ahead of a press that did not come (where it holds anything). */
  discard?(): void;
  /** Seconds of audio in the recording, from its stop on (where the recorder knows them). */
  readonly recordedSeconds?: number;
}

export interface AnalyserLike {
  fftSize: number;
  smoothingTimeConstant: number;
  getByteTimeDomainData(target: Uint8Array): void;
}

export interface AudioContextLike {
  createMediaStreamSource(stream: MediaStream): { connect(node: AnalyserLike): unknown };
  createAnalyser(): AnalyserLike;
  close(): Promise<void>;
}

export interface RecorderPlatform {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  createAudioContext(sampleRate: number): AudioContextLike;
  isTypeSupported(type: string): boolean;
  createRecorder(stream: MediaStream, options: { mimeType: string; audioBitsPerSecond: number }): RecorderLike;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  /** Milliseconds on a steady clock (what the duration is counted by). */
  now(): number;
  /** Whether opening the microphone now would ask the user nothing (false while it would). */
  microphoneGranted(): Promise<boolean>;
}

export function browserRecorderPlatform(): RecorderPlatform {
  return {
    getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
    createAudioContext: (sampleRate) => {
      const Ctor =
        window.AudioContext ?? (window as unknown as { webkitAudioContext: typeof AudioContext }).webkitAudioContext;
      return new Ctor({ sampleRate }) as unknown as AudioContextLike;
    },
    isTypeSupported: (type) =>
      type === WAV_FORMAT
        ? typeof AudioContext !== 'undefined' && typeof AudioContext.prototype.createScriptProcessor === 'function'
        : typeof MediaRecorder !== 'undefined' && MediaRecorder.isTypeSupported(type),
    createRecorder: (stream, options) =>
      options.mimeType === WAV_FORMAT ? new SampleRecorder(stream) : (new MediaRecorder(stream, options) as unknown as RecorderLike),
    setInterval: (run, ms) => window.setInterval(run, ms),
    clearInterval: (handle) => window.clearInterval(handle as number),
    now: () => performance.now(),
    microphoneGranted: async () => {
      // The desktop shell grants its own page the microphone itself, without asking.
      if (isInShell()) return true;
      try {
        const status = await navigator.permissions.query({ name: 'microphone' as PermissionName });
        return status.state === 'granted';
      } catch {
        // No such query here: the press asks as it always did.
        return false;
      }
    },
  };
}

/** A stream whose tracks still run (a stand-in without track states counts as running). */
function live(stream: MediaStream): boolean {
  return stream.getTracks().every((track) => (track as { readyState?: string }).readyState !== 'ended');
}

export class VoiceRecorder {
  private state: RecorderState = { isRecording: false, duration: 0, waveform: [] };
  private readonly listeners = new Set<(state: RecorderState) => void>();
  private stream: MediaStream | null = null;
  private context: AudioContextLike | null = null;
  private analyser: AnalyserLike | null = null;
  private recorder: RecorderLike | null = null;
  private chunks: Blob[] = [];
  private format = 'audio/webm';
  private tick: unknown = null;
  /** When the recorder started, on the platform's clock. */
  private startedAt = 0;
  private meter: unknown = null;
  private pendingStop: ((recording: Blob | null) => void) | null = null;
  private starting = false;
  /** The microphone opened ahead of a press, so that recording starts the moment it comes. */
  private warm: Promise<MediaStream | null> | null = null;
  /** A recorder made ahead on that microphone, where making one takes time (the samples' one). */
  private primed: { stream: MediaStream; recorder: RecorderLike } | null = null;

  constructor(private readonly platform: RecorderPlatform) {}

  getState(): RecorderState {
    return this.state;
  }

  subscribe(listener: (state: RecorderState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(partial: Partial<RecorderState>): void {
    this.state = { ...this.state, ...partial };
    for (const listener of this.listeners) listener(this.state);
  }

  /**
   * Opens the microphone ahead of a press (the pointer is over the record button), when that
   * asks the user nothing: opening takes from a few to hundreds of milliseconds, which a press
   * would otherwise lose from the start of the note. Resolves with whether it is open.
   */
  async warmUp(): Promise<boolean> {
    if (this.state.isRecording || this.starting) return false;
    if (!this.warm) {
      this.warm = (async () => {
        if (!(await this.platform.microphoneGranted())) return null;
        const stream = await this.platform.getUserMedia(AUDIO_CONSTRAINTS);
        if (pickRecordingFormat((type) => this.platform.isTypeSupported(type)) === WAV_FORMAT) {
          this.primed = { stream, recorder: this.platform.createRecorder(stream, recorderOptions(WAV_FORMAT)) };
        }
        return stream;
      })().catch(() => null);
    }
    const warm = this.warm;
    const stream = await warm;
    if (!stream && this.warm === warm) this.warm = null;
    return stream !== null;
  }

  /** Lets go of a microphone opened ahead of a press that did not come. */
  coolDown(): void {
    if (this.state.isRecording || this.starting) return;
    this.dropWarm();
  }

  private dropWarm(): void {
    const warm = this.warm;
    this.warm = null;
    this.primed?.recorder.discard?.();
    this.primed = null;
    void warm?.then((stream) => {
      stream?.getTracks().forEach((track) => track.stop());
      // One made after this call, while the microphone was still opening, goes with it.
      if (stream && this.primed?.stream === stream) {
        this.primed.recorder.discard?.();
        this.primed = null;
      }
    });
  }

  private async openMicrophone(): Promise<MediaStream> {
    const warm = this.warm;
    this.warm = null;
    const ready = warm ? await warm : null;
    if (ready && live(ready)) return ready;
    return this.platform.getUserMedia(AUDIO_CONSTRAINTS);
  }

  /** Opens the microphone and starts recording; rejects when the microphone cannot be opened. */
  async startRecording(): Promise<void> {
    if (this.state.isRecording || this.starting) return;
    this.starting = true;
    this.chunks = [];
    this.set({ duration: 0, waveform: [] });
    try {
      this.stream = await this.openMicrophone();
      // The recorder starts first: what is said while the level meter is set up is kept.
      this.format = pickRecordingFormat((type) => this.platform.isTypeSupported(type));
      const made = this.primed;
      this.primed = null;
      const primed = made?.stream === this.stream ? made.recorder : null;
      if (made && !primed) made.recorder.discard?.();
      const recorder = primed ?? this.platform.createRecorder(this.stream, recorderOptions(this.format));
      recorder.ondataavailable = (event) => {
        if (event.data && event.data.size > 0) this.chunks.push(event.data);
      };
      recorder.onstop = () => this.finish();
      this.recorder = recorder;
      recorder.start(DATA_EVERY_MS);
      this.startedAt = this.platform.now();

      this.context = this.platform.createAudioContext(SAMPLE_RATE);
      const analyser = this.context.createAnalyser();
      analyser.fftSize = ANALYSER_FFT_SIZE;
      analyser.smoothingTimeConstant = ANALYSER_SMOOTHING;
      this.context.createMediaStreamSource(this.stream).connect(analyser);
      this.analyser = analyser;
    } catch (err) {
      const started = this.recorder;
      if (started) {
        started.onstop = null;
        started.ondataavailable = null;
        if (started.state === 'recording') started.stop();
      }
      this.release();
      this.recorder = null;
      throw err;
    } finally {
      this.starting = false;
    }

    this.set({ isRecording: true });
    // One more second each tick; a tick that came late (a busy page delays timers) catches up
    // with the seconds the clock counted, so the duration is the recording's.
    this.tick = this.platform.setInterval(() => {
      const duration = Math.max(this.state.duration + 1, this.countedSeconds());
      this.set({ duration });
      if (duration >= MAX_RECORDING_SECONDS) this.limitReached();
    }, 1000);
    const samples = new Uint8Array(ANALYSER_FFT_SIZE);
    this.meter = this.platform.setInterval(() => {
      if (!this.analyser) return;
      this.analyser.getByteTimeDomainData(samples);
      this.set({ waveform: appendLevel(this.state.waveform, levelOf(samples)) });
    }, LEVEL_EVERY_MS);
  }

  /**
   * Stops and resolves with the whole recording; with nothing when no recording runs. The
   * duration is then the whole seconds recorded: of the recording itself where the recorder
   * knows its length (a page that ran late may have handed it audio from before the start),
   * else as the clock counted them, also when the last tick has not come yet.
   */
  stopRecording(): Promise<Blob | null> {
    const recorder = this.recorder;
    if (!recorder || recorder.state !== 'recording') return Promise.resolve(null);
    const counted = Math.max(this.state.duration, this.countedSeconds());
    const stopped = new Promise<Blob | null>((resolve) => {
      this.pendingStop = resolve;
      recorder.stop();
    });
    const known = recorder.recordedSeconds;
    const duration = known === undefined ? counted : Math.min(MAX_RECORDING_SECONDS, Math.floor(known));
    this.set({ isRecording: false, duration });
    return stopped;
  }

  /** Stops without a recording: the data is dropped and a pending stop gets nothing. */
  cancelRecording(): void {
    const recorder = this.recorder;
    if (recorder) {
      recorder.onstop = null;
      recorder.ondataavailable = null;
      if (recorder.state === 'recording') {
        try {
          recorder.stop();
        } catch {
          // Already stopping; its data is dropped either way.
        }
      }
    }
    this.recorder = null;
    this.chunks = [];
    this.set({ isRecording: false, duration: 0, waveform: [] });
    const pending = this.pendingStop;
    this.pendingStop = null;
    pending?.(null);
    this.release();
  }

  /** Whole seconds since the recorder started, by the clock. */
  private countedSeconds(): number {
    return Math.min(MAX_RECORDING_SECONDS, Math.floor((this.platform.now() - this.startedAt) / 1000));
  }

  /** Frees the microphone, the timers and the audio context. */
  release(): void {
    this.dropWarm();
    if (this.tick !== null) this.platform.clearInterval(this.tick);
    if (this.meter !== null) this.platform.clearInterval(this.meter);
    this.tick = null;
    this.meter = null;
    this.stream?.getTracks().forEach((track) => track.stop());
    this.stream = null;
    this.analyser = null;
    const context = this.context;
    this.context = null;
    context?.close().catch(() => {});
  }

  /** The five-minute limit: the recorder stops by itself and what it held is not sent. */
  private limitReached(): void {
    const recorder = this.recorder;
    this.set({ isRecording: false });
    if (recorder && recorder.state === 'recording') recorder.stop();
    else this.finish();
  }

  private finish(): void {
    const recording = new Blob(this.chunks, { type: this.format });
    this.recorder = null;
    this.release();
    const pending = this.pendingStop;
    this.pendingStop = null;
    pending?.(recording);
  }
}
