import { describe, expect, it } from 'vitest';
import {
  callAgeText,
  callButtonLabel,
  canStartCall,
  durationText,
  historyDetail,
  historyEntry,
  historyFromAnswer,
} from '@/components/calls/callHistory';
import type { ApiCallRecord } from '@/lib/api';

const MIN = 60_000;
const HOUR = 60 * MIN;
const NOW = Date.UTC(2026, 11, 15, 12, 0, 0);

describe('call age', () => {
  it.each([
    ['10 seconds', 10_000, 'Just now', 'الآن'],
    ['a call in the future', -5 * MIN, 'Just now', 'الآن'],
    ['1 minute', MIN, '1m ago', 'منذ 1 دقيقة'],
    ['59 minutes', 59 * MIN, '59m ago', 'منذ 59 دقيقة'],
    ['90 minutes', 90 * MIN, '1h ago', 'منذ 1 ساعة'],
    ['23 hours', 23 * HOUR, '23h ago', 'منذ 23 ساعة'],
    ['30 hours', 30 * HOUR, 'Yesterday', 'أمس'],
    ['50 hours', 50 * HOUR, '2d ago', 'منذ 2 أيام'],
    ['10 days', 240 * HOUR, '10d ago', 'منذ 10 أيام'],
  ])('%s ago', (_name, ago, en, ar) => {
    expect(callAgeText(NOW - ago, NOW, 'en')).toBe(en);
    expect(callAgeText(NOW - ago, NOW, 'ar')).toBe(ar);
  });
});

describe('call duration', () => {
  it.each([
    [0, ''],
    [-3, ''],
    [1, '1s'],
    [59, '59s'],
    [60, '1m 0s'],
    [75, '1m 15s'],
    [75.9, '1m 15s'],
    [3725, '62m 5s'],
  ])('%s seconds reads "%s"', (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });
});

describe('history entries', () => {
  const record: ApiCallRecord = {
    id: 'call-1',
    peer_id: 'u-bilal',
    peer_name: 'Bilal Haddad',
    peer_avatar: null,
    direction: 'outgoing',
    duration: 184,
    timestamp: '2026-12-15T10:00:00.000Z',
    is_video: false,
  };

  it('maps the service record to an entry, the time text to milliseconds', () => {
    expect(historyEntry(record)).toEqual({
      id: 'call-1',
      peerId: 'u-bilal',
      peerName: 'Bilal Haddad',
      direction: 'outgoing',
      duration: 184,
      timestamp: Date.UTC(2026, 11, 15, 10),
      isVideo: false,
      answered: true,
    });
    expect(historyEntry({ ...record, peer_avatar: 'https://x/b.png', is_video: true })).toMatchObject({
      peerAvatar: 'https://x/b.png',
      isVideo: true,
    });
  });

  it.each([
    ['missed', 'missed'],
    ['outgoing', 'outgoing'],
    ['incoming', 'incoming'],
    ['answered', 'incoming'],
    ['', 'incoming'],
  ])('direction %j counts as %s', (direction, expected) => {
    expect(historyEntry({ ...record, direction }).direction).toBe(expected);
  });

  it.each([
    ['a missed call', { direction: 'missed', answered_at: null }, 'Missed', 'فائتة'],
    ['an outgoing call nobody answered', { direction: 'outgoing', duration: 0, answered_at: null }, 'No answer', 'لا يوجد رد'],
    ['an answered outgoing call', { direction: 'outgoing', answered_at: '2026-12-15T10:00:02.000Z' }, '3m 4s', '3m 4s'],
    ['a record that says nothing of the answer', { direction: 'outgoing' }, '3m 4s', '3m 4s'],
    ['an answered incoming call of 0 s', { direction: 'incoming', duration: 0, answered_at: '2026-12-15T10:00:02.000Z' }, '', ''],
  ])('the detail of %s', (_name, extra, en, ar) => {
    const entry = historyEntry({ ...record, ...extra });
    expect(historyDetail(entry, 'en')).toBe(en);
    expect(historyDetail(entry, 'ar')).toBe(ar);
  });

  it('reads the first page of items; an answer without items gives none', () => {
    expect(historyFromAnswer({ items: [record, { ...record, id: 'call-2' }] }).map((e) => e.id)).toEqual(['call-1', 'call-2']);
    expect(historyFromAnswer(undefined)).toEqual([]);
    expect(historyFromAnswer({})).toEqual([]);
  });
});

describe('starting calls', () => {
  it.each([
    [true, 'idle', true],
    [false, 'idle', false],
    [true, 'ringing', false],
    [true, 'connecting', false],
    [true, 'active', false],
  ])('engine ready %s, call state %s: may start %s', (ready, state, expected) => {
    expect(canStartCall(ready, state)).toBe(expected);
  });

  it('labels the call button with the name', () => {
    expect(callButtonLabel('Chen Wei', 'en')).toBe('Call Chen Wei');
  });
});
