import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiCallState } from '@/lib/api';
import type { CallApi, VoiceEngine } from '@/components/calls/callController';
import type { CallMicrophone, CallPeer, CallPeerEvents, CallTransport, IceCandidateRecord } from '@/components/calls/callTransport';
import { freshStore, stubBrowser } from './helpers';
// Compiled while the file loads; the cases load it anew after a module reset and then time
// only their own work, not a first compilation queued behind the other files'.
import '@/components/calls/useVoiceCall';
import '@/components/calls/callController';
import '@/components/calls/callTexts';

// ---------------------------------------------------------------------------------------
// Fakes: a peer connection that behaves like the browser's where it matters (a remote
// candidate needs the remote description first), a microphone, and the service's call record.

class FakeMicrophone implements CallMicrophone {
  muted = false;
  released = false;
  setMuted(muted: boolean) {
    this.muted = muted;
  }
  release() {
    this.released = true;
  }
}

class FakePeer implements CallPeer {
  remote: string | null = null;
  local: string | null = null;
  microphones: CallMicrophone[] = [];
  added: IceCandidateRecord[] = [];
  closed = false;
  constructor(readonly events: CallPeerEvents) {}
  get hasRemoteDescription() {
    return this.remote !== null;
  }
  addMicrophone(m: CallMicrophone) {
    this.microphones.push(m);
  }
  async createOffer() {
    this.local = 'offer-sdp';
    return this.local;
  }
  async acceptOffer(sdp: string) {
    this.remote = sdp;
    this.local = 'answer-sdp';
    return this.local;
  }
  async acceptAnswer(sdp: string) {
    this.remote = sdp;
  }
  async addRemoteCandidate(c: IceCandidateRecord) {
    if (this.remote === null) throw new Error('InvalidStateError: no remote description');
    this.added.push(c);
  }
  async getStats() {
    return { bytesSent: 10, bytesReceived: 20, packetsSent: 1, packetsReceived: 2 };
  }
  close() {
    this.closed = true;
  }
}

interface World {
  service: ApiCallState & { status: string };
  api: { [K in keyof CallApi]: ReturnType<typeof vi.fn> } & CallApi;
  transport: CallTransport & { peers: FakePeer[]; microphones: FakeMicrophone[] };
  refuseMicrophone: boolean;
  available: boolean;
  pending: Array<{ id: string; caller_id: string; status: string }>;
}

function makeWorld(): World {
  const world = {
    service: { status: 'ringing', sdp_offer: null, sdp_answer: null, ice_candidates: [] },
    refuseMicrophone: false,
    available: true,
    pending: [],
  } as unknown as World;
  world.api = {
    initiate: vi.fn(async () => ({ call_id: 'call-1' })),
    answer: vi.fn(async () => {
      world.service.status = 'active';
      return {};
    }),
    end: vi.fn(async () => ({})),
    sendOffer: vi.fn(async () => ({})),
    sendAnswer: vi.fn(async () => ({})),
    sendIceCandidate: vi.fn(async () => ({})),
    getState: vi.fn(async () => structuredClone(world.service)),
    getPending: vi.fn(async () => ({ calls: structuredClone(world.pending) })),
    discoverUsers: vi.fn(async (q: string) => ({ users: q === 'u-chen' ? [{ id: 'u-chen', display_name: 'Chen Wei' }] : [] })),
  } as World['api'];
  const peers: FakePeer[] = [];
  const microphones: FakeMicrophone[] = [];
  world.transport = {
    peers,
    microphones,
    get available() {
      return world.available;
    },
    async openMicrophone() {
      if (world.refuseMicrophone) throw new DOMException('Permission denied', 'NotAllowedError');
      const m = new FakeMicrophone();
      microphones.push(m);
      return m;
    },
    createPeer(events: CallPeerEvents) {
      if (!world.available) throw new Error('unreachable: the controller checks first');
      const p = new FakePeer(events);
      peers.push(p);
      return p;
    },
  };
  return world;
}

