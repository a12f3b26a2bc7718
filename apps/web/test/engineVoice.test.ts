// The engine script's voice calls, loaded as a browser loads it (a window of its own) with the
// frame-codec doubles the browser suites use: helpers, the frame path, the jitter buffer, the
// relay and the call's states.
import { beforeAll, describe, expect, test } from 'vitest';
import {
  FakeWorkletNode, SERVICE, doublesScript, loadEngine, settle, testFrames, type EngineOptions, type EngineWindow,
} from './engineWindow';

const TOKEN = 'tok+en/with=odd&chars';
const KEY_HEX = '00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff';
const KEY = Uint8Array.from(KEY_HEX.match(/../g)!.map((h) => parseInt(h, 16)));
const REFUSED_START = 'Cannot start call: Ascon WASM encryption module not loaded. '
  + 'Call requires E2E encryption — XOR fallback is not permitted.';
const REFUSED_ACCEPT = 'Cannot accept call: Ascon WASM encryption module not loaded. '
  + 'Call requires E2E encryption — XOR fallback is not permitted.';

let doubles: string;
let frames: Awaited<ReturnType<typeof testFrames>>;
beforeAll(async () => {
  doubles = await doublesScript();
  frames = await testFrames();
});

function withDoubles(options: EngineOptions = {}): EngineWindow {
  const w = loadEngine({ ...options, before: [doubles, ...(options.before ?? [])] });
  w.storage.setItem('vur-token', TOKEN);
  w.storage.setItem('vur-device-id', 'dev-alice');
  w.respond((req) => {
    if (req.url.endsWith('/api/v1/calls/initiate')) return { status: 201, body: { call_id: 'call-1', session_key: KEY_HEX } };
    if (req.url.endsWith('/accept')) return { body: { call_id: 'call-9', session_key: KEY_HEX, peer_device_id: 'dev-caller' } };
    return { body: {} };
  });
  return w;
}

function recordEvents(w: EngineWindow, names: string[]) {
  const seen: Array<[string, any]> = [];
  for (const name of names) w.engine.VoiceCall.on(name, (payload: unknown) => seen.push([name, payload]));
  return seen;
}

/** A placed call that the peer has accepted: the relay is open and the state "active". */
async function activeCall(options: EngineOptions = {}) {
  const w = withDoubles(options);
  const started = w.engine.VoiceCall.startCall('dev-bilal');
  await settle();
  expect(w.sockets).toHaveLength(1);
  w.sockets[0].open();
  await started;
  w.sockets[0].control({ type: 'call.accepted', call_id: 'call-1', session_key: KEY_HEX });
  expect(w.engine.VoiceCall.getState()).toBe('active');
  return w;
}

const captureNode = (w: EngineWindow): FakeWorkletNode => w.audio.worklets.find((n) => n.name === 'vur-capture-processor')!;
const playbackNode = (w: EngineWindow): FakeWorkletNode => w.audio.worklets.find((n) => n.name === 'vur-playback-processor')!;
const capture = (w: EngineWindow, pcm: Float32Array) => captureNode(w).port.onmessage!({ data: { type: 'frame', pcm } });
const played = (w: EngineWindow) => playbackNode(w).port.posted.filter((m: any) => m && m.type === 'pcm') as Array<{ samples: number[] }>;
const sealedFrame = (value: number, seq = 0) => frames.encryptFrame(frames.encodeFrame(new Float32Array(320).fill(value), seq, 2, 0), KEY);
const sentFrames = (w: EngineWindow) => w.sockets[0].sent.map((d) => frames.decryptFrame(d, KEY));

