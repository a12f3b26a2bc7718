// Loads public/vur-engine.js the way a browser runs it, as a classic script in a window of its
// own (a Node vm context), with every browser interface it touches played by a double that the
// test drives: storage, service requests, relay sockets, microphone, Web Audio and time.
import { readFileSync } from 'node:fs';
import { webcrypto } from 'node:crypto';
import path from 'node:path';
import vm from 'node:vm';
import { IDBFactory } from 'fake-indexeddb';
import { MemoryStorage } from './helpers';

const ENGINE_PATH = path.resolve(__dirname, '../public/vur-engine.js');
const DOUBLES_MODULE = path.resolve(__dirname, '../../../tests/e2e/web/engineDoubles.mjs');

export const SERVICE = 'https://service.example.org';

/** Timers and Date.now under the test's control. */
export class FakeClock {
  now = Date.UTC(2030, 0, 1);
  private nextId = 1;
  private readonly timers = new Map<number, { at: number; fn: () => void; every: number | null }>();

  setTimeout = (fn: () => void, ms = 0): number => this.add(fn, ms, null);
  setInterval = (fn: () => void, ms = 0): number => this.add(fn, ms, Math.max(1, ms));
  clear = (id: number | undefined): void => {
    if (id !== undefined) this.timers.delete(id);
  };

  get pending(): number {
    return this.timers.size;
  }

  private add(fn: () => void, ms: number, every: number | null): number {
    const id = this.nextId++;
    this.timers.set(id, { at: this.now + Math.max(0, ms), fn, every });
    return id;
  }

  /** Moves time forward, running every timer that falls due, in order. */
  async advance(ms: number): Promise<void> {
    const end = this.now + ms;
    for (;;) {
      let next: [number, { at: number; fn: () => void; every: number | null }] | null = null;
      for (const entry of this.timers) if (entry[1].at <= end && (!next || entry[1].at < next[1].at)) next = entry;
      if (!next) break;
      const [id, timer] = next;
      this.now = timer.at;
      if (timer.every === null) this.timers.delete(id);
      else timer.at += timer.every;
      timer.fn();
      await settle();
    }
    this.now = end;
    await settle();
  }
}

/** Lets promise chains and I/O callbacks of the engine run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => setImmediate(resolve));
}

export class FakeRelaySocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;
  readyState = 0;
  binaryType = 'blob';
  readonly sent: Uint8Array[] = [];
  closed = false;
  onopen: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  onclose: ((ev: { code: number }) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;

  constructor(readonly url: string, private readonly registry: FakeRelaySocket[]) {
    registry.push(this);
  }

  send(data: Uint8Array): void {
    if (this.readyState !== 1) throw new Error('send on a socket that is not open');
    this.sent.push(new Uint8Array(data));
  }

  close(): void {
    this.closed = true;
    this.readyState = 3;
  }

  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }

  control(message: object): void {
    this.onmessage?.({ data: JSON.stringify(message) });
  }

  frame(bytes: Uint8Array): void {
    const copy = new Uint8Array(bytes);
    this.onmessage?.({ data: copy.buffer });
  }

  fail(): void {
    this.onerror?.({});
    this.readyState = 3;
    this.onclose?.({ code: 1006 });
  }

  serverClose(code: number): void {
    this.readyState = 3;
    this.onclose?.({ code });
  }
}

interface FakePort {
  onmessage: ((ev: { data: unknown }) => void) | null;
  posted: unknown[];
  postMessage(message: unknown): void;
}

const port = (): FakePort => ({
  onmessage: null,
  posted: [],
  postMessage(message: unknown) {
    this.posted.push(message);
  },
});

class FakeNode {
  connections: unknown[] = [];
  disconnected = false;
  connect(target: unknown) {
    this.connections.push(target);
    return target;
  }
  disconnect() {
    this.disconnected = true;
  }
}

export interface AudioRecord {
  contexts: FakeAudioContext[];
  worklets: FakeWorkletNode[];
  processors: FakeScriptProcessor[];
  modules: string[];
  microphone: MediaStreamConstraints[];
  tracks: Array<{ enabled: boolean; stopped: boolean }>;
  workletLoad: 'ok' | 'fail';
}

export class FakeScriptProcessor extends FakeNode {
  onaudioprocess: ((ev: unknown) => void) | null = null;
  constructor(readonly bufferSize: number) {
    super();
  }
  /** One block through the processor: the input it hears, the output it writes. */
  block(input: Float32Array): Float32Array {
    const output = new Float32Array(this.bufferSize);
    this.onaudioprocess?.({ inputBuffer: { getChannelData: () => input }, outputBuffer: { getChannelData: () => output } });
    return output;
  }
}

