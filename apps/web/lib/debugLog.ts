const DEBUG_KEY = 'vur-debug';

const STYLES = {
  api: 'color: #00C853; font-weight: bold',
  ws: 'color: #2196F3; font-weight: bold',
  store: 'color: #FF9500; font-weight: bold',
  crypto: 'color: #E040FB; font-weight: bold',
  voice: 'color: #FF5252; font-weight: bold',
  error: 'color: #FF0000; font-weight: bold; background: #330000; padding: 2px 6px',
  info: 'color: #8899AA',
} as const;

function debugEnabled(): boolean {
  try {
    // Read on every call so logging can be switched from the console without a reload.
    return typeof localStorage !== 'undefined' && localStorage.getItem(DEBUG_KEY) === 'true';
  } catch {
    return false;
  }
}

export const debugLog = {
  api(method: string, path: string, data?: unknown): void {
    if (debugEnabled()) console.log(`%c[API] ${method} ${path}`, STYLES.api, data ?? '');
  },
  apiResponse(path: string, status: number, data?: unknown): void {
    if (debugEnabled()) console.log(`%c[API] ← ${status} ${path}`, status >= 400 ? STYLES.error : STYLES.api, data ?? '');
  },
  ws(text: string, data?: unknown): void {
    if (debugEnabled()) console.log(`%c[WS] ${text}`, STYLES.ws, data ?? '');
  },
  wsState(state: string): void {
    if (debugEnabled()) console.log(`%c[WS] State: ${state}`, STYLES.ws);
  },
  store(text: string, data?: unknown): void {
    if (debugEnabled()) console.log(`%c[Store] ${text}`, STYLES.store, data ?? '');
  },
  crypto(text: string, data?: unknown): void {
    if (debugEnabled()) console.log(`%c[Crypto] ${text}`, STYLES.crypto, data ?? '');
  },
  voice(text: string, data?: unknown): void {
    if (debugEnabled()) console.log(`%c[Voice] ${text}`, STYLES.voice, data ?? '');
  },
  error(text: string, err: unknown): void {
    if (debugEnabled()) console.error(`%c[ERROR] ${text}`, STYLES.error, err);
  },
  info(text: string): void {
    if (debugEnabled()) console.log(`%c[Info] ${text}`, STYLES.info);
  },
  enable(): void {
    localStorage.setItem(DEBUG_KEY, 'true');
    console.log('%c[Vur Rovu Debug] Logging ENABLED — disable with debugLog.disable()', STYLES.api);
  },
  disable(): void {
    localStorage.removeItem(DEBUG_KEY);
    console.log('Debug logging disabled');
  },
};

export type DebugLog = typeof debugLog;

declare global {
  interface Window {
    vurDebug?: DebugLog;
  }
}

if (typeof window !== 'undefined') window.vurDebug = debugLog;