describe('shared helpers', () => {
  const { hooks } = loadEngine();

  test.each([
    ['equal rates hand the input back', 960, 48000, 48000, 960],
    ['48 kHz to 16 kHz, one 20 ms frame', 960, 48000, 16000, 320],
    ['a block that comes out one short', 957, 48000, 16000, 319],
    ['a block that comes out one long', 963, 48000, 16000, 321],
    ['16 kHz to 48 kHz', 320, 16000, 48000, 960],
    ['an empty block', 0, 48000, 16000, 0],
  ])('resampler: %s', (_name, length, from, to, expected) => {
    const input = Float32Array.from({ length }, (_, i) => i);
    const out = hooks.resample(input, from, to);
    expect(out.length).toBe(expected);
    if (from === to) expect(out).toBe(input);
  });

  test('resampler interpolates linearly and holds the last sample', () => {
    const out = hooks.resample(Float32Array.from([0, 3]), 16000, 48000);
    expect(Array.from(out)).toEqual([0, 1, 2, 3, 3, 3]);
    expect(Array.from(hooks.resample(Float32Array.from([0, 1, 2, 3, 4, 5]), 48000, 16000))).toEqual([0, 3]);
  });

  test.each([
    ['no network information', null, 2],
    ['slow-2g', { effectiveType: 'slow-2g' }, 0],
    ['2g', { effectiveType: '2g' }, 0],
    ['type only, 2g', { type: '2g' }, 0],
    ['3g', { effectiveType: '3g', downlink: 50 }, 1],
    ['a downlink below 1 Mbit/s', { downlink: 0.5 }, 1],
    ['4g with a fast downlink: 4g is tested first', { effectiveType: '4g', downlink: 50 }, 2],
    ['a downlink of 5 Mbit/s', { downlink: 5 }, 2],
    ['a downlink of 10 Mbit/s', { downlink: 10 }, 3],
    ['wifi without a downlink', { type: 'wifi' }, 2],
  ])('profile detection: %s', (_name, connection, expected) => {
    const w = loadEngine({ connection });
    expect(w.hooks.detectProfile()).toBe(expected);
  });

  test('profile detection reads the vendor-prefixed interface too', () => {
    const w = loadEngine();
    w.window.navigator.webkitConnection = { effectiveType: '2g' };
    expect(w.hooks.detectProfile()).toBe(0);
  });

  test.each([
    [0, '00:00'], [9, '00:09'], [59, '00:59'], [60, '01:00'], [61, '01:01'], [3599, '59:59'], [6000, '100:00'],
  ])('timer display of %i s is %s', (seconds, display) => {
    expect(hooks.formatElapsed(seconds)).toBe(display);
  });

  test('the global carries the version and the capabilities tested at load', () => {
    const w = loadEngine();
    expect(w.engine.version).toBe('1.0.0');
    expect({ ...w.engine.capabilities }).toEqual({
      voiceCalls: false, webrtc: false, audioWorklet: true, webCrypto: true, indexedDB: true, wasm: true,
    });
    expect(loadEngine({ worklet: 'absent' }).engine.capabilities.audioWorklet).toBe(false);
    expect(Object.keys(w.engine).sort()).toEqual(['KeyManager', 'MessageCrypto', 'VoiceCall', 'capabilities', 'version']);
  });
});

describe('without the frame cipher', () => {
  test.each([
    ['startCall', 'dev-bilal', REFUSED_START],
    ['acceptCall', 'call-1', REFUSED_ACCEPT],
  ])('%s is refused at once and asks nothing of the microphone or the service', async (method, arg, message) => {
    const w = loadEngine();
    w.storage.setItem('vur-token', TOKEN);
    const seen = recordEvents(w, ['error', 'stateChange']);
    await expect(w.engine.VoiceCall[method](arg)).rejects.toThrow(message);
    expect(seen).toEqual([['error', { type: 'encryption_unavailable', message }]]);
    expect(w.engine.VoiceCall.getState()).toBe('idle');
    expect(w.audio.microphone).toEqual([]);
    expect(w.requests).toEqual([]);
    expect(w.sockets).toEqual([]);
    expect(w.logs).toContainEqual({ level: 'error', text: `[VurVoiceCall] ${message}` });
  });

  test('a protocol module that fails while the call is set up ends the call', async () => {
    const w = withDoubles({ before: ['window.VurProtocolV2.getWasmModule = () => { throw new Error("module gone"); };'] });
    await expect(w.engine.VoiceCall.startCall('dev-bilal')).rejects.toThrow('module gone');
    expect(w.engine.VoiceCall.getState()).toBe('idle');
    await expect(w.engine.VoiceCall.acceptCall('call-1')).rejects.toThrow('module gone');
    expect(w.engine.VoiceCall.getState()).toBe('idle');
  });

  test('a protocol module that is not ready counts as absent', async () => {
    const w = loadEngine({ before: [doubles, 'window.VurProtocolV2.isAsconReady = () => false;'] });
    await expect(w.engine.VoiceCall.startCall('x')).rejects.toThrow(REFUSED_START);
    expect(w.audio.microphone).toEqual([]);
  });

  test('the published voice-call capability says whether a call can be placed now', () => {
    const w = loadEngine({ before: [doubles, 'window.VurProtocolV2.isAsconReady = () => window.asconReady === true;'] });
    expect(w.engine.capabilities.voiceCalls).toBe(false);
    w.window.asconReady = true;
    expect(w.engine.capabilities.voiceCalls).toBe(true);
    expect(loadEngine().engine.capabilities.voiceCalls).toBe(false);
  });
});

