// Voice-note recording outside React: microphone, media recorder, level meter and the two
// timers. The hook useVoiceRecorder mirrors its state into a component; the platform pieces
// are passed in, so the limits and the stop/cancel rules run in tests without a browser.

import { WAVEFORM_LEVELS } from './composer';

export const MAX_RECORDING_SECONDS = 300;
export const SAMPLE_RATE = 48_000;
export const RECORDER_BITS_PER_SECOND = 48_000;
export const DATA_EVERY_MS = 100;
export const LEVEL_EVERY_MS = 80;
export const ANALYSER_FFT_SIZE = 256;
export const ANALYSER_SMOOTHING = 0.7;

export const AUDIO_CONSTRAINTS: MediaStreamConstraints = {
  audio: { channelCount: 1, sampleRate: SAMPLE_RATE, echoCancellation: true, noiseSuppression: true },
};

/** Opus in WebM where the recorder has it, else MP4, else plain WebM. */
export function pickRecordingFormat(isTypeSupported: (type: string) => boolean): string {
  if (isTypeSupported('audio/webm;codecs=opus')) return 'audio/webm;codecs=opus';
  if (isTypeSupported('audio/mp4')) return 'audio/mp4';
  return 'audio/webm';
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
}

export function browserRecorderPlatform(): RecorderPlatform {
  return {
    getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
    createAudioContext: (sampleRate) => {
      const Ctor =
        window.AudioContext ?? (window as unknown as { webkitAudioContext: typeof AudioContext }).webkitAudioContext;
      return new Ctor({ sampleRate }) as unknown as AudioContextLike;
    },
    isTypeSupported: (type) => typeof MediaRecorder !== 'undefined' && MediaRecorder.isTypeSupported(type),
    createRecorder: (stream, options) => new MediaRecorder(stream, options) as unknown as RecorderLike,
    setInterval: (run, ms) => window.setInterval(run, ms),
    clearInterval: (handle) => window.clearInterval(handle as number),
  };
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
  private meter: unknown = null;
  private pendingStop: ((recording: Blob | null) => void) | null = null;
  private starting = false;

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

  /** Opens the microphone and starts recording; rejects when the microphone cannot be opened. */
  async startRecording(): Promise<void> {
    if (this.state.isRecording || this.starting) return;
    this.starting = true;
    this.chunks = [];
    this.set({ duration: 0, waveform: [] });
    try {
      this.stream = await this.platform.getUserMedia(AUDIO_CONSTRAINTS);
      this.context = this.platform.createAudioContext(SAMPLE_RATE);
      const analyser = this.context.createAnalyser();
      analyser.fftSize = ANALYSER_FFT_SIZE;
      analyser.smoothingTimeConstant = ANALYSER_SMOOTHING;
      this.context.createMediaStreamSource(this.stream).connect(analyser);
      this.analyser = analyser;

      this.format = pickRecordingFormat((type) => this.platform.isTypeSupported(type));
      const recorder = this.platform.createRecorder(this.stream, {
        mimeType: this.format,
        audioBitsPerSecond: RECORDER_BITS_PER_SECOND,
      });
      recorder.ondataavailable = (event) => {
        if (event.data && event.data.size > 0) this.chunks.push(event.data);
      };
      recorder.onstop = () => this.finish();
      this.recorder = recorder;
      recorder.start(DATA_EVERY_MS);
    } catch (err) {
      this.release();
      this.recorder = null;
      throw err;
    } finally {
      this.starting = false;
    }

    this.set({ isRecording: true });
    this.tick = this.platform.setInterval(() => {
      const duration = this.state.duration + 1;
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

  /** Stops and resolves with the whole recording; with nothing when no recording runs. */
  stopRecording(): Promise<Blob | null> {
    const recorder = this.recorder;
    if (!recorder || recorder.state !== 'recording') return Promise.resolve(null);
    this.set({ isRecording: false });
    return new Promise((resolve) => {
      this.pendingStop = resolve;
      recorder.stop();
    });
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

  /** Frees the microphone, the timers and the audio context. */
  release(): void {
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
