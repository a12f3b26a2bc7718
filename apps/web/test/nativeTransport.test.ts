import { afterEach, describe, expect, it, vi } from 'vitest';
import { eventually, freshStore, stubBrowser } from './helpers';
import type { BridgeEvent, ShellCallApi, ShellCalls } from '@/lib/bridge';
import { getShellCalls } from '@/lib/bridge';
import { nativeTransport } from '@/components/calls/nativeTransport';
import type { CallLinkEvents, IceCandidateRecord } from '@/components/calls/callTransport';

// A shell that records its call commands and lets the test send its events.
function fakeShell(failures: Partial<Record<keyof ShellCallApi, string>> = {}) {
  const commands: Array<[string, Record<string, unknown>]> = [];
  const listeners = new Map<string, Set<(event: BridgeEvent<unknown>) => void>>();
  const answer = (name: keyof ShellCallApi, value: unknown) => (args?: Record<string, unknown>) => {
    commands.push([name, args ?? {}]);
    const failure = failures[name];
    return failure ? Promise.reject(failure) : Promise.resolve(value);
  };
  const api: ShellCallApi = {
    checkMicrophone: answer('checkMicrophone', null),
    create: answer('create', null),
    createOffer: answer('createOffer', 'v=0\r\nnative-offer'),
    createAnswer: answer('createAnswer', 'v=0\r\nnative-answer'),
    setLocalDescription: answer('setLocalDescription', null),
    setRemoteDescription: answer('setRemoteDescription', null),
    addIceCandidate: answer('addIceCandidate', null),
    setMuted: answer('setMuted', null),
    stats: answer('stats', { bytesSent: 100, bytesReceived: 200, packetsSent: 5, packetsReceived: 'x' }),
    close: answer('close', null),
  };
  const shell: ShellCalls = {
    api,
    listen: (async <T>(name: string, handler: (event: BridgeEvent<T>) => void) => {
      const set = listeners.get(name) ?? new Set();
      set.add(handler as (event: BridgeEvent<unknown>) => void);
      listeners.set(name, set);
      return () => set.delete(handler as (event: BridgeEvent<unknown>) => void);
    }) as ShellCalls['listen'],
  };
  const emit = (name: string, payload: unknown) => listeners.get(name)?.forEach((h) => h({ event: name, payload }));
  const listening = () => [...listeners.values()].reduce((n, set) => n + set.size, 0);
  return { shell, commands, emit, listening };
}

function recorder() {
  const candidates: IceCandidateRecord[] = [];
  const states: string[] = [];
  let endings = 0;
  const events: CallLinkEvents = {
    onLocalCandidate: (c) => candidates.push(c),
    onState: (s) => states.push(s),
    onEnding: () => (endings += 1),
  };
  return { events, candidates, states, endings: () => endings };
}