describe('placing a call', () => {
  test('initiates with the service, connects the relay and turns active at "call.accepted"', async () => {
    const w = withDoubles({ connection: { effectiveType: '3g' } });
    const seen = recordEvents(w, ['stateChange', 'ringing', 'connected']);
    const started = w.engine.VoiceCall.startCall('dev-bilal');
    await settle();
    expect(w.requests).toHaveLength(1);
    const [initiate] = w.requests;
    expect(initiate.url).toBe(`${SERVICE}/api/v1/calls/initiate`);
    expect(initiate.headers).toEqual({ 'Content-Type': 'application/json', Authorization: `Bearer ${TOKEN}` });
    expect(initiate.body).toEqual({
      peer_device_id: 'dev-bilal', call_type: 'audio', codec: 'vur-codec', profile: 'low', transport: 'websocket',
      device_id: 'dev-alice',
    });
    expect(w.sockets[0].url).toBe('wss://service.example.org/ws/v2/voice?token=' + encodeURIComponent(TOKEN)
      + '&call_id=call-1&peer_id=dev-bilal');
    expect(w.audio.microphone[0]).toEqual({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1, sampleRate: 48000 },
      video: false,
    });
    expect(w.audio.contexts[0].sampleRate).toBe(48000);
    w.sockets[0].open();
    await started;
    expect(w.sockets[0].binaryType).toBe('arraybuffer');
    expect(w.engine.VoiceCall.getState()).toBe('ringing');
    w.sockets[0].control({ type: 'call.accepted', session_key: KEY_HEX });
    expect(seen).toEqual([
      ['stateChange', { from: 'idle', to: 'ringing' }],
      ['ringing', { callId: 'call-1', peerId: 'dev-bilal' }],
      ['stateChange', { from: 'ringing', to: 'connecting' }],
      ['stateChange', { from: 'connecting', to: 'active' }],
      ['connected', { callId: 'call-1' }],
    ]);
    expect(w.engine.VoiceCall.getStats()).toMatchObject({
      state: 'active', callId: 'call-1', peerId: 'dev-bilal', profile: 'low', profileIndex: 1, txFrames: 0,
    });
    expect(w.logs.map((l) => l.text)).toContain('[VurVoiceCall] codec relay connected');
    expect(w.logs.map((l) => l.text).join('\n')).not.toContain(TOKEN);
    expect(w.logs.map((l) => l.text).join('\n')).not.toContain(encodeURIComponent(TOKEN));
  });

  test('a second startCall is refused and leaves the call alone', async () => {
    const w = await activeCall();
    const seen = recordEvents(w, ['error']);
    await expect(w.engine.VoiceCall.startCall('dev-chen')).rejects.toThrow('Call already in progress');
    expect(seen).toEqual([['error', { type: 'invalid_state', message: 'Call already in progress' }]]);
    expect(w.engine.VoiceCall.getStats()).toMatchObject({ state: 'active', callId: 'call-1' });
    await expect(w.engine.VoiceCall.acceptCall('call-2')).rejects.toThrow('Already in call');
  });

  test('"call.accepted" outside "ringing" is ignored', async () => {
    const w = await activeCall();
    const seen = recordEvents(w, ['stateChange', 'connected']);
    w.sockets[0].control({ type: 'call.accepted' });
    expect(seen).toEqual([]);
  });

  test('without a token the call fails after the audio set-up and ends again', async () => {
    const w = withDoubles();
    w.storage.removeItem('vur-token');
    const seen = recordEvents(w, ['error', 'callEnded']);
    await expect(w.engine.VoiceCall.startCall('dev-bilal')).rejects.toThrow('Not authenticated');
    expect(w.audio.microphone).toHaveLength(1);
    expect(w.audio.tracks[0].stopped).toBe(true);
    expect(w.audio.contexts[0].closed).toBe(true);
    expect(seen.map(([n, p]) => [n, p.type ?? null])).toEqual([['error', 'start_failed'], ['callEnded', null]]);
    expect(w.engine.VoiceCall.getState()).toBe('idle');
    expect(w.requests).toEqual([]);
  });

  test('a refused initiate fails with the status', async () => {
    const w = withDoubles();
    w.respond(() => ({ status: 409, body: { error: 'busy' } }));
    await expect(w.engine.VoiceCall.startCall('dev-bilal')).rejects.toThrow('Server returned 409');
    expect(w.engine.VoiceCall.getState()).toBe('idle');
  });

  test('a relay that stays connecting for 10 s fails the call', async () => {
    const w = withDoubles();
    const seen = recordEvents(w, ['error']);
    const started = w.engine.VoiceCall.startCall('dev-bilal');
    const outcome = started.then(() => 'resolved', (e: Error) => e.message);
    await settle();
    await w.clock.advance(9999);
    expect(w.sockets[0].closed).toBe(false);
    await w.clock.advance(1);
    expect(await outcome).toBe('Codec relay connection timeout');
    expect(w.sockets[0].closed).toBe(true);
    expect(seen).toEqual([['error', { type: 'start_failed', message: 'Codec relay connection timeout' }]]);
    expect(w.engine.VoiceCall.getState()).toBe('idle');
    // The service's call is ended too.
    expect(w.requests.map((r) => r.url)).toContain(`${SERVICE}/api/v1/calls/call-1/end`);
    expect(w.clock.pending).toBe(0);
  });

  test('a relay socket that cannot be made fails the call without the token in any text', async () => {
    const w = withDoubles();
    w.window.WebSocket = function (url: string) {
      throw new SyntaxError(`Failed to construct 'WebSocket': The URL '${url}' is invalid.`);
    };
    const seen = recordEvents(w, ['error']);
    const outcome = await w.engine.VoiceCall.startCall('dev-bilal').then(() => 'resolved', (e: Error) => e.message);
    expect(outcome).toBe("WebSocket creation failed: Failed to construct 'WebSocket': The URL "
      + "'wss://service.example.org/ws/v2/voice?token=…&call_id=call-1&peer_id=dev-bilal' is invalid.");
    expect(seen[0][1].message).toBe(outcome);
    expect(w.logs.map((l) => l.text).join('\n')).not.toContain(encodeURIComponent(TOKEN));
  });

  test('a relay that fails before opening fails the call', async () => {
    const w = withDoubles();
    const started = w.engine.VoiceCall.startCall('dev-bilal');
    await settle();
    w.sockets[0].fail();
    await expect(started).rejects.toThrow('Codec relay connection failed');
    expect(w.engine.VoiceCall.getState()).toBe('idle');
  });

  test('ending during set-up leaves nothing behind and ends the placed call at the service', async () => {
    const w = withDoubles();
    const started = w.engine.VoiceCall.startCall('dev-bilal');
    const outcome = started.then(() => 'resolved', (e: Error) => e.message);
    await settle();
    w.engine.VoiceCall.endCall();
    expect(await outcome).toBe('Call ended');
    expect(w.engine.VoiceCall.getState()).toBe('idle');
    expect(w.sockets[0].closed).toBe(true);
    expect(w.audio.tracks.every((t) => t.stopped)).toBe(true);
  });
});

