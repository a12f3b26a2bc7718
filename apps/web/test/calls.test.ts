import { describe, expect, it } from 'vitest';
import {
  callButtonLabel,
  canStartCall,
  historyDetail,
  historyEntry,
  historyFromAnswer,
} from '@/components/calls/callHistory';
import type { ApiCallRecord } from '@/lib/api';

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
