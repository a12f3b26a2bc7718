import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiCallState } from '@/lib/api';
import type { CallApi, VoiceEngine } from '@/components/calls/callController';
import type { CallConnection, CallLinkEvents, CallTransport, IceCandidateRecord } from '@/components/calls/callTransport';
import type { ApiError } from '@/lib/api/policy';
import { freshStore, stubBrowser } from './helpers';
// Compiled while the file loads; the cases load it anew after a module reset and then time
// only their own work, not a first compilation queued behind the other files'.
import '@/components/calls/useVoiceCall';
import '@/components/calls/callController';
import '@/components/calls/callTexts';

// ---------------------------------------------------------------------------------------
// Fakes: a call connection that behaves like the browser's where it matters (a remote
// candidate needs the remote description first; its packet counts grow as the test says),
// and the service's call record.

class FakeConnection implements CallConnection {
  remote: string | null = null;
  local: string | null = null;
  added: IceCandidateRecord[] = [];
  closed = false;
  muted = false;
  packetsReceived = 0;
  packetsLost: number | undefined = undefined;
  jitter: number | undefined = undefined;
  statsFail = false;
  constructor(readonly events: CallLinkEvents) {}
  get hasRemoteDescription() {
    return this.remote !== null;
  }
  setMuted(muted: boolean) {
    this.muted = muted;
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
    if (this.statsFail) throw new Error('no statistics');
    const stats: Awaited<ReturnType<CallConnection['getStats']>> = { bytesSent: 10, bytesReceived: 20, packetsSent: 1, packetsReceived: this.packetsReceived };
    if (this.packetsLost !== undefined) stats.packetsLost = this.packetsLost;
    if (this.jitter !== undefined) stats.jitter = this.jitter;
    return stats;
  }
  close() {
    this.closed = true;
  }
}

const AUDIO_OFFER = 'v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n';

interface World {
  service: ApiCallState & { status: string };
  api: { [K in keyof CallApi]: ReturnType<typeof vi.fn> } & CallApi;
  transport: CallTransport & { connections: FakeConnection[] };
  microphone: 'ok' | 'denied' | 'missing';
  available: boolean;
  pending: Array<{ id: string; caller_id: string; status: string }>;
}

function makeWorld(): World {
  const world = {
    service: { status: 'ringing', sdp_offer: null, sdp_answer: null, ice_candidates: [] },
    microphone: 'ok',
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
    endOnLeave: vi.fn(),
    sendOffer: vi.fn(async () => ({})),
    sendAnswer: vi.fn(async () => ({})),
    sendIceCandidate: vi.fn(async () => ({})),
    getState: vi.fn(async () => structuredClone(world.service)),
    getPending: vi.fn(async () => ({ calls: structuredClone(world.pending) })),
    discoverUsers: vi.fn(async (q: string) => ({ users: q === 'u-chen' ? [{ id: 'u-chen', display_name: 'Chen Wei' }] : [] })),
  } as World['api'];
  const connections: FakeConnection[] = [];
  world.transport = {
    connections,
    get available() {
      return world.available;
    },
    async connect() {
      throw new Error('replaced in load()');
    },
  };
  return world;
}