describe('answering a call', () => {
  test('accepts with the service, connects to the named peer and turns active when the relay opens', async () => {
    const w = withDoubles();
    const seen = recordEvents(w, ['stateChange', 'connected', 'incoming']);
    w.engine.VoiceCall.handleSignaling({ type: 'call.incoming', call_id: 'call-9', peer_id: 'dev-caller' });
    expect(w.engine.VoiceCall.getState()).toBe('idle');
    const accepted = w.engine.VoiceCall.acceptCall('call-9');
    await settle();
    expect(w.requests[0].url).toBe(`${SERVICE}/api/v1/calls/call-9/accept`);
    expect(w.requests[0].body).toEqual({ codec: 'vur-codec', profile: 'standard', transport: 'websocket', device_id: 'dev-alice' });
    expect(w.sockets[0].url).toContain('&call_id=call-9&peer_id=dev-caller');
    w.sockets[0].open();
    await accepted;
    expect(seen).toEqual([
      ['incoming', { callId: 'call-9', peerId: 'dev-caller', callerName: 'Unknown', callType: 'audio' }],
      ['stateChange', { from: 'idle', to: 'connecting' }],
      ['stateChange', { from: 'connecting', to: 'active' }],
      ['connected', { callId: 'call-9' }],
    ]);
  });

  test('without a known peer the relay names the own device', async () => {
    const w = withDoubles();
    w.respond(() => ({ body: { session_key: KEY_HEX } }));
    const accepted = w.engine.VoiceCall.acceptCall('call-5');
    await settle();
    expect(w.sockets[0].url).toContain('&call_id=call-5&peer_id=dev-alice');
    w.sockets[0].open();
    await accepted;
  });
});