const config = { iceServers: [{ urls: 'stun:stun.example:3478' }], iceTransportPolicy: 'all' as const };
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the shell native call transport', () => {
  it('places a call: create with the ICE servers, offer set as local, answer as remote', async () => {
    const { shell, commands } = fakeShell();
    const transport = nativeTransport(shell, config);
    expect(transport.available).toBe(true);
    const peer = await transport.connect(recorder().events);
    expect(await peer.createOffer()).toBe('v=0\r\nnative-offer');
    expect(peer.hasRemoteDescription).toBe(false);
    await peer.acceptAnswer('v=0\r\nbrowser-answer');
    expect(peer.hasRemoteDescription).toBe(true);
    await peer.addRemoteCandidate({ candidate: 'candidate:1 1 udp 1 10.0.0.1 9 typ host', sdpMid: '0', sdpMLineIndex: null });
    const id = commands.find(([name]) => name === 'create')?.[1].id;
    expect(typeof id).toBe('string');
    expect(commands).toEqual([
      ['checkMicrophone', {}],
      ['create', { id, iceServers: config.iceServers }],
      ['createOffer', { id }],
      ['setLocalDescription', { id, type: 'offer', sdp: 'v=0\r\nnative-offer' }],
      ['setRemoteDescription', { id, type: 'answer', sdp: 'v=0\r\nbrowser-answer' }],
      ['addIceCandidate', { id, candidate: 'candidate:1 1 udp 1 10.0.0.1 9 typ host', sdpMLineIndex: 0 }],
    ]);
  });

  it('answers a call: remote offer, answer made and set as local', async () => {
    const { shell, commands } = fakeShell();
    const peer = await nativeTransport(shell, config).connect(recorder().events);
    expect(await peer.acceptOffer('v=0\r\nbrowser-offer')).toBe('v=0\r\nnative-answer');
    expect(peer.hasRemoteDescription).toBe(true);
    expect(commands.map(([name, args]) => [name, args.type ?? null])).toEqual([
      ['checkMicrophone', null],
      ['create', null],
      ['setRemoteDescription', 'offer'],
      ['createAnswer', null],
      ['setLocalDescription', 'answer'],
    ]);
  });

  it('passes on only its own call events', async () => {
    const { shell, emit } = fakeShell();
    const rec = recorder();
    await nativeTransport(shell, config).connect(rec.events);
    await flush();
    emit('call://ice-candidate', { id: 'someone-else', candidate: 'candidate:2', sdpMLineIndex: 0 });
    emit('call://state', { id: 'someone-else', state: 'failed' });
    emit('call://ending', { id: 'someone-else', reason: 'quit' });
    expect(rec.candidates).toEqual([]);
    expect(rec.states).toEqual([]);
    expect(rec.endings()).toBe(0);
  });

  it('forwards candidates and states, mutes, totals stats and closes once', async () => {
    const { shell, commands, emit, listening } = fakeShell();
    const rec = recorder();
    const peer = await nativeTransport(shell, config).connect(rec.events);
    peer.setMuted(true); // before the shell has made the connection
    await flush();
    const id = commands.find(([name]) => name === 'create')?.[1].id;
    emit('call://ice-candidate', { id, candidate: 'candidate:1 1 udp 1 127.0.0.1 9 typ host', sdpMLineIndex: 0, sdpMid: null });
    emit('call://state', { id, state: 'connected' });
    expect(rec.candidates).toEqual([{ candidate: 'candidate:1 1 udp 1 127.0.0.1 9 typ host', sdpMid: null, sdpMLineIndex: 0 }]);
    expect(rec.states).toEqual(['connected']);

    peer.setMuted(false);
    await flush();
    expect(commands.filter(([name]) => name === 'setMuted').map(([, args]) => args)).toEqual([
      { id, muted: true },
      { id, muted: false },
    ]);
    expect(await peer.getStats()).toEqual({ bytesSent: 100, bytesReceived: 200, packetsSent: 5, packetsReceived: 0 });

    expect(listening()).toBe(3);
    peer.close();
    peer.close();
    await flush();
    expect(commands.filter(([name]) => name === 'close')).toEqual([['close', { id }]]);
    expect(listening()).toBe(0);
    emit('call://state', { id, state: 'closed' });
    expect(rec.states).toEqual(['connected']);
  });

  it('a microphone the shell cannot open rejects the connection as no microphone found, and makes none', async () => {
    const { shell, commands } = fakeShell({ checkMicrophone: 'the microphone could not be opened' });
    const { MicrophoneFailure } = await import('@/components/calls/callTransport');
    const err = await nativeTransport(shell, config).connect(recorder().events).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(MicrophoneFailure);
    expect(err).toMatchObject({ missing: true, reason: 'the microphone could not be opened' });
    expect(commands.map(([name]) => name)).toEqual(['checkMicrophone']);
  });

  it('a connection the shell would not make fails every step and closes nothing', async () => {
    const { shell, commands } = fakeShell({ create: 'too many calls' });
    const peer = await nativeTransport(shell, config).connect(recorder().events);
    await expect(peer.createOffer()).rejects.toBe('too many calls');
    peer.close();
    await flush();
    expect(commands.map(([name]) => name)).toEqual(['checkMicrophone', 'create']);
  });
});

