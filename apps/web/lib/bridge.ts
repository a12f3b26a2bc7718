// The only module that knows the desktop shell's script interface. The shell injects
// it into every page of its main window; in an ordinary browser it is absent.

export interface BridgeEvent<T = unknown> {
  event: string;
  /** The listener's id, as the shell numbers them. */
  id?: number;
  payload: T;
}

export type Unlisten = () => void;

// invoke resolves with the command's answer and rejects with its error text.
export interface VurBridge {
  core: {
    invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  };
  event: {
    listen<T = unknown>(name: string, handler: (event: BridgeEvent<T>) => void): Promise<Unlisten>;
  };
  // Answers a picked path, a list of paths when several may be picked, or null.
  dialog: {
    open(options?: OpenDialogOptions): Promise<unknown>;
  };
  fs: {
    readFile(path: string): Promise<Uint8Array>;
  };
  // Native peer connections, where the web view has none of its own.
  call: ShellCallApi;
  // The service the shell was started against, when it names one at run time.
  service: {
    apiBase?: string;
  };
}

/** The shell's call commands; each takes the call's `id` and rejects with its error text. */
export interface ShellCallApi {
  checkMicrophone(): Promise<unknown>;
  create(args: { id: string; iceServers: unknown[] }): Promise<unknown>;
  createOffer(args: { id: string }): Promise<unknown>;
  createAnswer(args: { id: string }): Promise<unknown>;
  setLocalDescription(args: { id: string; type: 'offer' | 'answer'; sdp: string }): Promise<unknown>;
  setRemoteDescription(args: { id: string; type: 'offer' | 'answer'; sdp: string }): Promise<unknown>;
  addIceCandidate(args: { id: string; candidate: string; sdpMLineIndex: number }): Promise<unknown>;
  setMuted(args: { id: string; muted: boolean }): Promise<unknown>;
  stats(args: { id: string }): Promise<unknown>;
  close(args: { id: string }): Promise<unknown>;
}

/**
 * The events the shell sends about its native calls; each payload names the call's `id`.
 * `ending` ({ id, reason: 'quit' | 'closed' }): the shell is about to end or its window to close
 * during the call; the page ends the call at the service and then closes it, within about 2.5 s.
 */
export const SHELL_CALL_EVENTS = {
  candidate: 'call://ice-candidate',
  state: 'call://state',
  ending: 'call://ending',
} as const;

export interface ShellCalls {
  api: ShellCallApi;
  listen: typeof listen;
}

type CallCommand = keyof ShellCallApi;

type Missing<T extends ReadonlyArray<CallCommand>> = Exclude<CallCommand, T[number]>;

/**
 * Compiles only when `names` holds every command of `ShellCallApi` and nothing else, so the
 * C++ test that holds SHELL_CALL_COMMANDS to the plug-in's names covers the interface too.
 */
function everyCallCommand<const T extends ReadonlyArray<CallCommand>>(
  names: T & ([Missing<T>] extends [never] ? unknown : { missing: Missing<T> }),
): ReadonlyArray<CallCommand> {
  return names;
}

const SHELL_CALL_COMMANDS: ReadonlyArray<CallCommand> = everyCallCommand([
  'checkMicrophone',
  'create',
  'createOffer',
  'createAnswer',
  'setLocalDescription',
  'setRemoteDescription',
  'addIceCandidate',
  'setMuted',
  'stats',
  'close',
]);

/** The shell's native calls when it offers them, else undefined. */
export function getShellCalls(): ShellCalls | undefined {
  const call = getBridge()?.call;
  if (!call || typeof call !== 'object') return undefined;
  if (!SHELL_CALL_COMMANDS.every((name) => typeof call[name] === 'function')) return undefined;
  return { api: call, listen };
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: Array<{ name: string; extensions: string[] }>;
}

declare global {
  interface Window {
    __VUR_ROVU__?: Partial<VurBridge>;
  }
}

/** The bridge object when the page runs inside the shell, else undefined. */
export function getBridge(): Partial<VurBridge> | undefined {
  if (typeof window === 'undefined') return undefined;
  const bridge = window.__VUR_ROVU__;
  return bridge && typeof bridge === 'object' ? bridge : undefined;
}

export function isInShell(): boolean {
  return getBridge() !== undefined;
}

/** The bridge's invoke function, or undefined when there is none. */
export function getInvoke(): VurBridge['core']['invoke'] | undefined {
  const invoke = getBridge()?.core?.invoke;
  return typeof invoke === 'function' ? invoke : undefined;
}

/** Listens to a shell event; outside the shell it does nothing and returns a no-op. */
export async function listen<T>(name: string, handler: (event: BridgeEvent<T>) => void): Promise<Unlisten> {
  const listenFn = getBridge()?.event?.listen;
  if (typeof listenFn !== 'function') return () => {};
  return listenFn<T>(name, handler);
}

/** The service origin the shell names at run time (http(s), no path), else undefined. */
export function getShellServiceBase(): string | undefined {
  const base = getBridge()?.service?.apiBase;
  return typeof base === 'string' && /^https?:\/\/[^/?#@\s]+$/.test(base) ? base : undefined;
}

export interface ShellFiles {
  open: VurBridge['dialog']['open'];
  readFile: VurBridge['fs']['readFile'];
}

/** The shell's file dialog and file reading when it offers both, else undefined. */
export function getShellFiles(): ShellFiles | undefined {
  const dialog = getBridge()?.dialog;
  const fs = getBridge()?.fs;
  const open = dialog?.open;
  const readFile = fs?.readFile;
  if (typeof open !== 'function' || typeof readFile !== 'function') return undefined;
  return { open: open.bind(dialog), readFile: readFile.bind(fs) };
}