describe('frame path', () => {
  test('a 20 ms capture frame goes out as one sealed 320-sample frame with rising sequence and timestamp', async () => {
    const w = await activeCall();
    capture(w, new Float32Array(960).fill(0.25));
    capture(w, new Float32Array(960).fill(-0.25));
    const sent = sentFrames(w);
    expect(sent).toHaveLength(2);
    expect(sent.map((f) => frames.frameHeader(f))).toEqual([
      { profile: 2, sequence: 0, timestamp: 0 }, { profile: 2, sequence: 1, timestamp: 320 },
    ]);
    expect(frames.decodeFrame(sent[0]).every((s) => Math.abs(s - 0.25) < 1e-4)).toBe(true);
    expect(w.engine.VoiceCall.getStats().txFrames).toBe(2);
  });

  test.each([
    ['319 samples get one zero', 957, 319],
    ['321 samples are cut to 320', 963, 320],
  ])('capture block whose resampling gives %s', async (_name, length, filled) => {
    const w = await activeCall();
    capture(w, new Float32Array(length).fill(0.5));
    const decoded = frames.decodeFrame(sentFrames(w)[0]);
    expect(decoded.length).toBe(320);
    expect(decoded.slice(0, filled).every((s) => Math.abs(s - 0.5) < 1e-4)).toBe(true);
    expect(Array.from(decoded.slice(filled))).toEqual(filled === 320 ? [] : [0]);
  });

  test('mute stops sending and unmuting resumes; the microphone tracks follow', async () => {
    const w = await activeCall();
    const seen = recordEvents(w, ['muteChange']);
    expect(w.engine.VoiceCall.toggleMute()).toBe(true);
    expect(w.audio.tracks[0].enabled).toBe(false);
    capture(w, new Float32Array(960));
    expect(w.engine.VoiceCall.getStats()).toMatchObject({ txFrames: 0, muted: true });
    expect(w.engine.VoiceCall.toggleMute()).toBe(false);
    capture(w, new Float32Array(960));
    expect(w.engine.VoiceCall.getStats().txFrames).toBe(1);
    expect(seen).toEqual([['muteChange', { muted: true }], ['muteChange', { muted: false }]]);
  });

  test('nothing is sent before the call is active', async () => {
    const w = withDoubles();
    const started = w.engine.VoiceCall.startCall('dev-bilal');
    await settle();
    w.sockets[0].open();
    await started;
    capture(w, new Float32Array(960));
    expect(w.sockets[0].sent).toEqual([]);
  });

  test('the sequence number wraps from 65535 to 0', async () => {
    const w = await activeCall();
    const sequences: number[] = [];
    const codec = w.window.VurCodec;
    // Coding and sealing are not what this case is about; cheap ones keep 65,538 frames quick.
    codec.encodeFrame = (_s: Float32Array, seq: number) => {
      sequences.push(seq);
      return new Uint8Array(1);
    };
    codec.encryptFrame = (frame: Uint8Array) => frame;
    w.sockets[0].send = () => {};
    // Global look-ups are slow in a vm window; a 3-sample block (padded to one frame) keeps
    // the resampler's share small.
    const pcm = new Float32Array(3);
    for (let i = 0; i < 65538; i++) capture(w, pcm);
    expect(sequences.slice(65534)).toEqual([65534, 65535, 0, 1]);
    expect(w.engine.VoiceCall.getStats().txFrames).toBe(65538);
  });

  test('jitter buffer: the first frame is silent, the third starts playback, gaps stay silent', async () => {
    const w = await activeCall();
    w.sockets[0].frame(sealedFrame(0.5));
    await w.clock.advance(100);
    expect(played(w)).toEqual([]);
    expect(w.engine.VoiceCall.getStats()).toMatchObject({ rxFrames: 1, jitterDepth: 1 });
    w.sockets[0].frame(sealedFrame(0.5));
    await w.clock.advance(100);
    expect(played(w)).toEqual([]);
    w.sockets[0].frame(sealedFrame(0.5));
    expect(w.engine.VoiceCall.getStats().jitterDepth).toBe(3);
    await w.clock.advance(20);
    expect(played(w)).toHaveLength(1);
    expect(played(w)[0].samples).toHaveLength(960);
    expect(Array.isArray(played(w)[0].samples)).toBe(true);
    await w.clock.advance(200);
    expect(played(w)).toHaveLength(3);
    // A gap plays nothing (the processor writes zeros); the next frame plays at the next tick.
    w.sockets[0].frame(sealedFrame(0.25));
    await w.clock.advance(20);
    expect(played(w)).toHaveLength(4);
    expect(played(w)[3].samples[0]).toBeCloseTo(0.25, 4);
  });

  test('a frame that fails decryption is dropped; one that does not decode plays the faded previous frame', async () => {
    const w = await activeCall();
    const tampered = sealedFrame(0.5);
    tampered[40] ^= 1;
    w.sockets[0].frame(tampered);
    expect(w.engine.VoiceCall.getStats()).toMatchObject({ rxFrames: 0, rxDropped: 1, jitterDepth: 0 });
    w.sockets[0].frame(sealedFrame(0.5));
    w.sockets[0].frame(frames.encryptFrame(new Uint8Array([1, 2, 3]), KEY));
    w.sockets[0].frame(frames.encryptFrame(new Uint8Array([4, 5, 6]), KEY));
    expect(w.engine.VoiceCall.getStats()).toMatchObject({ rxFrames: 3, rxDropped: 1, jitterDepth: 3 });
    await w.clock.advance(60);
    const [first, concealed, again] = played(w).map((p) => p.samples);
    expect(first[0]).toBeCloseTo(0.5, 6);
    // Sample i of the previous frame times (1 - 0.5 i / 320), at 48 kHz every third sample.
    expect(concealed[0]).toBeCloseTo(0.5, 6);
    expect(concealed[3 * 160]).toBeCloseTo(0.5 * 0.75, 6);
    expect(again[3 * 160]).toBeCloseTo(0.5 * 0.75 * 0.75, 6);
  });

  test('a wrong session key drops every frame; "call.session_key" replaces it', async () => {
    const w = await activeCall();
    const other = new Uint8Array(32).fill(7);
    w.sockets[0].frame(frames.encryptFrame(frames.encodeFrame(new Float32Array(320), 0, 2, 0), other));
    expect(w.engine.VoiceCall.getStats().rxDropped).toBe(1);
    w.sockets[0].control({ type: 'call.session_key', key: Buffer.from(other).toString('hex') });
    w.sockets[0].frame(frames.encryptFrame(frames.encodeFrame(new Float32Array(320), 0, 2, 0), other));
    expect(w.engine.VoiceCall.getStats()).toMatchObject({ rxDropped: 1, rxFrames: 1 });
  });
});