describe('the bridge', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('offers the native calls only when the shell has all of their commands', () => {
    vi.stubGlobal('window', {});
    expect(getShellCalls()).toBeUndefined();
    const call = Object.fromEntries(
      ['checkMicrophone', 'create', 'createOffer', 'createAnswer', 'setLocalDescription', 'setRemoteDescription', 'addIceCandidate', 'setMuted', 'stats', 'close'].map(
        (name) => [name, () => Promise.resolve(null)],
      ),
    );
    vi.stubGlobal('window', { __VUR_ROVU__: { core: { invoke: () => Promise.resolve(null) }, call: { ...call, close: undefined } } });
    expect(getShellCalls()).toBeUndefined();
    vi.stubGlobal('window', { __VUR_ROVU__: { core: { invoke: () => Promise.resolve(null) }, call } });
    expect(getShellCalls()?.api).toBe(call);
  });
});

describe('the transport the call hook takes', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  // Which carrier each combination gets: the native one only inside the shell without peer
  // connections of the page's own.
  it.each([
    { shell: true, peerConnections: false, carrier: 'native' },
    { shell: true, peerConnections: true, carrier: 'browser' },
    { shell: false, peerConnections: true, carrier: 'browser' },
    { shell: false, peerConnections: false, carrier: 'none' },
  ])('shell $shell, page peer connections $peerConnections: $carrier', async ({ shell, peerConnections, carrier }) => {
    const { chooseTransport } = await import('@/components/calls/useVoiceCall');
    const { CallError } = await import('@/components/calls/callTexts');
    const fake = fakeShell();
    class StubPeerConnection {
      onicecandidate = null;
      oniceconnectionstatechange = null;
      ontrack = null;
      close() {}
    }
    vi.stubGlobal('RTCPeerConnection', peerConnections ? StubPeerConnection : undefined);
    const transport = chooseTransport(shell ? fake.shell : undefined);
    expect(transport.available).toBe(carrier !== 'none');
    if (carrier === 'none') {
      await expect(transport.connect(recorder().events)).rejects.toBeInstanceOf(CallError);
      return;
    }
    if (carrier === 'browser') return; // its microphone is the browser's, not the shell's
    (await transport.connect(recorder().events)).close();
    await flush();
    expect(fake.commands.map(([name]) => name)).toEqual(['checkMicrophone', 'create', 'close']);
  });

  it('takes the shell and the page\'s peer connections from the page by default', async () => {
    const { chooseTransport } = await import('@/components/calls/useVoiceCall');
    const fake = fakeShell();
    vi.stubGlobal('RTCPeerConnection', undefined);
    vi.stubGlobal('window', { __VUR_ROVU__: { core: { invoke: () => Promise.resolve(null) }, call: fake.shell.api } });
    const transport = chooseTransport();
    expect(transport.available).toBe(true);
    await transport.connect(recorder().events);
    await eventually(() => expect(fake.commands.map(([name]) => name)).toEqual(['checkMicrophone', 'create']));
  });
});

