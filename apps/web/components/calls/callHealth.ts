// How a running call's connection is doing, from its states and its statistics: whether it
// still carries the call, when its first media came, and the quality label it earns.

import type { CallQuality } from '@/store/appStore';

/**
 * How long a connection may stay "disconnected" with no media arriving before the call is
 * given up. Chromium leaves the ICE state at "disconnected" for good when the other side is
 * gone (its connection state turns "failed" some 18 s later); a passing loss of the path
 * recovers well within this.
 */
export const LINK_LOST_MS = 10_000;

/** The worse of the ICE state and the connection state (either may be unknown). */
export function linkState(ice: string | null, connection: string | null): string {
  const states = [ice, connection].filter((s): s is string => s !== null);
  for (const worst of ['failed', 'closed', 'disconnected']) if (states.includes(worst)) return worst;
  return ice ?? connection ?? 'new';
}

export type LinkVerdict = 'keep' | 'lost' | 'failed';

/**
 * Watches one call's connection. States and media arrivals come in as they are seen; the verdict
 * says whether the call still stands: "failed" (and "closed") end it at once, "disconnected"
 * ends it once it has lasted `LINK_LOST_MS` with no media arriving meanwhile.
 */
export class LinkWatch {
  private state = 'new';
  private disconnectedSince: number | null = null;
  private lastMediaAt: number | null = null;
  private packets = 0;
  private firstMediaAt: number | null = null;

  /** The combined state of the connection changed. */
  stateChanged(state: string, now: number): LinkVerdict {
    if (state === 'disconnected') this.disconnectedSince ??= now;
    else this.disconnectedSince = null;
    this.state = state;
    return this.verdict(now);
  }

  /** A reading of the packets received so far; answers true when it is the first media. */
  packetsReceived(total: number, now: number): boolean {
    const grew = total > this.packets;
    this.packets = Math.max(this.packets, total);
    if (!grew) return false;
    this.lastMediaAt = now;
    if (this.firstMediaAt !== null) return false;
    this.firstMediaAt = now;
    return true;
  }

  get hadMedia(): boolean {
    return this.firstMediaAt !== null;
  }

  get disconnected(): boolean {
    return this.disconnectedSince !== null;
  }

  verdict(now: number): LinkVerdict {
    if (this.state === 'failed' || this.state === 'closed') return 'failed';
    if (this.disconnectedSince === null) return 'keep';
    const quietSince = Math.max(this.disconnectedSince, this.lastMediaAt ?? this.disconnectedSince);
    return now - quietSince >= LINK_LOST_MS ? 'lost' : 'keep';
  }
}

/** One reading of the received audio's statistics. */
export interface ReceiveSample {
  packetsReceived: number;
  /** Absent where the connection does not report them. */
  packetsLost?: number;
  /** Seconds. */
  jitter?: number;
}

// Loss above these fractions, or jitter above these seconds, lowers the label.
const FULL_LOSS = 0.02;
const FULL_JITTER = 0.03;
const STANDARD_LOSS = 0.08;
const STANDARD_JITTER = 0.08;

/**
 * The label between two readings: "full", "standard" or "low" by the share of packets lost in
 * between and the latest jitter; null when the connection measures neither or nothing arrived.
 */
export function measuredQuality(before: ReceiveSample | null, now: ReceiveSample): CallQuality | null {
  if (now.packetsLost === undefined || now.jitter === undefined) return null;
  const received = now.packetsReceived - (before?.packetsReceived ?? 0);
  const lost = Math.max(0, now.packetsLost - (before?.packetsLost ?? 0));
  if (received + lost <= 0) return null;
  const loss = lost / (received + lost);
  if (loss <= FULL_LOSS && now.jitter <= FULL_JITTER) return 'full';
  if (loss <= STANDARD_LOSS && now.jitter <= STANDARD_JITTER) return 'standard';
  return 'low';
}