describe('audio without worklets', () => {
  test('a worklet that cannot load falls back to script processors of an accepted size, re-cut to 20 ms', async () => {
    const w = await activeCall({ worklet: 'fail' });
    expect(w.logs).toContainEqual({
      level: 'warn',
      text: '[VurVoiceCall] AudioWorklet failed, falling back to ScriptProcessor: Refused to load blob: by the content-security policy',
    });
    expect(w.audio.contexts[0].closed).toBe(true);
    expect(w.audio.tracks[0].stopped).toBe(true);
    expect(w.audio.microphone[1]).toEqual({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1 }, video: false,
    });
    const [captureProcessor, playbackProcessor] = w.audio.processors;
    expect(captureProcessor.bufferSize).toBe(1024);
    const sequences: number[] = [];
    const firstSamples: number[] = [];
    const codec = w.window.VurCodec;
    const encode = codec.encodeFrame;
    codec.encodeFrame = (s: Float32Array, seq: number, p: number, ts: number) => {
      sequences.push(seq);
      firstSamples.push(s[0]);
      return encode(s, seq, p, ts);
    };
    // 15 blocks of 1024 samples are 16 frames of 960: nothing is lost at the block edges.
    for (let b = 0; b < 15; b++) captureProcessor.block(Float32Array.from({ length: 1024 }, (_, i) => (b * 1024 + i) / 16384));
    expect(sequences).toEqual([...Array(16).keys()]);
    expect(firstSamples.map((s) => Math.round(s * 16384))).toEqual([...Array(16).keys()].map((k) => 960 * k));
    // Playback drains its queue across block boundaries and writes zeros when it runs dry.
    for (let i = 0; i < 3; i++) w.sockets[0].frame(sealedFrame(0.5));
    await w.clock.advance(20);
    const out1 = playbackProcessor.block(new Float32Array(1024));
    expect(out1[0]).toBeCloseTo(0.5, 4);
    expect(out1[959]).toBeCloseTo(0.5, 4);
    expect(Array.from(out1.slice(960)).every((s) => s === 0)).toBe(true);
  });

  test('a browser without worklets goes to the fallback directly, without a log line', async () => {
    const w = await activeCall({ worklet: 'absent' });
    expect(w.audio.microphone).toHaveLength(1);
    expect(w.audio.microphone[0].audio).not.toHaveProperty('sampleRate');
    expect(w.logs.filter((l) => l.level === 'warn')).toEqual([]);
    expect(w.audio.processors).toHaveLength(2);
  });
});