async function load(world: World, engine: VoiceEngine | null = null) {
  stubBrowser('en-US');
  const store = await freshStore();
  const { VoiceCallController } = await import('@/components/calls/callController');
  const { CallError } = await import('@/components/calls/callTexts');
  const { MicrophoneFailure } = await import('@/components/calls/callTransport');
  // A transport that is not available fails like the browser's does.
  const transport: CallTransport = {
    get available() {
      return world.available;
    },
    async connect(events) {
      if (!world.available) throw CallError.unavailable();
      if (world.microphone !== 'ok') {
        throw new MicrophoneFailure(world.microphone === 'missing', new DOMException('Permission denied', 'NotAllowedError'));
      }
      const c = new FakeConnection(events);
      world.transport.connections.push(c);
      return c;
    },
  };
  let leave: (() => void) | null = null;
  const controller = new VoiceCallController({
    api: world.api,
    transport,
    findEngine: () => engine,
    onPageGone: (leaving) => {
      leave = leaving;
      return () => (leave = null);
    },
  });
  controller.retain();
  const state = () => store.useAppStore.getState();
  const call = () => state().call;
  const toasts = () => state().toasts.map((t) => t.message);
  const pageGone = () => leave?.();
  return { controller, store, state, call, toasts, pageGone, CallError };
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const T0 = Date.UTC(2026, 0, 5, 9, 0, 0);
const cand = (n: number, mid = '0', index = 0) => ({ candidate: `candidate:${n} 1 udp 2122 127.0.0.1 ${5000 + n} typ host`, sdp_mid: mid, sdp_m_line_index: index });
type Env = Awaited<ReturnType<typeof load>>;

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

// A placed call that Bilal answered: the answer applied, the call active at the service.
async function answered(world: World) {
  const env = await placed(world);
  world.service.sdp_answer = 'remote-answer';
  world.service.status = 'active';
  await vi.advanceTimersByTimeAsync(1500);
  expect(env.call().callState).toBe('active');
  return env;
}

// An active call whose audio flows: the connection is up and packets arrive.
async function talking(world: World) {
  const env = await answered(world);
  const connection = world.transport.connections[0];
  connection.events.onState('connected');
  connection.packetsReceived = 50;
  await vi.advanceTimersByTimeAsync(1000);
  expect(env.call().callStartTime).not.toBeNull();
  return { ...env, connection };
}

// Bilal rings here with an offer that carries audio.
async function ringing(world: World) {
  world.service.sdp_offer = AUDIO_OFFER;
  const env = await load(world);
  env.state().ringCall({ callId: 'call-7', callerId: 'u-bilal', callerName: 'Bilal Haddad' });
  return env;
}

describe('placing a call on the direct path', () => {
  it('rings at once, connects once the service placed it, is active on the service\'s "active", and counts time from the first media', async () => {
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
    const connection = world.transport.connections[0];

    // A local candidate goes to the service as it comes.
    connection.events.onLocalCandidate({ candidate: 'candidate:1 1 udp 1 127.0.0.1 9 typ host', sdpMid: '0', sdpMLineIndex: 0 });
    expect(world.api.sendIceCandidate).toHaveBeenCalledWith('call-1', 'candidate:1 1 udp 1 127.0.0.1 9 typ host', '0', 0);

    world.service.sdp_answer = 'remote-answer';
    world.service.status = 'active';
    // The next reading of the call, by either poll, applies the answer and the status.
    await vi.advanceTimersByTimeAsync(999);
    expect(call().callState).toBe('connecting');
    await vi.advanceTimersByTimeAsync(1);
    expect(connection.remote).toBe('remote-answer');
    expect(call()).toMatchObject({ callState: 'active', callStartTime: null });
    // No audio yet: no time counts. The first packets start the clock.
    await vi.advanceTimersByTimeAsync(2000);
    expect(call().callStartTime).toBeNull();
    connection.packetsReceived = 3;
    await vi.advanceTimersByTimeAsync(1000);
    expect(call().callStartTime).toBe(T0 + 4000);
  });

  const endings: Array<{ name: string; act: (w: World, env: Env) => Promise<void>; endsAtService: boolean; notice: string | null }> = [
    {
      name: 'the service reports "rejected"',
      act: async (w) => {
        w.service.status = 'rejected';
        await vi.advanceTimersByTimeAsync(1500);
      },
      endsAtService: false,
      notice: 'Call declined',
    },
    {
      name: 'the service reports "ended" before any answer (declined with the end button)',
      act: async (w) => {
        w.service.status = 'ended';
        await vi.advanceTimersByTimeAsync(1000);
      },
      endsAtService: false,
      notice: 'Call declined',
    },
    {
      name: '60 s pass without an answer',
      act: async (w) => {
        await vi.advanceTimersByTimeAsync(59_999);
        expect(w.api.end).not.toHaveBeenCalled();
        await vi.advanceTimersByTimeAsync(1);
      },
      endsAtService: true,
      notice: 'No answer',
    },
    {
      name: 'the real-time connection says the callee rejected it',
      act: async (_w, env) => env.state().endCall('call-1', 'rejected'),
      endsAtService: false,
      notice: 'Call declined',
    },
    {
      name: 'the callee answered and ended it before any media came (it could not be answered there)',
      act: async (w) => {
        w.service.status = 'active';
        await vi.advanceTimersByTimeAsync(1500);
        w.service.status = 'ended';
        await vi.advanceTimersByTimeAsync(1000);
      },
      endsAtService: false,
      notice: 'The call could not be answered',
    },
    {
      name: 'the callee answered and ended it between two readings (the service says it was answered)',
      act: async (w, env) => {
        w.service.status = 'ended';
        w.service.answered_at = '2026-01-05T09:00:01.000Z';
        env.state().endCall('call-1', 'ended');
      },
      endsAtService: false,
      notice: 'The call could not be answered',
    },
    {
      name: 'a service poll fails',
      act: async (w) => {
        w.api.getState.mockRejectedValue(new Error('offline'));
        await vi.advanceTimersByTimeAsync(1500);
      },
      endsAtService: true,
      notice: null,
    },
  ];

  it.each(endings)('goes back to idle when $name', async ({ act, endsAtService, notice }) => {
    const world = makeWorld();
    const env = await placed(world);
    const connection = world.transport.connections[0];
    await act(world, env);
    await flush();
    expect(env.call()).toMatchObject({ callState: 'idle', callId: null, peerId: null, peerName: null, isIncoming: false });
    expect(connection.closed, 'connection and microphone released').toBe(true);
    if (endsAtService) expect(world.api.end).toHaveBeenCalledWith('call-1');
    else expect(world.api.end).not.toHaveBeenCalled();
    expect(env.toasts()).toEqual(notice ? [notice] : []);
    // Nothing polls the finished call any more.
    const polls = world.api.getState.mock.calls.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(world.api.getState.mock.calls.length).toBe(polls);
  });

  it('keeps a call that became active before 60 s', async () => {
    const world = makeWorld();
    const { call, connection } = await (async () => {
      const env = await placed(world);
      await vi.advanceTimersByTimeAsync(30_000);
      world.service.sdp_answer = 'remote-answer';
      world.service.status = 'active';
      world.transport.connections[0].packetsReceived = 10;
      await vi.advanceTimersByTimeAsync(1500);
      return { ...env, connection: world.transport.connections[0] };
    })();
    expect(call().callState).toBe('active');
    connection.events.onState('connected');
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
    expect(world.transport.connections[0].remote).toBe('late-answer');
  });

  it.each([
    { microphone: 'denied' as const, text: 'Microphone access is required to place a call. Please allow microphone access and try again.' },
    { microphone: 'missing' as const, text: 'No microphone found: connect one to place a call.' },
  ])('a $microphone microphone fails with its text and ends the call at the service', async ({ microphone, text }) => {
    const world = makeWorld();
    world.microphone = microphone;
    const { controller, call, toasts } = await load(world);
    await expect(controller.startCall('u-bilal', 'Bilal Haddad')).rejects.toThrow(text);
    expect(world.api.end).toHaveBeenCalledWith('call-1');
    expect(call()).toMatchObject({ callState: 'idle', callId: null, peerId: null, peerName: null });
    expect(world.transport.connections).toEqual([]);
    expect(console.error).toHaveBeenCalledWith('[useVoiceCall] Microphone access denied:', expect.any(DOMException));
    expect(toasts()).toEqual([text]);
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
    expect(world.transport.connections).toEqual([]);
    expect(call().callState).toBe('idle');
  });
});

describe('why a call could not start', () => {
  type Make = (E: typeof ApiError) => Error;
  const cases: Array<{ name: string; err: Make; en: string; ar: string }> = [
    { name: 'the callee is busy', err: (E) => new E(409, 'BUSY', 'The person is in another call'), en: 'The person is in another call', ar: 'الشخص في مكالمة أخرى' },
    { name: 'the caller is busy', err: (E) => new E(409, 'BUSY', 'You are already in a call'), en: 'You are already in a call', ar: 'أنت في مكالمة بالفعل' },
    { name: 'the service gives its own reason', err: (E) => new E(404, 'NOT_FOUND', 'User not found'), en: 'User not found', ar: 'User not found' },
    { name: 'the service gives no reason', err: (E) => new E(502, 'UNKNOWN', 'Request failed with status 502'), en: 'Failed to start call', ar: 'فشل بدء المكالمة' },
    { name: 'the network fails', err: () => new TypeError('Failed to fetch'), en: 'Failed to start call', ar: 'فشل بدء المكالمة' },
  ];
  it.each(cases)('$name', async ({ err, en, ar }) => {
    for (const [locale, text] of [['en', en], ['ar', ar]] as const) {
      const world = makeWorld();
      const env = await load(world);
      // The error class of the modules this load uses.
      const { ApiError: LoadedApiError } = await import('@/lib/api/policy');
      world.api.initiate.mockRejectedValueOnce(err(LoadedApiError));
      env.state().setLocale(locale);
      const thrown = await env.controller.startCall('u-bilal', 'Bilal Haddad').catch((e: unknown) => e);
      expect(thrown).toBeInstanceOf(env.CallError);
      expect(env.toasts(), locale).toEqual([text]);
      expect(env.call().callState).toBe('idle');
      expect(world.transport.connections).toEqual([]);
    }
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
    const connection = world.transport.connections[0];
    expect(connection.added.map((c) => [c.candidate, c.sdpMLineIndex])).toEqual([
      [cand(1).candidate, 0],
      [cand(1).candidate, 1],
    ]);
  });

  it('holds a candidate that comes before the remote description and applies it after', async () => {
    const world = makeWorld();
    await placed(world);
    world.service.ice_candidates = [cand(7)];
    await vi.advanceTimersByTimeAsync(1000); // the ICE poll sees it first
    const connection = world.transport.connections[0];
    expect(connection.added).toEqual([]);
    expect(console.warn).not.toHaveBeenCalled();
    world.service.sdp_answer = 'remote-answer';
    await vi.advanceTimersByTimeAsync(500); // the state poll applies the answer
    expect(connection.remote).toBe('remote-answer');
    expect(connection.added.map((c) => c.candidate)).toEqual([cand(7).candidate]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(connection.added).toHaveLength(1);
  });

  it('tries a candidate the connection refused no more, with a warning', async () => {
    const world = makeWorld();
    await placed(world);
    world.service.sdp_answer = 'remote-answer';
    world.service.ice_candidates = [cand(3)];
    const connection = world.transport.connections[0];
    const add = vi.spyOn(connection, 'addRemoteCandidate').mockRejectedValue(new Error('bad candidate'));
    await vi.advanceTimersByTimeAsync(5000);
    expect(add).toHaveBeenCalledTimes(1);
    expect(console.warn).toHaveBeenCalledWith('[useVoiceCall] Failed to add remote ICE candidate:', expect.any(Error));
  });
});

describe('the other side hangs up', () => {
  const cases: Array<{ name: string; hangUp: (w: World, connection: FakeConnection, env: Env) => Promise<void> }> = [
    {
      name: 'the service reports "ended"',
      hangUp: async (w) => {
        w.service.status = 'ended';
        await vi.advanceTimersByTimeAsync(1000);
      },
    },
    { name: 'the real-time connection announces the end', hangUp: async (_w, _c, env) => env.state().endCall('call-1', 'ended') },
  ];

  it.each(cases)('an active call ends without a word when $name', async ({ hangUp }) => {
    const world = makeWorld();
    const env = await talking(world);
    env.controller.toggleMute();
    await hangUp(world, env.connection, env);
    await flush();
    expect(env.call()).toMatchObject({ callState: 'idle', callStartTime: null, callId: null, isMuted: false, quality: null });
    expect(env.connection.closed).toBe(true);
    expect(world.api.end).not.toHaveBeenCalled();
    expect(env.toasts()).toEqual([]);
  });

  it('an end announced for another call changes nothing', async () => {
    const world = makeWorld();
    const env = await placed(world);
    env.state().endCall('call-other', 'ended');
    expect(env.call().callState).toBe('connecting');
  });
});

describe('a connection that stops carrying the call', () => {
  // Times in seconds after the call started talking; each step is a state the connection
  // reports or packets arriving, and the case says whether the call still stands at the end.
  type Step = { at: number; state?: string; packets?: number };
  const cases: Array<{ name: string; steps: Step[]; until: number; ends: boolean }> = [
    { name: 'disconnected for longer than the bound, no media meanwhile: ends', steps: [{ at: 1, state: 'disconnected' }], until: 12, ends: true },
    { name: 'disconnected just under the bound: still on', steps: [{ at: 1, state: 'disconnected' }], until: 10, ends: false },
    {
      name: 'disconnected, then connected again within the bound: kept',
      steps: [
        { at: 1, state: 'disconnected' },
        { at: 8, state: 'connected', packets: 200 },
      ],
      until: 40,
      ends: false,
    },
    {
      name: 'disconnected while media still arrives: kept until the media too has stopped for the bound',
      steps: [
        { at: 1, state: 'disconnected' },
        { at: 9, packets: 120 },
      ],
      until: 18,
      ends: false,
    },
    { name: 'failed: ends at once', steps: [{ at: 1, state: 'failed' }], until: 1, ends: true },
    { name: 'closed: ends at once', steps: [{ at: 1, state: 'closed' }], until: 1, ends: true },
    { name: 'checking after connected is no loss', steps: [{ at: 1, state: 'checking' }], until: 40, ends: false },
  ];

  it.each(cases)('$name', async ({ steps, until, ends }) => {
    const world = makeWorld();
    const env = await talking(world);
    const start = Date.now();
    const clock = (seconds: number) => vi.advanceTimersByTimeAsync(start + seconds * 1000 - Date.now());
    for (const step of steps) {
      await clock(step.at);
      if (step.packets !== undefined) env.connection.packetsReceived = step.packets;
      if (step.state) env.connection.events.onState(step.state);
    }
    await clock(until);
    await flush();
    expect(env.call().callState).toBe(ends ? 'idle' : 'active');
    expect(env.connection.closed).toBe(ends);
    expect(world.api.end.mock.calls).toEqual(ends ? [['call-1']] : []);
    expect(env.toasts()).toEqual(ends ? ['Call ended: connection lost'] : []);
  });

  it('says so in Arabic', async () => {
    const world = makeWorld();
    const env = await talking(world);
    env.state().setLocale('ar');
    env.connection.events.onState('failed');
    expect(env.toasts()).toEqual(['انتهت المكالمة: انقطع الاتصال']);
  });

  it('while disconnected the quality reads "reconnecting", and the measured label once connected again', async () => {
    const world = makeWorld();
    const env = await talking(world);
    env.connection.events.onState('disconnected');
    expect(env.call().quality).toBe('reconnecting');
    env.connection.events.onState('connected');
    expect(env.call().quality).toBeNull();
  });
});

describe('the quality label of the direct path', () => {
  it('shows what the statistics measure, and nothing where they measure nothing', async () => {
    const world = makeWorld();
    const env = await talking(world);
    expect(env.call().quality, 'no loss or jitter reported').toBeNull();
    const c = env.connection;
    const readings: Array<[number, number, number, string | null]> = [
      // packets received so far, lost so far, jitter (s), the label
      [100, 0, 0.005, 'full'],
      [150, 2, 0.01, 'standard'],
      [200, 25, 0.01, 'low'],
      [300, 25, 0.05, 'standard'],
      [400, 25, 0.2, 'low'],
      [500, 26, 0.01, 'full'],
      [500, 26, 0.01, null],
    ];
    for (const [packets, lost, jitter, label] of readings) {
      c.packetsReceived = packets;
      c.packetsLost = lost;
      c.jitter = jitter;
      await vi.advanceTimersByTimeAsync(1000);
      expect(env.call().quality, `${packets}/${lost}/${jitter}`).toBe(label);
    }
  });
});

describe('incoming calls', () => {
  it('an announced call rings; Accept: answer, offer, answer SDP, active on ICE connected, time from the first media', async () => {
    const world = makeWorld();
    world.service.ice_candidates = [cand(2)];
    const { controller, call, state } = await ringing(world);
    expect(call()).toMatchObject({ callState: 'ringing', isIncoming: true, callId: 'call-7', peerId: 'u-bilal', peerName: 'Bilal Haddad' });

    await controller.acceptCall('call-7');
    expect(world.api.answer).toHaveBeenCalledWith('call-7');
    expect(call().callState).toBe('connecting');
    const connection = world.transport.connections[0];
    expect(connection.remote).toBe(AUDIO_OFFER);
    expect(world.api.sendAnswer).toHaveBeenCalledWith('call-7', 'answer-sdp');
    await flush();
    expect(connection.added.map((c) => c.candidate)).toEqual([cand(2).candidate]);
    connection.events.onState('checking');
    expect(call().callState).toBe('connecting');
    connection.events.onState('connected');
    expect(call()).toMatchObject({ callState: 'active', callStartTime: null });
    connection.packetsReceived = 4;
    await vi.advanceTimersByTimeAsync(1000);
    expect(call().callStartTime).toBe(T0 + 1000);
    connection.events.onState('completed');
    await vi.advanceTimersByTimeAsync(1000);
    expect(call().callStartTime).toBe(T0 + 1000);
    expect(state().waitingCall).toBeNull();
  });

  it('waits for an offer that is not there yet', async () => {
    const world = makeWorld();
    const { controller, state } = await load(world);
    state().ringCall({ callId: 'call-7', callerId: 'u-bilal', callerName: 'Bilal Haddad' });
    await controller.acceptCall('call-7');
    const connection = world.transport.connections[0];
    expect(connection.remote).toBeNull();
    world.service.sdp_offer = AUDIO_OFFER;
    await vi.advanceTimersByTimeAsync(1000);
    expect(connection.remote).toBe(AUDIO_OFFER);
    expect(world.api.sendAnswer).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: 'no audio section', offer: 'v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n' },
    { name: 'an audio section refused (port 0)', offer: 'v=0\r\nm=audio 0 UDP/TLS/RTP/SAVPF 111\r\n' },
    { name: 'an empty offer body', offer: 'v=0\r\n' },
  ])('an offer with $name is refused at once with a notice, ended at the service, never answered', async ({ offer }) => {
    const world = makeWorld();
    world.service.sdp_offer = offer;
    const { controller, call, state, toasts } = await load(world);
    state().ringCall({ callId: 'call-7', callerId: 'u-bilal', callerName: 'Bilal' });
    await controller.acceptCall('call-7');
    expect(call().callState).toBe('idle');
    expect(world.api.sendAnswer).not.toHaveBeenCalled();
    expect(world.api.end).toHaveBeenCalledWith('call-7');
    expect(world.transport.connections[0].closed).toBe(true);
    expect(toasts()).toEqual(['This call cannot be answered: it carries no audio.']);
  });

  it('an answered call whose media never comes ends after the connect bound, with a notice', async () => {
    const world = makeWorld();
    const { controller, call, toasts } = await ringing(world);
    await controller.acceptCall('call-7');
    await vi.advanceTimersByTimeAsync(29_000);
    expect(call().callState).toBe('connecting');
    await vi.advanceTimersByTimeAsync(1000);
    expect(call().callState).toBe('idle');
    expect(world.api.end).toHaveBeenCalledWith('call-7');
    expect(toasts()).toEqual(['Call ended: the connection could not be made']);
  });

  it('the caller\'s answered call without media ends after the same bound', async () => {
    const world = makeWorld();
    const { call, toasts } = await answered(world);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(call().callState).toBe('idle');
    expect(world.api.end).toHaveBeenCalledWith('call-1');
    expect(toasts()).toEqual(['Call ended: the connection could not be made']);
  });

  it.each([
    { microphone: 'denied' as const, text: 'Microphone access is required to answer a call. Please allow microphone access and try again.' },
    { microphone: 'missing' as const, text: 'No microphone found: connect one to answer a call.' },
  ])('a $microphone microphone: its text, the call ended at the service', async ({ microphone, text }) => {
    const world = makeWorld();
    world.microphone = microphone;
    const { controller, call, toasts } = await ringing(world);
    await expect(controller.acceptCall('call-7')).rejects.toThrow(text);
    expect(world.api.end).toHaveBeenCalledWith('call-7');
    expect(call()).toMatchObject({ callState: 'idle', callId: null });
    expect(world.transport.connections).toEqual([]);
    expect(toasts()).toEqual([text]);
  });

  it('declining with the end button posts calls.end for the ringing call', async () => {
    const world = makeWorld();
    const { controller, call, state, toasts } = await load(world);
    state().ringCall({ callId: 'call-7', callerId: 'u-bilal', callerName: '' });
    expect(call().peerName).toBeNull();
    controller.endCall();
    expect(world.api.end).toHaveBeenCalledWith('call-7');
    expect(call()).toMatchObject({ callState: 'idle', callId: null, isIncoming: false });
    // The pending poll does not ring the declined call again, even before the service noticed.
    world.pending = [{ id: 'call-7', caller_id: 'u-bilal', status: 'ringing' }];
    await vi.advanceTimersByTimeAsync(5000);
    expect(call().callState).toBe('idle');
    expect(toasts()).toEqual([]);
  });

  it('stops ringing, and says the call was missed, when the caller gives up (real-time end, or gone from the pending calls)', async () => {
    const world = makeWorld();
    const { call, state, toasts } = await load(world);
    state().ringCall({ callId: 'call-7', callerId: 'u-bilal', callerName: 'Bilal' });
    state().endCall('call-7', 'ended');
    expect(call().callState).toBe('idle');
    expect(toasts()).toEqual(['Missed call']);

    world.pending = [{ id: 'call-8', caller_id: 'u-chen', status: 'ringing' }];
    await vi.advanceTimersByTimeAsync(5000);
    expect(call()).toMatchObject({ callState: 'ringing', callId: 'call-8' });
    world.pending = [];
    await vi.advanceTimersByTimeAsync(5000);
    expect(call().callState).toBe('idle');
    expect(toasts()).toEqual(['Missed call', 'Missed call']);
    expect(world.api.end).not.toHaveBeenCalled();
  });

  it('a call announced during another waits, and rings once that one is over', async () => {
    const world = makeWorld();
    const { controller, call, state } = await placed(world);
    expect(state().ringCall({ callId: 'call-9', callerId: 'u-chen', callerName: 'Chen' })).toBe(false);
    expect(call().callId).toBe('call-1');
    controller.endCall();
    expect(call()).toMatchObject({ callState: 'ringing', callId: 'call-9', isIncoming: true });
  });

  const pendingCases: Array<{ name: string; pending: World['pending']; rings: Record<string, unknown> | null; lookedUp: boolean }> = [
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

  it('the pending poll asks nothing while a call goes on or an announced call waits', async () => {
    const world = makeWorld();
    const { state } = await placed(world);
    state().ringCall({ callId: 'call-9', callerId: 'u-chen', callerName: 'Chen' });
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
    expect(world.transport.connections[0].closed).toBe(true);
  });
});

describe('a page that goes away during a call', () => {
  it.each([
    { name: 'an active call', at: (w: World) => talking(w), ends: 'call-1' },
    { name: 'a call that is being placed', at: (w: World) => placed(w), ends: 'call-1' },
    { name: 'a call answered here', at: async (w: World) => {
      const env = await ringing(w);
      await env.controller.acceptCall('call-7');
      return env;
    }, ends: 'call-7' },
    { name: 'a call that only rings here (the next page rings it again)', at: (w: World) => ringing(w), ends: null },
    { name: 'no call', at: (w: World) => load(w), ends: null },
  ])('$name', async ({ at, ends }) => {
    const world = makeWorld();
    const env = await at(world);
    // Both of the page's leaving events come: the call is ended once.
    env.pageGone();
    env.pageGone();
    expect(world.api.endOnLeave.mock.calls).toEqual(ends ? [[ends]] : []);
  });
});

describe('where no peer connection can be made', () => {
  it('placing a call shows the notice, ends the call at the service and returns to idle', async () => {
    const world = makeWorld();
    world.available = false;
    const { controller, call, toasts, CallError } = await load(world);
    expect(call()).toMatchObject({ engineReady: true, canCall: false });
    const err = await controller.startCall('u-bilal', 'Bilal Haddad').catch((e: unknown) => e);
    expect(err).toBeInstanceOf(CallError);
    expect(world.api.end).toHaveBeenCalledWith('call-1');
    expect(call()).toMatchObject({ callState: 'idle', callId: null });
    expect(world.transport.connections).toEqual([]);
    expect(toasts()).toEqual(['Voice calls are not available in this window: it cannot make peer connections.']);
  });

  it('answering declines the call with the notice in Arabic, without asking for the microphone', async () => {
    const world = makeWorld();
    world.available = false;
    const { controller, call, state, toasts } = await load(world);
    state().setLocale('ar');
    state().ringCall({ callId: 'call-7', callerId: 'u-bilal', callerName: 'Bilal' });
    await expect(controller.acceptCall('call-7')).rejects.toThrow();
    expect(world.api.answer).not.toHaveBeenCalled();
    expect(world.api.end).toHaveBeenCalledWith('call-7');
    expect(call().callState).toBe('idle');
    expect(toasts()).toEqual(['المكالمات الصوتية غير متاحة في هذه النافذة: لا يمكنها إنشاء اتصال مباشر.']);
  });
});

describe('mute on the direct path', () => {
  it('mute switches the microphone; nothing happens without one; the speaker changes nothing', async () => {
    const world = makeWorld();
    const { controller, call } = await load(world);
    controller.toggleMute();
    expect(call().isMuted).toBe(false);
    controller.toggleSpeaker();
    expect(call().isSpeaker).toBe(false);
    await controller.startCall('u-bilal', 'Bilal Haddad');
    controller.toggleMute();
    expect(call().isMuted).toBe(true);
    const connection = world.transport.connections[0];
    expect(connection.muted).toBe(true);
    controller.toggleMute();
    expect(connection.muted).toBe(false);
    expect(await controller.getStats()).toEqual({ bytesSent: 10, bytesReceived: 20, packetsSent: 1, packetsReceived: 0 });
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
    engine.emit('stateChange', { from: 'ringing', to: 'connecting' });
    engine.emit('stateChange', { from: 'connecting', to: 'active' });
    engine.emit('profileChange', { name: 'ultralow' });
    expect(call()).toMatchObject({ callState: 'active', callId: 'e-1', callStartTime: T0, quality: 'low' });
    controller.toggleMute();
    expect(call().isMuted).toBe(true);
    expect(await controller.getStats()).toEqual({ txFrames: 3 });
    engine.emit('stateChange', { from: 'active', to: 'idle' });
    expect(call()).toMatchObject({ callState: 'idle', callId: null, isMuted: false, quality: null });
    controller.release();
    await flush();
    expect([...engine.handlers.values()].flat()).toEqual([]);
  });

  it('a refusal before the engine moved leaves the call idle, with the reason shown', async () => {
    const world = makeWorld();
    const engine = fakeEngine();
    engine.startCall = vi.fn(async () => {
      throw new Error('Call already in progress');
    });
    const { controller, call, toasts } = await load(world, engine);
    await expect(controller.startCall('u-bilal')).rejects.toThrow('Failed to start call');
    expect(call().callState).toBe('idle');
    expect(toasts()).toEqual(['Failed to start call']);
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
