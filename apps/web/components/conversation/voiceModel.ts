// Voice notes: times, waveform bars and their drawing geometry, the simulated player,
// transcript sentences and summary, and dialect labels.

import { pick } from '@/lib/i18n';

export const WAVEFORM_BARS = 48;
export const PLAYBACK_SPEEDS = [0.5, 0.75, 1, 1.25, 1.5, 2] as const;
export const PLAYBACK_TICK_MS = 50;

/** At most 48 bars: placeholders without levels, one per level up to 48, else a sample. */
export function waveformBars(levels: readonly number[] | undefined, random: () => number = Math.random): number[] {
  if (!levels || levels.length === 0) {
    const r = random();
    return Array.from({ length: WAVEFORM_BARS }, (_, i) => 0.2 + 0.6 * Math.abs(Math.sin(0.3 * i)) * (0.5 + 0.5 * r));
  }
  if (levels.length <= WAVEFORM_BARS) return [...levels];
  return Array.from({ length: WAVEFORM_BARS }, (_, a) => levels[Math.floor((a * levels.length) / WAVEFORM_BARS)]);
}

export interface BarShape {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
  played: boolean;
}

/** Where each bar stands in a box of this size (CSS pixels), and whether it counts as played. */
export function barShapes(bars: readonly number[], width: number, height: number, progress: number): BarShape[] {
  const n = bars.length;
  if (n === 0) return [];
  const w = Math.max(2, (width / n) * 0.6);
  const gap = (width - w * n) / (n > 1 ? n - 1 : 1);
  const playedUpTo = Math.floor(progress * n);
  return bars.map((level, i) => {
    const h = 0.85 * height * Math.max(0.08, level);
    return { x: i * (w + gap), y: (height - h) / 2, width: w, height: h, radius: Math.min(w / 2, 2), played: i <= playedUpTo };
  });
}

export function clamp01(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(1, Math.max(0, value));
}

/** The player's position in whole milliseconds, so no rounding creeps into long notes. */
export interface PlayerState {
  playing: boolean;
  positionMs: number;
  progress: number;
}

/** One 50 ms tick: the position moves 0.05 s times the speed; the end stops playback. */
export function playbackTick(state: PlayerState, durationS: number, speed: number): PlayerState {
  if (!state.playing) return state;
  const durationMs = durationS * 1000;
  if (durationMs <= 0) return state;
  const positionMs = state.positionMs + PLAYBACK_TICK_MS * speed;
  if (positionMs >= durationMs) return { playing: false, positionMs: durationMs, progress: 1 };
  return { playing: true, positionMs, progress: positionMs / durationMs };
}

/** Play from the end starts again at the beginning. */
export function startPlayback(state: PlayerState): PlayerState {
  if (state.progress >= 1) return { playing: true, positionMs: 0, progress: 0 };
  return { ...state, playing: true };
}

export function seekTo(fraction: number, durationS: number, playing: boolean): PlayerState {
  const progress = clamp01(fraction);
  return { playing, positionMs: progress * durationS * 1000, progress };
}

const SENTENCE_BREAK = /[.!?؟،\r\n]+/;

/** The transcript cut at each run of sentence marks and line breaks; blank pieces dropped. */
export function sentences(transcript: string): string[] {
  return transcript
    .split(SENTENCE_BREAK)
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

export function summaryOf(transcript: string): string {
  const parts = sentences(transcript);
  if (parts.length <= 2) return transcript.trim();
  return `${parts.slice(0, 2).join('. ')}.`;
}

export function highlightedSentence(progress: number, count: number): number {
  return Math.min(Math.floor(progress * count), count - 1);
}

const DIALECTS: Record<string, { en: string; ar: string }> = {
  gulf: { en: 'Gulf Arabic', ar: 'عربي خليجي' },
  msa: { en: 'Arabic (MSA)', ar: 'عربي (فصحى)' },
  egyptian: { en: 'Egyptian Arabic', ar: 'عربي مصري' },
  levantine: { en: 'Levantine Arabic', ar: 'عربي شامي' },
  maghrebi: { en: 'Maghrebi Arabic', ar: 'عربي مغربي' },
};

export const DIALECT_ORDER = ['gulf', 'msa', 'egyptian', 'levantine', 'maghrebi'] as const;

export function dialectLabel(dialect: string | undefined | null, locale: string): string {
  if (!dialect) return '';
  const known = Object.prototype.hasOwnProperty.call(DIALECTS, dialect) ? DIALECTS[dialect] : undefined;
  if (!known) return dialect;
  return pick(known, locale);
}

/** The dialect is named only above 80 % confidence, and its percentage only below 95 %. */
export function dialectShown(confidence: number | undefined | null): boolean {
  return typeof confidence === 'number' && confidence > 80;
}

export function dialectPercentShown(confidence: number | undefined | null): boolean {
  return dialectShown(confidence) && (confidence as number) < 95;
}

export function voiceFileName(messageId: string, mediaType: string): string {
  return `voice-message-${messageId}.${mediaType.includes('mp4') ? 'm4a' : mediaType.includes('wav') ? 'wav' : 'webm'}`;
}

/** The display fields a voice note may carry beside its duration and levels. */
export interface VoiceDetails {
  duration: number;
  waveform: number[];
  transcript?: string;
  dialect?: string;
  dialectConfidence?: number;
  translation?: string;
  translationLang?: string;
}