describe('during and after a call', () => {
  test('the timer ticks every second while active with its display', async () => {
    const w = await activeCall();
    const ticks: Array<{ elapsed: number; display: string }> = [];
    w.engine.VoiceCall.on('timer', (t: { elapsed: number; display: string }) => ticks.push(t));
    await w.clock.advance(3000);
    expect(ticks).toEqual([{ elapsed: 1, display: '00:01' }, { elapsed: 2, display: '00:02' }, { elapsed: 3, display: '00:03' }]);
    await w.clock.advance(62_000);
    expect(ticks.at(-1)).toEqual({ elapsed: 65, display: '01:05' });
    expect(w.engine.VoiceCall.getStats().elapsed).toBe(65);
  });

  test('ending posts the end and the signal, reports the call, and cleans up', async () => {
    const w = await activeCall();
    capture(w, new Float32Array(960));
    await w.clock.advance(5000);
    const seen = recordEvents(w, ['callEnded', 'stateChange']);
    w.engine.VoiceCall.endCall();
    expect(seen).toEqual([
      ['stateChange', { from: 'active', to: 'ended' }],
      ['callEnded', { callId: 'call-1', duration: 5, stats: { txFrames: 1, rxFrames: 0, rxDropped: 0 } }],
      ['stateChange', { from: 'ended', to: 'idle' }],
    ]);
    await settle();
    const tail = w.requests.slice(-2);
    expect(tail.map((r) => [r.url, r.body])).toEqual([
      [`${SERVICE}/api/v1/calls/call-1/end`, { device_id: 'dev-alice' }],
      [`${SERVICE}/api/v1/calls/signal`, { type: 'call.end', call_id: 'call-1' }],
    ]);
    expect(w.sockets[0].closed).toBe(true);
    expect(captureNode(w).port.posted).toContain('stop');
    expect(playbackNode(w).port.posted).toContain('stop');
    expect(w.audio.tracks[0].stopped).toBe(true);
    expect(w.audio.contexts[0].closed).toBe(true);
    expect(w.clock.pending).toBe(0);
    expect(w.engine.VoiceCall.getStats()).toMatchObject({ state: 'idle', callId: null, txFrames: 0, muted: false });
    w.engine.VoiceCall.endCall();
    expect(seen).toHaveLength(3);
  });

  test('a page socket carries the end signal instead of the service', async () => {
    const sent: string[] = [];
    const w = await activeCall({ globals: { ws: { readyState: 1, send: (t: string) => sent.push(t) } } });
    w.engine.VoiceCall.endCall();
    await settle();
    expect(sent).toEqual([JSON.stringify({ type: 'call.end', call_id: 'call-1' })]);
    expect(w.requests.map((r) => r.url)).not.toContain(`${SERVICE}/api/v1/calls/signal`);
  });

  test.each([
    ['call.rejected', { type: 'call.rejected' }, ['rejected', { callId: 'call-1' }]],
    ['call.ended with a reason', { type: 'call.ended', reason: 'hangup' }, ['ended', { callId: 'call-1', reason: 'hangup' }]],
    ['call.ended without one', { type: 'call.ended' }, ['ended', { callId: 'call-1', reason: 'remote' }]],
  ])('%s from the relay ends the call', async (_name, message, event) => {
    const w = await activeCall();
    const seen = recordEvents(w, ['rejected', 'ended', 'callEnded']);
    w.sockets[0].control(message);
    expect(seen[0]).toEqual(event);
    expect(seen[1][0]).toBe('callEnded');
    expect(w.engine.VoiceCall.getState()).toBe('idle');
  });

  test('a relay that closes during the call ends it', async () => {
    const w = await activeCall();
    const seen = recordEvents(w, ['error', 'callEnded']);
    w.sockets[0].serverClose(1011);
    expect(seen.map(([n]) => n)).toEqual(['error', 'callEnded']);
    expect(seen[0][1]).toEqual({ type: 'relay_closed', code: 1011 });
    expect(w.logs.map((l) => l.text)).toContain('[VurVoiceCall] codec relay closed: 1011');
  });

  test('quality reports, odd text and a control message of another call', async () => {
    const w = await activeCall();
    const seen = recordEvents(w, ['quality', 'ended']);
    w.sockets[0].control({ type: 'call.quality', rtt: 42, loss: 0.01, jitter: 3 });
    w.sockets[0].onmessage!({ data: 'not json' });
    w.sockets[0].control({ type: 'call.unknown' });
    w.sockets[0].control({ type: 'call.ended', call_id: 'call-other' });
    expect(seen).toEqual([['quality', { rtt: 42, loss: 0.01, jitter: 3 }]]);
    expect(w.engine.VoiceCall.getState()).toBe('active');
  });

  test('the adaptive profile follows network changes while active, and stops listening after the call', async () => {
    const w = await activeCall({ connection: { effectiveType: '4g' } });
    const seen = recordEvents(w, ['profileChange']);
    const change = (effectiveType: string) => {
      Object.assign(w.connection!, { effectiveType });
      w.connection!.dispatchEvent(new Event('change'));
    };
    change('4g');
    change('2g');
    expect(seen).toEqual([['profileChange', { profile: 0, name: 'ultralow' }]]);
    expect(w.logs.map((l) => l.text)).toContain('[VurVoiceCall] adaptive profile -> ultralow');
    capture(w, new Float32Array(960));
    expect(frames.frameHeader(sentFrames(w)[0]).profile).toBe(0);
    w.engine.VoiceCall.endCall();
    change('3g');
    expect(seen).toHaveLength(1);
    // The profile is kept for the next call.
    expect(w.engine.VoiceCall.getStats().profile).toBe('ultralow');
  });

  test('speaker, levels and listener errors', async () => {
    const w = await activeCall();
    expect(w.engine.VoiceCall.toggleSpeaker()).toBe(true);
    const analysers = w.audio.contexts[0];
    expect(analysers).toBeDefined();
    expect(w.engine.VoiceCall.getLocalLevel()).toBe(0);
    w.engine.VoiceCall.on('speakerChange', () => {
      throw new Error('boom');
    });
    expect(w.engine.VoiceCall.toggleSpeaker()).toBe(false);
    expect(w.logs).toContainEqual({ level: 'error', text: '[VurVoiceCall] listener error: Error: boom' });
  });

  test('a host page socket handler hands call signalling to the engine first', () => {
    const seen: unknown[] = [];
    const w = loadEngine({ globals: { handleWsMessage: (m: unknown) => seen.push(m) } });
    const incoming: unknown[] = [];
    w.engine.VoiceCall.on('incoming', (e: unknown) => incoming.push(e));
    const message = { type: 'call.incoming', call_id: 'c-7', from_device_id: 'dev-x', caller_name: 'Bilal', call_type: 'audio' };
    w.window.handleWsMessage(message);
    w.window.handleWsMessage({ type: 'NewMessage' });
    expect(seen).toEqual([message, { type: 'NewMessage' }]);
    expect(incoming).toEqual([{ callId: 'c-7', peerId: 'dev-x', callerName: 'Bilal', callType: 'audio' }]);
  });
});
