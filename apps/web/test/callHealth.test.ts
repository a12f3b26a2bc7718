// The connection state a call is judged by, from the ICE state and the connection's own.
import { describe, expect, it } from 'vitest';
import { linkState } from '@/components/calls/callHealth';

describe('the state of a call\'s connection', () => {
  it.each([
    // Chromium after the other side vanished: ICE stays "disconnected", the connection fails later.
    ['disconnected', 'disconnected', 'disconnected'],
    ['disconnected', 'failed', 'failed'],
    ['connected', 'failed', 'failed'],
    ['connected', 'disconnected', 'disconnected'],
    ['closed', 'closed', 'closed'],
    ['connected', 'connecting', 'connected'],
    ['completed', 'connected', 'completed'],
    ['checking', 'connecting', 'checking'],
    // The shell's native connections report the ICE state alone.
    ['connected', null, 'connected'],
    ['disconnected', null, 'disconnected'],
    [null, null, 'new'],
  ])('ICE %s, connection %s: %s', (ice, connection, state) => {
    expect(linkState(ice, connection)).toBe(state);
  });
});
