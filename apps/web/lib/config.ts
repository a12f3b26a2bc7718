import { getShellServiceBase } from '@/lib/bridge';

// The service origin (scheme and host, no trailing slash). It is fixed when the interface is
// built; the shell may name another at run time (a stand-in on a free port, say). The default
// is where the local stand-in listens.
const DEFAULT_API_BASE = 'http://localhost:8787';

export const API_BASE: string = (
  getShellServiceBase() ||
  process.env.NEXT_PUBLIC_VUR_API_BASE ||
  DEFAULT_API_BASE
).replace(/\/+$/, '');

// ICE servers of the direct call path, fixed at build time like the service origin. Each
// setting is empty unless the build sets it, so a default build reaches no outside server:
// calls then connect only where the two sides have a direct route (loopback, one network).
export interface IceSettings {
  /** Comma-separated STUN hosts, each "host" (port 19302) or "host:port". */
  stunHosts: string;
  /** One TURN relay host, reached at ports 80 and 443; empty for none. */
  turnHost: string;
  turnUsername: string;
  turnCredential: string;
}

export const ICE_SETTINGS: IceSettings = {
  stunHosts: process.env.NEXT_PUBLIC_VUR_STUN_HOSTS ?? '',
  turnHost: process.env.NEXT_PUBLIC_VUR_TURN_HOST ?? '',
  turnUsername: process.env.NEXT_PUBLIC_TURN_USERNAME ?? '',
  turnCredential: process.env.NEXT_PUBLIC_TURN_CREDENTIAL ?? '',
};

export interface IceServer {
  urls: string | string[];
  username?: string;
  credential?: string;
}

export interface IceConfiguration {
  iceServers: IceServer[];
  iceTransportPolicy: 'all';
}

// A host name, an IPv4 address or a bracketed IPv6 address, with an optional port.
const HOST = /^(?:[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?|\[[0-9A-Fa-f:.]+\])(?::\d{1,5})?$/;

/**
 * The peer connection's configuration. A TURN relay needs its user name and credential:
 * without them the browser refuses the whole configuration, so the relay is left out.
 */
export function iceConfiguration(settings: IceSettings = ICE_SETTINGS): IceConfiguration {
  const iceServers: IceServer[] = [];
  for (const raw of settings.stunHosts.split(',')) {
    const host = raw.trim();
    if (!host) continue;
    if (!HOST.test(host)) {
      console.warn('[config] STUN host is not a host name, left out:', host);
      continue;
    }
    const withPort = /:\d+$/.test(host) && !host.endsWith(']') ? host : `${host}:19302`;
    iceServers.push({ urls: `stun:${withPort}` });
  }
  const turn = settings.turnHost.trim();
  if (turn) {
    if (!HOST.test(turn) || /:\d+$/.test(turn.replace(/^\[[^\]]*\]/, ''))) {
      console.warn('[config] TURN host must be a host name without a port, left out:', turn);
    } else if (!settings.turnUsername || !settings.turnCredential) {
      console.warn('[config] TURN relay left out: its user name or credential is not set');
    } else {
      iceServers.push({
        urls: [`turn:${turn}:80`, `turn:${turn}:80?transport=tcp`, `turn:${turn}:443`, `turns:${turn}:443`],
        username: settings.turnUsername,
        credential: settings.turnCredential,
      });
    }
  }
  return { iceServers, iceTransportPolicy: 'all' };
}