export class FakeWorkletNode extends FakeNode {
  port = port();
  constructor(readonly context: FakeAudioContext, readonly name: string, readonly options: unknown) {
    super();
  }
}

export class FakeAudioContext {
  state = 'running';
  closed = false;
  readonly destination = new FakeNode();
  readonly sampleRate: number;
  readonly audioWorklet: { addModule: (url: string) => Promise<void> };
  constructor(readonly record: AudioRecord, options: { sampleRate?: number } = {}) {
    this.sampleRate = options.sampleRate ?? 44100;
    record.contexts.push(this);
    this.audioWorklet = {
      addModule: async (url: string) => {
        record.modules.push(url);
        if (record.workletLoad === 'fail') throw new Error('Refused to load blob: by the content-security policy');
      },
    };
  }
  createAnalyser() {
    const node = Object.assign(new FakeNode(), {
      fftSize: 2048,
      smoothingTimeConstant: 0.8,
      level: 0,
      get frequencyBinCount() {
        return this.fftSize / 2;
      },
      getByteFrequencyData(array: Uint8Array) {
        array.fill(this.level);
      },
    });
    return node;
  }
  createMediaStreamSource() {
    return new FakeNode();
  }
  createGain() {
    return Object.assign(new FakeNode(), { gain: { value: 1 } });
  }
  createScriptProcessor(size: number) {
    // Browsers take powers of two from 256 to 16384 only.
    if (!(size >= 256 && size <= 16384 && (size & (size - 1)) === 0)) {
      throw new Error(`IndexSizeError: buffer size (${size}) must be a power of two between 256 and 16384`);
    }
    const node = new FakeScriptProcessor(size);
    this.record.processors.push(node);
    return node;
  }
  async resume() {
    this.state = 'running';
  }
  async close() {
    this.closed = true;
    this.state = 'closed';
  }
}

export interface Request {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: unknown;
}

export type Responder = (req: Request) => { status?: number; body?: unknown } | undefined;

export interface EngineWindow {
  window: Record<string, any>;
  engine: any;
  hooks: { resample: Function; detectProfile: () => number; formatElapsed: (s: number) => string };
  storage: MemoryStorage;
  requests: Request[];
  respond: (handler: Responder) => void;
  sockets: FakeRelaySocket[];
  clock: FakeClock;
  audio: AudioRecord;
  logs: Array<{ level: string; text: string }>;
  /** A browser's network information, when given. */
  connection: (EventTarget & Record<string, unknown>) | null;
}

export interface EngineOptions {
  indexedDB?: IDBFactory;
  storage?: MemoryStorage;
  connection?: Record<string, unknown> | null;
  worklet?: 'ok' | 'fail' | 'absent';
  serviceBase?: string | null;
  /** Extra globals set before the script runs (handleWsMessage, ws, ...). */
  globals?: Record<string, unknown>;
  /** Run in the window before the engine: the doubles script, for example. */
  before?: string[];
}

