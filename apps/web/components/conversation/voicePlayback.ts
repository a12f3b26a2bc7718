// Playing voice notes. The bytes are fetched from the note's address (or taken from memory for
// the sender's own copy), decoded once and played through Web Audio, whose clock gives the
// position: the page's content-security policy admits fetching from the service (connect-src)
// but refuses media from blob addresses and from a plain-http service such as the stand-in, so
// a media element would not play everywhere. A note without audio keeps the simulated player:
// the position advances on a timer. One note plays at a time on the page.

import { PLAYBACK_TICK_MS, clamp01, playbackTick, seekTo, startPlayback, type PlayerState } from './voiceModel';

export interface BufferLike {
  readonly duration: number;
}

export interface SourceLike {
  buffer: BufferLike | null;
  readonly playbackRate: { value: number };
  onended: (() => void) | null;
  connect(destination: unknown): unknown;
  start(when: number, offset: number): void;
  stop(): void;
  disconnect(): void;
}

export interface PlaybackContextLike {
  readonly currentTime: number;
  readonly destination: unknown;
  resume(): Promise<void>;
  decodeAudioData(data: ArrayBuffer): Promise<BufferLike>;
  createBufferSource(): SourceLike;
}

export interface PlaybackPlatform {
  /** The page's one audio context; made on the first call, which comes from a press on Play. */
  context(): PlaybackContextLike;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

/** Where a note's audio comes from, or null when it has none. */
export type AudioBytes = (() => Promise<ArrayBuffer>) | null;

let shared: PlaybackContextLike | null = null;

export function browserPlaybackPlatform(): PlaybackPlatform {
  return {
    context: () => {
      if (!shared) {
        const Ctor =
          window.AudioContext ?? (window as unknown as { webkitAudioContext: typeof AudioContext }).webkitAudioContext;
        shared = new Ctor() as unknown as PlaybackContextLike;
      }
      return shared;
    },
    setInterval: (run, ms) => window.setInterval(run, ms),
    clearInterval: (handle) => window.clearInterval(handle as number),
  };
}

/** The bytes at a web address, through a plain request as saving a note does. */
export function fetchedAudio(address: string): AudioBytes {
  return async () => {
    const response = await fetch(address);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return response.arrayBuffer();
  };
}

export function blobAudio(blob: Blob): AudioBytes {
  return () => blob.arrayBuffer();
}

// The sender's own recordings, by local id, for as long as the page lives: the own copy of a
// voice note carries no address (its content stays empty), so its audio is played from here.
const ownRecordings = new Map<string, Blob>();

export function keepOwnRecording(localId: string, recording: Blob): void {
  if (recording.size > 0) ownRecordings.set(localId, recording);
}

export function ownRecording(localId: string | undefined): Blob | undefined {
  return localId === undefined ? undefined : ownRecordings.get(localId);
}

let playingNow: NotePlayer | null = null;

/** A decoded length in whole milliseconds: resampling leaves a few samples more or less. */
function lengthMs(buffer: BufferLike): number {
  return Math.round(buffer.duration * 1000);
}

const STOPPED: PlayerState = { playing: false, positionMs: 0, progress: 0 };

/**
 * One bubble's player. With audio, the position is the audio clock's since the last start
 * times the speed; without (or when the audio cannot be fetched or decoded) it is the
 * simulated one. Either way the state is the player's state as the bubble shows it, so the
 * waveform, the times and the transcript follow it alike.
 */
export class NotePlayer {
  private state: PlayerState = STOPPED;
  private readonly listeners = new Set<(state: PlayerState) => void>();
  private speed = 1;
  private timer: unknown = null;
  private buffer: BufferLike | null = null;
  private loading: Promise<BufferLike | null> | null = null;
  private source: SourceLike | null = null;
  /** The audio clock's time and the note's position (s) at the last start of the source. */
  private anchor = { clock: 0, offset: 0 };
  /** Raised on every play, pause and seek, so a late decode or end belongs to no later action. */
  private generation = 0;

  constructor(
    private audio: AudioBytes,
    private readonly durationS: number,
    private readonly platform: PlaybackPlatform,
  ) {}

  getState(): PlayerState {
    return this.state;
  }

  /** Whether the player has audio to play (until it turns out not to load). */
  hasAudio(): boolean {
    return this.audio !== null;
  }

