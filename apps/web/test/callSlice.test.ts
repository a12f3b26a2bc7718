// The store's call transitions: each moves the call only from the phase it starts from.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CallLine, CallPhase } from '@/store/appStore';
import { freshStore, stubBrowser } from './helpers';

let store: Awaited<ReturnType<typeof freshStore>>;
const s = () => store.useAppStore.getState();
const bilal = { callId: 'call-7', callerId: 'u-bilal', callerName: 'Bilal' };

beforeEach(async () => {
  stubBrowser('en-US');
  store = await freshStore();
  s().openCallPaths(true, null);
});

/** Brings the call to `phase` the way the paths do. */
function reach(phase: CallPhase, line: CallLine | null = null) {
  if (phase === 'idle') return;
  s().dialCall('u-chen', 'Chen', line);
  if (phase === 'ringing') return;
  s().connectCall('call-1', line);
  if (phase === 'connecting') return;
  s().activateCall();
}

describe('the call transitions', () => {
  it.each<[string, CallPhase, () => unknown, CallPhase]>([
    ['dial from idle rings', 'idle', () => s().dialCall('u-bilal', 'Bilal', null), 'ringing'],
    ['dial during a call does nothing', 'active', () => s().dialCall('u-bilal', 'Bilal', null), 'active'],
    ['an announced call rings from idle', 'idle', () => s().ringCall(bilal), 'ringing'],
    ['connect from ringing', 'ringing', () => s().connectCall('call-1', null), 'connecting'],
    ['connect from idle does nothing', 'idle', () => s().connectCall('call-1', null), 'idle'],
    ['connect with another call\'s id does nothing', 'connecting', () => s().connectCall('call-2', null), 'connecting'],
    ['activate from connecting', 'connecting', () => s().activateCall(), 'active'],
    ['activate from idle does nothing', 'idle', () => s().activateCall(), 'idle'],
    ['end with the call\'s id', 'active', () => s().endCall('call-1'), 'idle'],
    ['end with another call\'s id does nothing', 'active', () => s().endCall('call-2'), 'active'],
    ['end without an id ends whatever goes on', 'ringing', () => s().endCall(), 'idle'],
  ])('%s', (_name, from, act, to) => {
    reach(from);
    act();
    expect(s().call.callState).toBe(to);
  });

  it('the clock starts once, and only during a call', () => {
    s().startCallClock(5);
    expect(s().call.callStartTime).toBeNull();
    reach('active');
    s().startCallClock(10);
    s().startCallClock(20);
    expect(s().call.callStartTime).toBe(10);
    s().endCall();
    expect(s().call).toMatchObject({ callStartTime: null, engineReady: true, canCall: true, quality: null });
  });

  it('a call that ended here never rings again', () => {
    s().ringCall(bilal);
    s().endCall();
    expect(s().ringCall(bilal)).toBe(false);
    expect(s().call.callState).toBe('idle');
  });

  it('a call announced during another waits and rings once that one ends', () => {
    reach('active');
    expect(s().ringCall(bilal)).toBe(false);
    expect(s().waitingCall).toEqual(bilal);
    s().endCall();
    expect(s().call).toMatchObject({ callState: 'ringing', callId: 'call-7', isIncoming: true });
    expect(s().waitingCall).toBeNull();
  });

  it('an end from elsewhere tells the call\'s line once; an end here does not', () => {
    const line = { endedElsewhere: vi.fn() };
    reach('active', line);
    s().endCall('call-1', 'ended');
    s().endCall('call-1', 'ended');
    expect(line.endedElsewhere.mock.calls).toEqual([['ended']]);
    const other = { endedElsewhere: vi.fn() };
    reach('connecting', other);
    s().endCall();
    expect(other.endedElsewhere).not.toHaveBeenCalled();
  });

  it('an announced call that stops ringing tells the ringing line', () => {
    const ringing = { endedElsewhere: vi.fn() };
    s().openCallPaths(true, ringing);
    s().ringCall(bilal);
    s().endCall('call-7', 'rejected');
    expect(ringing.endedElsewhere.mock.calls).toEqual([['rejected']]);
  });
});
