// The message list as rows for drawing only those near the view: one row per day label and
// one per message (knowing where its sender run starts and ends), and the rows' places, from
// measured heights where a row has been drawn and estimates elsewhere.

import type { ChatMessage } from '@/store/appStore';
import { groupMessages } from './conversationModel';

export interface DayRow {
  kind: 'day';
  key: string;
  /** Start of the local calendar day, in milliseconds. */
  day: number;
}

export interface MessageRow {
  kind: 'message';
  key: string;
  message: ChatMessage;
  own: boolean;
  /** First message of its sender run: the run's gap and, for others in groups, the sender's name. */
  runStart: boolean;
  /** Last message of its sender run: the sender's avatar. */
  runEnd: boolean;
}

export type ListRow = DayRow | MessageRow;

const DAY_KEY = 'day:';

/**
 * The day groups and sender runs of the list (in list order), flattened into rows. A message
 * id met a second time is left out: rows are keyed by id.
 */
export function listRows(messages: readonly ChatMessage[], currentUserId: string | null | undefined): ListRow[] {
  const rows: ListRow[] = [];
  const seen = new Set<string>();
  const unique = messages.filter((m) => !seen.has(m.id) && seen.add(m.id));
  // A day label keeps its key when earlier messages of its day come in above it (the key of
  // the row the reader is at must not change); a day met again later in the list (a message
  // out of time order) gets a key of its own.
  const days = new Map<number, number>();
  for (const group of groupMessages(unique, currentUserId)) {
    const again = days.get(group.day) ?? 0;
    days.set(group.day, again + 1);
    rows.push({ kind: 'day', key: again === 0 ? `${DAY_KEY}${group.day}` : `${DAY_KEY}${group.day}:${again}`, day: group.day });
    for (const run of group.runs) {
      run.messages.forEach((message, i) => {
        rows.push({
          kind: 'message',
          // An own message keeps its row (its height, an open editor) when the service's id
          // replaces its local one.
          key: message.localId ?? message.id,
          message,
          own: run.own,
          runStart: i === 0,
          runEnd: i === run.messages.length - 1,
        });
      });
    }
  }
  return rows;
}

/** A first guess of a row's height before it has been drawn, in pixels. */
export function estimateHeight(row: ListRow, withSenderName: boolean): number {
  if (row.kind === 'day') return 40;
  let height = 52 + (row.runStart ? 12 : 4);
  if (withSenderName && row.runStart && !row.own) height += 18;
  return height;
}

/** What the layout needs of a row: its key, and what kind of row it is. */
export interface LaidRow {
  kind: string;
  key: string;
}

/**
 * Where each row lies in the list: measured heights by row key (kept while the list lives,
 * so rows drawn once keep their height when they come back) and estimates for the others.
 */
export class RowLayout<R extends LaidRow = ListRow> {
  private heights = new Map<string, number>();
  private rows: readonly R[] = [];
  private estimate: (row: R) => number = () => 0;
  private offsets = new Float64Array(1);
  private indexOfKey = new Map<string, number>();
  private indexOfId = new Map<string, number>();
  private dirty = true;

  /** Takes a new row list (or estimate); cheap when neither changed. */
  sync(rows: readonly R[], estimate: (row: R) => number): void {
    if (rows !== this.rows || estimate !== this.estimate) {
      this.rows = rows;
      this.estimate = estimate;
      this.indexOfKey = new Map(rows.map((r, i) => [r.key, i]));
      this.indexOfId = new Map();
      rows.forEach((r, i) => {
        const message = (r as Partial<MessageRow>).message;
        if (r.kind !== 'message' || !message) return;
        if (message.localId) this.indexOfId.set(message.localId, i);
        this.indexOfId.set(message.id, i);
      });
      this.dirty = true;
    }
    if (!this.dirty) return;
    const offsets = new Float64Array(rows.length + 1);
    for (let i = 0; i < rows.length; i += 1) {
      offsets[i + 1] = offsets[i] + (this.heights.get(rows[i].key) ?? estimate(rows[i]));
    }
    this.offsets = offsets;
    this.dirty = false;
  }

  /** Records a drawn row's height; true when it differs from what the layout used. */
  measure(key: string, height: number): boolean {
    const before = this.heights.get(key);
    if (before !== undefined && Math.abs(before - height) < 0.5) return false;
    this.heights.set(key, height);
    const i = this.indexOfKey.get(key);
    if (i === undefined) return false;
    const used = this.offsets[i + 1] - this.offsets[i];
    if (Math.abs(used - height) < 0.5) return false;
    this.dirty = true;
    return true;
  }

  get count(): number {
    return this.rows.length;
  }

  get total(): number {
    return this.offsets[this.rows.length];
  }

  top(index: number): number {
    return this.offsets[index];
  }

  height(index: number): number {
    return this.offsets[index + 1] - this.offsets[index];
  }

  key(index: number): string {
    return this.rows[index].key;
  }

  kind(index: number): R['kind'] {
    return this.rows[index].kind;
  }

  indexOf(key: string): number | undefined {
    return this.indexOfKey.get(key);
  }

  /** The row of a message, by its id or the local id it had before the service stored it. */
  indexOfMessage(id: string): number | undefined {
    return this.indexOfId.get(id);
  }

  /** The row under a place in the list (the last row for places below the end). */
  rowAt(y: number): number {
    let lo = 0;
    let hi = this.rows.length - 1;
    if (hi < 0) return -1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.offsets[mid] <= y) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  /** The rows [start, end) that reach into the band from `from` to `to`. */
  range(from: number, to: number): [number, number] {
    if (this.rows.length === 0 || to <= 0 || from >= this.total) return [0, 0];
    const start = this.rowAt(Math.max(0, from));
    let end = this.rowAt(to) + 1;
    if (end > this.rows.length) end = this.rows.length;
    return [start, end];
  }
}

/**
 * How far the list should move in one frame of a glide towards `goal`: a quarter of the way,
 * at least 2 px (the rest when less), so a glide eases out and always arrives.
 */
export function glideStep(current: number, goal: number): number {
  const distance = goal - current;
  if (Math.abs(distance) <= 2) return goal;
  const move = distance / 4;
  return current + (Math.abs(move) < 2 ? Math.sign(distance) * 2 : move);
}