  subscribe(listener: (state: PlayerState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(state: PlayerState): void {
    this.state = state;
    for (const listener of this.listeners) listener(state);
  }

  /** The length that progress is measured against: the audio's once it is decoded. */
  private lengthS(): number {
    return this.buffer ? lengthMs(this.buffer) / 1000 : this.durationS;
  }

  play(): void {
    if (this.state.playing) return;
    if (playingNow && playingNow !== this) playingNow.pause();
    playingNow = this;
    this.generation += 1;
    const from = startPlayback(this.state);
    this.set(from);
    if (!this.audio) {
      this.runTimer();
      return;
    }
    // Made and resumed here, inside the press, or the web view keeps it suspended.
    const context = this.platform.context();
    void context.resume().catch(() => {});
    const generation = this.generation;
    void this.load(context).then((buffer) => {
      if (generation !== this.generation || !this.state.playing) return;
      if (buffer) this.startSource(context, buffer);
      else this.runTimer();
    });
  }

  pause(): void {
    if (!this.state.playing) return;
    this.generation += 1;
    const positionMs = this.currentPositionMs();
    this.halt();
    const length = this.lengthS() * 1000;
    this.set({ playing: false, positionMs, progress: length > 0 ? clamp01(positionMs / length) : 0 });
    if (playingNow === this) playingNow = null;
  }

  seek(fraction: number): void {
    const playing = this.state.playing;
    this.generation += 1;
    this.halt();
    const next = seekTo(fraction, this.lengthS(), playing);
    this.set(next);
    if (!playing) return;
    if (this.buffer && this.audio) this.startSource(this.platform.context(), this.buffer);
    else if (!this.audio) this.runTimer();
    else {
      // Still loading: playing resumes from the new position once the audio is in.
      this.state = { ...next, playing: false };
      this.play();
    }
  }

  setSpeed(speed: number): void {
    if (this.source && this.state.playing) {
      // The position so far at the old speed becomes the new anchor.
      const context = this.platform.context();
      this.anchor = { clock: context.currentTime, offset: this.currentPositionMs() / 1000 };
      this.source.playbackRate.value = speed;
    }
    this.speed = speed;
    if (this.timer !== null) this.runTimer();
  }

  /** Stops for good: the bubble went away. */
  dispose(): void {
    this.generation += 1;
    this.halt();
    this.buffer = null;
    if (this.state.playing) this.set({ ...this.state, playing: false });
    if (playingNow === this) playingNow = null;
  }

  private load(context: PlaybackContextLike): Promise<BufferLike | null> {
    if (this.buffer) return Promise.resolve(this.buffer);
    if (!this.loading) {
      const audio = this.audio;
      this.loading = (async () => {
        try {
          if (!audio) return null;
          const buffer = await context.decodeAudioData(await audio());
          this.buffer = buffer;
          return buffer;
        } catch (err) {
          // No audio to play after all: the simulated player stands in.
          console.warn('[voice] the note could not be played:', err);
          this.audio = null;
          return null;
        } finally {
          this.loading = null;
        }
      })();
    }
    return this.loading;
  }

  private startSource(context: PlaybackContextLike, buffer: BufferLike): void {
    this.halt();
    const length = lengthMs(buffer);
    const offset = Math.min(this.state.positionMs, length) / 1000;
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.playbackRate.value = this.speed;
    source.connect(context.destination);
    const generation = this.generation;
    source.onended = () => {
      if (generation !== this.generation || this.source !== source) return;
      // It ended by itself: nothing is left to stop.
      this.source = null;
      source.disconnect();
      this.halt();
      this.set({ playing: false, positionMs: length, progress: 1 });
      if (playingNow === this) playingNow = null;
    };
    this.anchor = { clock: context.currentTime, offset };
    this.source = source;
    source.start(0, offset);
    this.timer = this.platform.setInterval(() => {
      if (this.source !== source) return;
      const positionMs = Math.min(this.currentPositionMs(), length);
      this.set({ playing: true, positionMs, progress: length > 0 ? clamp01(positionMs / length) : 1 });
    }, PLAYBACK_TICK_MS);
  }

  private runTimer(): void {
    if (this.timer !== null) this.platform.clearInterval(this.timer);
    this.timer = this.platform.setInterval(() => {
      const next = playbackTick(this.state, this.durationS, this.speed);
      if (next === this.state) return;
      this.set(next);
      if (!next.playing) {
        this.halt();
        if (playingNow === this) playingNow = null;
      }
    }, PLAYBACK_TICK_MS);
  }

  private currentPositionMs(): number {
    if (!this.source) return this.state.positionMs;
    const elapsed = this.platform.context().currentTime - this.anchor.clock;
    return (this.anchor.offset + Math.max(0, elapsed) * this.speed) * 1000;
  }

  private halt(): void {
    if (this.timer !== null) this.platform.clearInterval(this.timer);
    this.timer = null;
    const source = this.source;
    this.source = null;
    if (source) {
      source.onended = null;
      try {
        source.stop();
      } catch {
        // Never started or already ended.
      }
      source.disconnect();
    }
  }
}