async function load(world: World, engine: VoiceEngine | null = null) {
  stubBrowser('en-US');
  const store = await freshStore();
  const { VoiceCallController } = await import('@/components/calls/callController');
  const { CallError } = await import('@/components/calls/callTexts');
  // A transport that is not available must fail like the browser's does.
  const transport: CallTransport = {
    get available() {
      return world.transport.available;
    },
    openMicrophone: () => world.transport.openMicrophone(),
    createPeer: (events) => {
      if (!world.available) throw CallError.unavailable();
      return world.transport.createPeer(events);
    },
  };
  const controller = new VoiceCallController({ api: world.api, transport, findEngine: () => engine });
  controller.retain();
  const call = () => store.useAppStore.getState().call;
  return { controller, store, call, CallError };
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const T0 = Date.UTC(2026, 0, 5, 9, 0, 0);
const cand = (n: number, mid = '0', index = 0) => ({ candidate: `candidate:${n} 1 udp 2122 127.0.0.1 ${5000 + n} typ host`, sdp_mid: mid, sdp_m_line_index: index });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

// Places a call to Bilal and lets it reach "connecting" with the offer posted.
async function placed(world: World) {
  const env = await load(world);
  const started = env.controller.startCall('u-bilal', 'Bilal Haddad');
  await flush();
  await started;
  return env;
}

describe('placing a call on the direct path', () => {
  it('rings at once, connects once the service placed it, and is active on the service\'s "active"', async () => {
    const world = makeWorld();
    let release!: (v: { call_id: string }) => void;
    world.api.initiate.mockImplementationOnce(() => new Promise((r) => (release = r)));
    const { controller, call } = await load(world);
    const started = controller.startCall('u-bilal', 'Bilal Haddad');
    expect(call()).toMatchObject({ callState: 'ringing', peerId: 'u-bilal', peerName: 'Bilal Haddad', isIncoming: false, callId: null });
    release({ call_id: 'call-1' });
    await started;
    expect(call()).toMatchObject({ callState: 'connecting', callId: 'call-1' });
    expect(world.api.initiate).toHaveBeenCalledWith('u-bilal', 'audio');
    expect(world.api.sendOffer).toHaveBeenCalledWith('call-1', 'offer-sdp');
    const peer = world.transport.peers[0];
    expect(peer.microphones).toEqual([world.transport.microphones[0]]);

    // A local candidate goes to the service as it comes.
    peer.events.onLocalCandidate({ candidate: 'candidate:1 1 udp 1 127.0.0.1 9 typ host', sdpMid: '0', sdpMLineIndex: 0 });
    expect(world.api.sendIceCandidate).toHaveBeenCalledWith('call-1', 'candidate:1 1 udp 1 127.0.0.1 9 typ host', '0', 0);

    world.service.sdp_answer = 'remote-answer';
    world.service.status = 'active';
    // The next reading of the call, by either poll, applies the answer and the status.
    await vi.advanceTimersByTimeAsync(999);
    expect(call().callState).toBe('connecting');
    await vi.advanceTimersByTimeAsync(1);
    expect(peer.remote).toBe('remote-answer');
    expect(call()).toMatchObject({ callState: 'active', callStartTime: T0 + 1000 });
  });

  const endings: Array<{ name: string; act: (w: World, peer: FakePeer, env: Awaited<ReturnType<typeof load>>) => Promise<void>; endsAtService: boolean }> = [
    {
      name: 'the service reports "rejected"',
      act: async (w) => {
        w.service.status = 'rejected';
        await vi.advanceTimersByTimeAsync(1500);
      },
      endsAtService: false,
    },
    {
      name: '60 s pass without an answer',
      act: async () => {
        await vi.advanceTimersByTimeAsync(59_999);
        expect(world0().api.end).not.toHaveBeenCalled();
        await vi.advanceTimersByTimeAsync(1);
      },
      endsAtService: true,
    },
    {
      name: 'the real-time connection says the callee rejected it',
      act: async (_w, _p, env) => {
        env.store.useAppStore.getState().setCallSignal({ callId: 'call-1', kind: 'rejected' });
      },
      endsAtService: false,
    },
    {
      name: 'a service poll fails',
      act: async (w) => {
        w.api.getState.mockRejectedValue(new Error('offline'));
        await vi.advanceTimersByTimeAsync(1500);
      },
      endsAtService: true,
    },
  ];
  let current: World;
  const world0 = () => current;

  it.each(endings)('goes back to idle when $name', async ({ act, endsAtService }) => {
    current = makeWorld();
    const env = await placed(current);
    const peer = current.transport.peers[0];
    await act(current, peer, env);
    await flush();
    expect(env.call()).toMatchObject({ callState: 'idle', callId: null, peerId: null, peerName: null, isIncoming: false });
    expect(current.transport.microphones[0].released, 'microphone released').toBe(true);
    expect(peer.closed, 'connection closed').toBe(true);
    if (endsAtService) expect(current.api.end).toHaveBeenCalledWith('call-1');
    else expect(current.api.end).not.toHaveBeenCalled();
    // Nothing polls the finished call any more.
    const polls = current.api.getState.mock.calls.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(current.api.getState.mock.calls.length).toBe(polls);
  });

  it('keeps a call that became active before 60 s', async () => {
    const world = makeWorld();
    const { call } = await placed(world);
    await vi.advanceTimersByTimeAsync(30_000);
    world.service.sdp_answer = 'remote-answer';
    world.service.status = 'active';
    await vi.advanceTimersByTimeAsync(1500);
    expect(call().callState).toBe('active');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(call().callState).toBe('active');
    expect(world.api.end).not.toHaveBeenCalled();
  });

  it('applies the answer even when the service reports "active" before it', async () => {
    const world = makeWorld();
    const { call } = await placed(world);
    world.service.status = 'active';
    await vi.advanceTimersByTimeAsync(1500);
    expect(call().callState).toBe('active');
    world.service.sdp_answer = 'late-answer';
    await vi.advanceTimersByTimeAsync(1500);
    expect(world.transport.peers[0].remote).toBe('late-answer');
  });

  it('fails with the microphone text when the microphone is refused, and ends the call at the service', async () => {
    const world = makeWorld();
    world.refuseMicrophone = true;
    const { controller, call, store } = await load(world);
    await expect(controller.startCall('u-bilal', 'Bilal Haddad')).rejects.toThrow(
      'Microphone access is required to place a call. Please allow microphone access and try again.',
    );
    expect(world.api.end).toHaveBeenCalledWith('call-1');
    expect(call()).toMatchObject({ callState: 'idle', callId: null, peerId: null, peerName: null });
    expect(world.transport.peers[0].closed).toBe(true);
    expect(console.error).toHaveBeenCalledWith('[useVoiceCall] Microphone access denied:', expect.any(DOMException));
    expect(store.useAppStore.getState().toasts.map((t) => [t.message, t.type])).toEqual([
      ['Microphone access is required to place a call. Please allow microphone access and try again.', 'error'],
    ]);
  });

  it('refuses a second call while one goes on', async () => {
    const world = makeWorld();
    const { controller } = await placed(world);
    await expect(controller.startCall('u-chen', 'Chen Wei')).rejects.toThrow('A call is already in progress');
    expect(world.api.initiate).toHaveBeenCalledTimes(1);
  });

  it('a call ended while the service was still placing it is ended there once placed', async () => {
    const world = makeWorld();
    let release!: (v: { call_id: string }) => void;
    world.api.initiate.mockImplementationOnce(() => new Promise((r) => (release = r)));
    const { controller, call } = await load(world);
    const started = controller.startCall('u-bilal', 'Bilal Haddad');
    controller.endCall();
    expect(call().callState).toBe('idle');
    release({ call_id: 'call-1' });
    await started;
    expect(world.api.end).toHaveBeenCalledWith('call-1');
    expect(world.transport.peers).toEqual([]);
    expect(call().callState).toBe('idle');
  });
});

describe('remote ICE candidates', () => {
  it('applies a candidate listed twice once', async () => {
    const world = makeWorld();
    await placed(world);
    world.service.sdp_answer = 'remote-answer';
    world.service.ice_candidates = [cand(1), cand(1), cand(1, '0', 1)];
    await vi.advanceTimersByTimeAsync(1500);
    await vi.advanceTimersByTimeAsync(5000);
    const peer = world.transport.peers[0];
    expect(peer.added.map((c) => [c.candidate, c.sdpMLineIndex])).toEqual([
      [cand(1).candidate, 0],
      [cand(1).candidate, 1],
    ]);
  });

  it('holds a candidate that comes before the remote description and applies it after', async () => {
    const world = makeWorld();
    await placed(world);
    world.service.ice_candidates = [cand(7)];
    await vi.advanceTimersByTimeAsync(1000); // the ICE poll sees it first
    const peer = world.transport.peers[0];
    expect(peer.added).toEqual([]);
    expect(console.warn).not.toHaveBeenCalled();
    world.service.sdp_answer = 'remote-answer';
    await vi.advanceTimersByTimeAsync(500); // the state poll applies the answer
    expect(peer.remote).toBe('remote-answer');
    expect(peer.added.map((c) => c.candidate)).toEqual([cand(7).candidate]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(peer.added).toHaveLength(1);
  });

  it('tries a candidate the connection refused no more, with a warning', async () => {
    const world = makeWorld();
    await placed(world);
    world.service.sdp_answer = 'remote-answer';
    world.service.ice_candidates = [cand(3)];
    const peer = world.transport.peers[0];
    const add = vi.spyOn(peer, 'addRemoteCandidate').mockRejectedValue(new Error('bad candidate'));
    await vi.advanceTimersByTimeAsync(5000);
    expect(add).toHaveBeenCalledTimes(1);
    expect(console.warn).toHaveBeenCalledWith('[useVoiceCall] Failed to add remote ICE candidate:', expect.any(Error));
  });
});

describe('the other side hangs up', () => {
  const cases: Array<{ name: string; hangUp: (w: World, peer: FakePeer, env: Awaited<ReturnType<typeof load>>) => Promise<void>; endsAtService: boolean }> = [
    {
      name: 'the service reports "ended"',
      hangUp: async (w) => {
        w.service.status = 'ended';
        await vi.advanceTimersByTimeAsync(1000);
      },
      endsAtService: false,
    },
    {
      name: 'the real-time connection announces the end',
      hangUp: async (_w, _p, env) => env.store.useAppStore.getState().setCallSignal({ callId: 'call-1', kind: 'ended' }),
      endsAtService: false,
    },
    { name: 'the ICE connection fails', hangUp: async (_w, peer) => peer.events.onIceState('failed'), endsAtService: true },
    { name: 'the ICE connection closes', hangUp: async (_w, peer) => peer.events.onIceState('closed'), endsAtService: true },
  ];

  it.each(cases)('an active call ends when $name', async ({ hangUp, endsAtService }) => {
    const world = makeWorld();
    const env = await placed(world);
    world.service.sdp_answer = 'remote-answer';
    world.service.status = 'active';
    await vi.advanceTimersByTimeAsync(1500);
    expect(env.call().callState).toBe('active');
    env.controller.toggleMute();
    const peer = world.transport.peers[0];
    await hangUp(world, peer, env);
    await flush();
    expect(env.call()).toMatchObject({ callState: 'idle', callStartTime: null, callId: null, isMuted: false });
    expect(peer.closed).toBe(true);
    expect(world.transport.microphones[0].released).toBe(true);
    expect(world.api.end.mock.calls.length > 0).toBe(endsAtService);
  });

  it('a signal for another call changes nothing', async () => {
    const world = makeWorld();
    const env = await placed(world);
    env.store.useAppStore.getState().setCallSignal({ callId: 'call-other', kind: 'ended' });
    expect(env.call().callState).toBe('connecting');
  });
});

describe('incoming calls', () => {
  it('the store\'s incoming call rings, with Accept: answer, offer, answer SDP, active on ICE connected', async () => {
    const world = makeWorld();
    world.service.sdp_offer = 'remote-offer';
    world.service.ice_candidates = [cand(2)];
    const { controller, call, store } = await load(world);
    store.useAppStore.getState().setIncomingCall({ callId: 'call-7', callerId: 'u-bilal', callerName: 'Bilal Haddad' });
    expect(call()).toMatchObject({ callState: 'ringing', isIncoming: true, callId: 'call-7', peerId: 'u-bilal', peerName: 'Bilal Haddad' });
    expect(store.useAppStore.getState().incomingCall).toBeNull();

    await controller.acceptCall('call-7');
    expect(world.api.answer).toHaveBeenCalledWith('call-7');
    expect(call().callState).toBe('connecting');
    const peer = world.transport.peers[0];
    expect(peer.remote).toBe('remote-offer');
    expect(world.api.sendAnswer).toHaveBeenCalledWith('call-7', 'answer-sdp');
    await flush();
    expect(peer.added.map((c) => c.candidate)).toEqual([cand(2).candidate]);
    peer.events.onIceState('checking');
    expect(call().callState).toBe('connecting');
    peer.events.onIceState('connected');
    expect(call()).toMatchObject({ callState: 'active', callStartTime: T0 });
    vi.setSystemTime(T0 + 9000);
    peer.events.onIceState('completed');
    expect(call().callStartTime).toBe(T0);
  });

  it('waits for an offer that is not there yet', async () => {
    const world = makeWorld();
    const { controller, store } = await load(world);
    store.useAppStore.getState().setIncomingCall({ callId: 'call-7', callerId: 'u-bilal', callerName: 'Bilal Haddad' });
    await controller.acceptCall('call-7');
    const peer = world.transport.peers[0];
    expect(peer.remote).toBeNull();
    world.service.sdp_offer = 'late-offer';
    await vi.advanceTimersByTimeAsync(1000);
    expect(peer.remote).toBe('late-offer');
    expect(world.api.sendAnswer).toHaveBeenCalledTimes(1);
  });

  it('refused microphone: the Part\'s text, the call ended at the service', async () => {
    const world = makeWorld();
    world.refuseMicrophone = true;
    const { controller, call, store } = await load(world);
    store.useAppStore.getState().setIncomingCall({ callId: 'call-7', callerId: 'u-bilal', callerName: 'Bilal Haddad' });
    await expect(controller.acceptCall('call-7')).rejects.toThrow(
      'Microphone access is required to answer a call. Please allow microphone access and try again.',
    );
    expect(world.api.end).toHaveBeenCalledWith('call-7');
    expect(call()).toMatchObject({ callState: 'idle', callId: null });
    expect(world.transport.peers).toEqual([]);
  });

  it('declining with the end button posts calls.end for the ringing call', async () => {
    const world = makeWorld();
    const { controller, call, store } = await load(world);
    store.useAppStore.getState().setIncomingCall({ callId: 'call-7', callerId: 'u-bilal', callerName: '' });
    expect(call().peerName).toBeNull();
    controller.endCall();
    expect(world.api.end).toHaveBeenCalledWith('call-7');
    expect(call()).toMatchObject({ callState: 'idle', callId: null, isIncoming: false });
    // The pending poll does not ring the declined call again, even before the service noticed.
    world.pending = [{ id: 'call-7', caller_id: 'u-bilal', status: 'ringing' }];
    await vi.advanceTimersByTimeAsync(5000);
    expect(call().callState).toBe('idle');
  });

  it('stops ringing when the caller gives up (real-time end, or gone from the pending calls)', async () => {
    const world = makeWorld();
    const { call, store } = await load(world);
    store.useAppStore.getState().setIncomingCall({ callId: 'call-7', callerId: 'u-bilal', callerName: 'Bilal' });
    store.useAppStore.getState().setCallSignal({ callId: 'call-7', kind: 'ended' });
    expect(call().callState).toBe('idle');

    world.pending = [{ id: 'call-8', caller_id: 'u-chen', status: 'ringing' }];
    await vi.advanceTimersByTimeAsync(5000);
    expect(call()).toMatchObject({ callState: 'ringing', callId: 'call-8' });
    world.pending = [];
    await vi.advanceTimersByTimeAsync(5000);
    expect(call().callState).toBe('idle');
    expect(world.api.end).not.toHaveBeenCalled();
  });

  const pendingCases: Array<{ name: string; pending: World['pending']; incoming?: boolean; rings: Record<string, unknown> | null; lookedUp: boolean }> = [
    {
      name: 'a ringing call rings with the name the service knows',
      pending: [{ id: 'call-8', caller_id: 'u-chen', status: 'ringing' }],
      rings: { callId: 'call-8', peerId: 'u-chen', peerName: 'Chen Wei', isIncoming: true },
      lookedUp: true,
    },
    {
      name: 'an unknown caller is named by the id',
      pending: [{ id: 'call-8', caller_id: 'u-ghost', status: 'ringing' }],
      rings: { callId: 'call-8', peerName: 'u-ghost' },
      lookedUp: true,
    },
    {
      name: 'a first entry that is not ringing rings nothing',
      pending: [
        { id: 'call-8', caller_id: 'u-chen', status: 'active' },
        { id: 'call-9', caller_id: 'u-chen', status: 'ringing' },
      ],
      rings: null,
      lookedUp: false,
    },
    { name: 'no pending call rings nothing', pending: [], rings: null, lookedUp: false },
  ];

  it.each(pendingCases)('pending poll: $name', async ({ pending, rings, lookedUp }) => {
    const world = makeWorld();
    world.pending = pending;
    const { call } = await load(world);
    await vi.advanceTimersByTimeAsync(4999);
    expect(world.api.getPending).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(world.api.getPending).toHaveBeenCalledTimes(1);
    if (rings) expect(call()).toMatchObject({ callState: 'ringing', ...rings });
    else expect(call().callState).toBe('idle');
    expect(world.api.discoverUsers.mock.calls.length > 0).toBe(lookedUp);
  });

  it('the pending poll asks nothing while the store holds an incoming call or a call goes on', async () => {
    const world = makeWorld();
    const { store } = await load(world);
    // Busy with a call: the announced call waits in the store.
    useBusy(store);
    store.useAppStore.getState().setIncomingCall({ callId: 'call-9', callerId: 'u-chen', callerName: 'Chen' });
    await vi.advanceTimersByTimeAsync(15_000);
    expect(world.api.getPending).not.toHaveBeenCalled();
  });

  it('one pending poll for the whole interface, however many components use the call', async () => {
    const world = makeWorld();
    const { controller } = await load(world);
    controller.retain();
    controller.retain();
    await vi.advanceTimersByTimeAsync(5000);
    expect(world.api.getPending).toHaveBeenCalledTimes(1);
    controller.release();
    controller.release();
    await vi.advanceTimersByTimeAsync(5000);
    expect(world.api.getPending).toHaveBeenCalledTimes(2);
    controller.release();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(world.api.getPending).toHaveBeenCalledTimes(2);
  });

  it('a call survives its components moving in the page; it ends once the last one is gone for good', async () => {
    const world = makeWorld();
    const { controller, call } = await placed(world);
    // A layout switch: every user goes away and comes back in the same turn.
    controller.release();
    controller.retain();
    await flush();
    expect(call().callState).toBe('connecting');
    expect(world.api.end).not.toHaveBeenCalled();
    controller.release();
    await flush();
    expect(world.api.end).toHaveBeenCalledWith('call-1');
    expect(call()).toMatchObject({ callState: 'idle', engineReady: false });
    expect(world.transport.microphones[0].released).toBe(true);
  });
});

function useBusy(store: Awaited<ReturnType<typeof freshStore>>) {
  store.useAppStore.setState((s) => ({ call: { ...s.call, callState: 'active', callId: 'call-x' } }));
}

describe('where no peer connection can be made', () => {
  it('placing a call shows the notice, ends the call at the service and returns to idle', async () => {
    const world = makeWorld();
    world.available = false;
    const { controller, call, store, CallError } = await load(world);
    expect(call()).toMatchObject({ engineReady: true, canCall: false });
    const err = await controller.startCall('u-bilal', 'Bilal Haddad').catch((e: unknown) => e);
    expect(err).toBeInstanceOf(CallError);
    expect(world.api.end).toHaveBeenCalledWith('call-1');
    expect(call()).toMatchObject({ callState: 'idle', callId: null });
    expect(world.transport.microphones).toEqual([]);
    expect(store.useAppStore.getState().toasts.map((t) => t.message)).toEqual([
      'Voice calls are not available in this window: it cannot make peer connections.',
    ]);
  });

  it('answering declines the call with the notice in Arabic, without asking for the microphone', async () => {
    const world = makeWorld();
    world.available = false;
    const { controller, call, store } = await load(world);
    store.useAppStore.getState().setLocale('ar');
    store.useAppStore.getState().setIncomingCall({ callId: 'call-7', callerId: 'u-bilal', callerName: 'Bilal' });
    await expect(controller.acceptCall('call-7')).rejects.toThrow();
    expect(world.api.answer).not.toHaveBeenCalled();
    expect(world.api.end).toHaveBeenCalledWith('call-7');
    expect(call().callState).toBe('idle');
    expect(store.useAppStore.getState().toasts.map((t) => t.message)).toEqual([
      'المكالمات الصوتية غير متاحة في هذه النافذة: لا يمكنها إنشاء اتصال مباشر.',
    ]);
  });
});

describe('mute and speaker on the direct path', () => {
  it('mute switches the microphone; nothing happens without one; speaker only flips', async () => {
    const world = makeWorld();
    const { controller, call } = await load(world);
    controller.toggleMute();
    expect(call().isMuted).toBe(false);
    controller.toggleSpeaker();
    expect(call().isSpeaker).toBe(true);
    controller.endCall();
    await controller.startCall('u-bilal', 'Bilal Haddad');
    controller.toggleMute();
    expect(call().isMuted).toBe(true);
    expect(world.transport.microphones[0].muted).toBe(true);
    controller.toggleMute();
    expect(world.transport.microphones[0].muted).toBe(false);
    expect(await controller.getStats()).toEqual({ bytesSent: 10, bytesReceived: 20, packetsSent: 1, packetsReceived: 2 });
  });
});

describe('the engine path', () => {
  function fakeEngine() {
    const handlers = new Map<string, Array<(e: Record<string, unknown>) => void>>();
    const engine: VoiceEngine & { emit: (name: string, e?: Record<string, unknown>) => void; handlers: typeof handlers } = {
      handlers,
      on: (name, h) => handlers.set(name, [...(handlers.get(name) ?? []), h]),
      off: (name, h) => handlers.set(name, (handlers.get(name) ?? []).filter((x) => x !== h)),
      startCall: vi.fn(async () => {}),
      acceptCall: vi.fn(async () => {}),
      endCall: vi.fn(),
      toggleMute: vi.fn(() => true),
      toggleSpeaker: vi.fn(() => true),
      getStats: vi.fn(() => ({ txFrames: 3 })),
      getState: () => 'idle',
      emit: (name, e = {}) => (handlers.get(name) ?? []).forEach((h) => h(e)),
    };
    return engine;
  }

  it('follows the engine\'s events and never touches the direct path', async () => {
    const world = makeWorld();
    const engine = fakeEngine();
    const { controller, call } = await load(world, engine);
    await controller.startCall('u-bilal', 'Bilal Haddad');
    expect(engine.startCall).toHaveBeenCalledWith('u-bilal');
    expect(world.api.initiate).not.toHaveBeenCalled();
    engine.emit('ringing', { callId: 'e-1', peerId: 'u-bilal' });
    engine.emit('stateChange', { from: 'connecting', to: 'active' });
    engine.emit('profileChange', { name: 'ultralow' });
    expect(call()).toMatchObject({ callState: 'active', callId: 'e-1', callStartTime: T0, quality: 'low' });
    controller.toggleMute();
    expect(call().isMuted).toBe(true);
    expect(await controller.getStats()).toEqual({ txFrames: 3 });
    engine.emit('stateChange', { from: 'active', to: 'idle' });
    expect(call()).toMatchObject({ callState: 'idle', callId: null, isMuted: false, quality: 'full' });
    controller.release();
    await flush();
    expect([...engine.handlers.values()].flat()).toEqual([]);
  });

  it('a refusal before the engine moved leaves the call idle', async () => {
    const world = makeWorld();
    const engine = fakeEngine();
    engine.startCall = vi.fn(async () => {
      throw new Error('Call already in progress');
    });
    const { controller, call } = await load(world, engine);
    await expect(controller.startCall('u-bilal')).rejects.toThrow('Call already in progress');
    expect(call().callState).toBe('idle');
  });
});

describe('finding the engine', () => {
  const engine = { on() {}, off() {}, startCall() {} };
  it.each([
    ['no engine script', {}, false],
    ['an engine without its cipher module', { VurEngine: { VoiceCall: engine } }, false],
    ['a cipher module that is not ready', { VurEngine: { VoiceCall: engine }, VurProtocolV2: { isAsconReady: () => false } }, false],
    ['a cipher module whose check throws', { VurEngine: { VoiceCall: engine }, VurProtocolV2: { isAsconReady: () => { throw new Error('x'); } } }, false],
    ['an engine that can place calls', { VurEngine: { VoiceCall: engine }, VurProtocolV2: { isAsconReady: () => true } }, true],
  ])('%s', async (_name, scope, found) => {
    const { findVoiceEngine } = await import('@/components/calls/useVoiceCall');
    expect(findVoiceEngine(scope) === (engine as unknown)).toBe(found);
  });
});

describe('ICE configuration from the build settings', () => {
  it.each([
    ['nothing set: no servers at all', { stunHosts: '', turnHost: '', turnUsername: '', turnCredential: '' }, []],
    [
      'two STUN hosts, one with its own port',
      { stunHosts: 'stun1.example.net, stun2.example.net:3478', turnHost: '', turnUsername: '', turnCredential: '' },
      [{ urls: 'stun:stun1.example.net:19302' }, { urls: 'stun:stun2.example.net:3478' }],
    ],
    [
      'a TURN relay with its credential, at four addresses',
      { stunHosts: '', turnHost: 'relay.example.net', turnUsername: 'u', turnCredential: 'p' },
      [
        {
          urls: ['turn:relay.example.net:80', 'turn:relay.example.net:80?transport=tcp', 'turn:relay.example.net:443', 'turns:relay.example.net:443'],
          username: 'u',
          credential: 'p',
        },
      ],
    ],
    ['a TURN relay without its credential is left out', { stunHosts: '', turnHost: 'relay.example.net', turnUsername: 'u', turnCredential: '' }, []],
    ['a host that is not one is left out', { stunHosts: 'stun:evil?x=1', turnHost: 'a b', turnUsername: 'u', turnCredential: 'p' }, []],
  ])('%s', async (_name, settings, servers) => {
    const { iceConfiguration } = await import('@/lib/config');
    expect(iceConfiguration(settings)).toEqual({ iceServers: servers, iceTransportPolicy: 'all' });
  });
});