/** A fresh window with the engine loaded. A shared `indexedDB` and `storage` make a reload. */
export function loadEngine(options: EngineOptions = {}): EngineWindow {
  const clock = new FakeClock();
  const storage = options.storage ?? new MemoryStorage();
  const requests: Request[] = [];
  let responder: Responder = () => undefined;
  const sockets: FakeRelaySocket[] = [];
  const logs: Array<{ level: string; text: string }> = [];
  const audio: AudioRecord = {
    contexts: [], worklets: [], processors: [], modules: [], microphone: [], tracks: [],
    workletLoad: options.worklet === 'fail' ? 'fail' : 'ok',
  };
  const connection = options.connection ? Object.assign(new EventTarget(), options.connection) : null;
  const text = (args: unknown[]) => args.map((a) => (a instanceof Error ? `${a.name}: ${a.message}` : typeof a === 'string' ? a : JSON.stringify(a))).join(' ');
  const logger = (level: string) => (...args: unknown[]) => logs.push({ level, text: text(args) });

  const win: Record<string, any> = {
    console: { log: logger('log'), info: logger('info'), warn: logger('warn'), error: logger('error'), debug: logger('debug') },
    setTimeout: clock.setTimeout,
    setInterval: clock.setInterval,
    clearTimeout: clock.clear,
    clearInterval: clock.clear,
    Date: { now: () => clock.now },
    crypto: webcrypto,
    indexedDB: options.indexedDB ?? new IDBFactory(),
    localStorage: storage,
    TextEncoder,
    TextDecoder,
    atob,
    btoa,
    Blob,
    URL: Object.assign(function FakeUrl() {}, {
      createObjectURL: (blob: Blob) => `blob:${SERVICE}/${requests.length}-${Math.random().toString(16).slice(2)}#${blob.size}`,
      revokeObjectURL: () => {},
    }),
    location: { protocol: 'https:', origin: 'https://page.example.org' },
    document: {
      documentElement: {
        getAttribute: (name: string) => (name === 'data-service-base' ? (options.serviceBase === undefined ? SERVICE : options.serviceBase) : null),
      },
    },
    navigator: {
      ...(connection ? { connection } : {}),
      mediaDevices: {
        getUserMedia: async (constraints: MediaStreamConstraints) => {
          audio.microphone.push(constraints);
          const track = { enabled: true, stopped: false, stop() { this.stopped = true; } };
          audio.tracks.push(track);
          return { getTracks: () => [track], getAudioTracks: () => [track] };
        },
      },
    },
    fetch: async (url: string, init: { method?: string; headers?: Record<string, string>; body?: string } = {}) => {
      const req: Request = {
        method: init.method ?? 'GET', url, headers: { ...(init.headers ?? {}) },
        body: init.body === undefined ? undefined : JSON.parse(init.body),
      };
      requests.push(req);
      const answer = responder(req) ?? { status: 404, body: { error: 'not found' } };
      const status = answer.status ?? 200;
      const bodyText = answer.body === undefined ? '' : JSON.stringify(answer.body);
      return new Response(bodyText === '' ? null : bodyText, { status, headers: { 'Content-Type': 'application/json' } });
    },
    WebSocket: Object.assign(function FakeWs(this: unknown, url: string) {
      return new FakeRelaySocket(url, sockets);
    }, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 }),
    WebAssembly,
    __VUR_ENGINE_TEST_HOOKS__: {},
    ...(options.globals ?? {}),
  };
  // The engine looks for audioWorklet on the context's prototype, as browsers define it.
  const AudioContext = function (opts: { sampleRate?: number }) {
    return new FakeAudioContext(audio, opts);
  };
  AudioContext.prototype = options.worklet === 'absent' ? {} : { audioWorklet: null };
  win.AudioContext = AudioContext;
  if (options.worklet !== 'absent') {
    win.AudioWorkletNode = function (context: FakeAudioContext, name: string, opts: unknown) {
      const node = new FakeWorkletNode(context, name, opts);
      audio.worklets.push(node);
      return node;
    };
  }
  win.window = win;
  const context = vm.createContext(win);
  for (const source of options.before ?? []) vm.runInContext(source, context, { filename: 'before.js' });
  vm.runInContext(readFileSync(ENGINE_PATH, 'utf8'), context, { filename: 'vur-engine.js' });
  return {
    window: win,
    engine: win.VurEngine,
    hooks: win.__VUR_ENGINE_TEST_HOOKS__,
    storage,
    requests,
    respond: (handler) => {
      responder = handler;
    },
    sockets,
    clock,
    audio,
    logs,
    connection,
  };
}

/** The page script of the frame-codec doubles that the browser suites install too. */
export async function doublesScript(): Promise<string> {
  const mod = await import(DOUBLES_MODULE);
  return mod.engineDoublesScript();
}

/** The same frames on the test's side: make and open what the engine sends. */
export async function testFrames(): Promise<{
  encodeFrame: (s: Float32Array, seq: number, profile: number, ts: number) => Uint8Array;
  decodeFrame: (f: Uint8Array) => Float32Array;
  frameHeader: (f: Uint8Array) => { profile: number; sequence: number; timestamp: number };
  encryptFrame: (f: Uint8Array, key: Uint8Array) => Uint8Array;
  decryptFrame: (d: Uint8Array, key: Uint8Array) => Uint8Array;
}> {
  const mod = await import(DOUBLES_MODULE);
  return mod.nodeFrames();
}