describe('the call hook on the native transport', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const serviceCalls = () => ({
    initiate: vi.fn(async () => ({ call_id: 'call-1' })),
    answer: vi.fn(async () => ({})),
    end: vi.fn(async () => ({})),
    endOnLeave: vi.fn(),
    sendOffer: vi.fn(async () => ({})),
    sendAnswer: vi.fn(async () => ({})),
    sendIceCandidate: vi.fn(async () => ({})),
    getState: vi.fn(async () => ({ status: 'ringing', sdp_offer: 'v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n', sdp_answer: null, ice_candidates: [] })),
    getPending: vi.fn(async () => ({ calls: [] })),
    discoverUsers: vi.fn(async () => ({ users: [] })),
  });

  async function controllerOn(shell: ShellCalls) {
    stubBrowser('en-US');
    const store = await freshStore();
    const { VoiceCallController } = await import('@/components/calls/callController');
    // The transport of the same modules the controller uses.
    const native = await import('@/components/calls/nativeTransport');
    const api = serviceCalls();
    const controller = new VoiceCallController({ api, transport: native.nativeTransport(shell, config), findEngine: () => null });
    controller.retain();
    return { controller, api, store, call: () => store.useAppStore.getState().call };
  }

  // The shell asks nobody for its sound device: a failure there means none could be used.
  it.each([
    { answering: false, text: 'No microphone found: connect one to place a call.' },
    { answering: true, text: 'No microphone found: connect one to answer a call.' },
  ])('a microphone the shell cannot open ends the call with the no-microphone text (answering $answering)', async ({ answering, text }) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = fakeShell({ checkMicrophone: 'the microphone could not be opened' });
    const { controller, api, store, call } = await controllerOn(fake.shell);
    if (answering) {
      store.useAppStore.getState().ringCall({ callId: 'call-1', callerId: 'u-bilal', callerName: 'Bilal' });
      await expect(controller.acceptCall('call-1')).rejects.toThrow(text);
    } else {
      await expect(controller.startCall('u-bilal', 'Bilal Haddad')).rejects.toThrow(text);
    }
    await flush();
    expect(api.end).toHaveBeenCalledWith('call-1');
    expect(call()).toMatchObject({ callState: 'idle', callId: null });
    expect(store.useAppStore.getState().toasts.map((t) => t.message)).toEqual([text]);
    // Whatever the shell made for the call is closed again.
    const made = fake.commands.filter(([name]) => name === 'create').length;
    expect(fake.commands.filter(([name]) => name === 'close').length).toBe(made);
    expect(fake.listening()).toBe(0);
    controller.release();
  });

  it.each(['quit', 'closed'])('the shell about to go (%s) during a call: the page ends it at the service, then closes it', async (reason) => {
    const fake = fakeShell();
    let release!: () => void;
    const { controller, api, store, call } = await controllerOn(fake.shell);
    api.end.mockImplementationOnce(() => new Promise<object>((r) => (release = () => r({}))));
    store.useAppStore.getState().ringCall({ callId: 'call-1', callerId: 'u-bilal', callerName: 'Bilal' });
    await controller.acceptCall('call-1');
    const id = fake.commands.find(([name]) => name === 'create')?.[1].id;
    fake.emit('call://state', { id, state: 'connected' });
    fake.emit('call://ending', { id, reason });
    expect(api.end).toHaveBeenCalledWith('call-1');
    await flush();
    expect(fake.commands.filter(([name]) => name === 'close'), 'not closed before the service knows').toEqual([]);
    release();
    await eventually(() => expect(fake.commands.filter(([name]) => name === 'close')).toEqual([['close', { id }]]));
    expect(call().callState).toBe('idle');
    expect(api.end).toHaveBeenCalledTimes(1);
    expect(store.useAppStore.getState().toasts).toEqual([]);
    controller.release();
  });

  it('answers with the native answer and becomes active when the shell reports the connection', async () => {
    const fake = fakeShell();
    const { controller, api, store, call } = await controllerOn(fake.shell);
    store.useAppStore.getState().ringCall({ callId: 'call-1', callerId: 'u-bilal', callerName: 'Bilal' });
    await controller.acceptCall('call-1');
    await eventually(() => expect(api.sendAnswer).toHaveBeenCalledWith('call-1', 'v=0\r\nnative-answer'));
    const id = fake.commands.find(([name]) => name === 'create')?.[1].id;
    fake.emit('call://state', { id, state: 'connected' });
    expect(call().callState).toBe('active');
    controller.toggleMute();
    await eventually(() =>
      expect(fake.commands.filter(([name]) => name === 'setMuted').map(([, args]) => args)).toEqual([{ id, muted: true }]),
    );
    controller.endCall();
    await eventually(() => expect(fake.commands.filter(([name]) => name === 'close')).toEqual([['close', { id }]]));
    expect(api.end).toHaveBeenCalledWith('call-1');
    controller.release();
  });
});
