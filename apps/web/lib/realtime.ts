// The one WebSocket connection to the service: pushed events in, a few small frames out.
// It keeps itself open (heartbeat, reconnection with back-off) until `disconnect`.

import { api, renewSession } from '@/lib/api';
import { API_BASE } from '@/lib/config';
import { debugLog } from '@/lib/debugLog';

export type ConnectionState = 'disconnected' | 'connecting' | 'connected' | 'reconnecting';

/** A pushed event: always a `type`, the other fields as the service sends them. */
export interface RealtimeEvent {
  type: string;
  [field: string]: unknown;
}

export type EventHandler = (event: RealtimeEvent) => void;
export type StateHandler = (state: ConnectionState) => void;

export interface QueuedMessage {
  channel_id: string;
  content: string;
  type: string;
  /** Milliseconds since the epoch, when it was queued. */
  timestamp: number;
}

const HEARTBEAT_MS = 30_000;
// The service closes a socket with this code when its access token is not (or no longer) taken.
const CLOSE_TOKEN_REFUSED = 4001;
const BACKOFF_BASE_MS = 1000;
const BACKOFF_JITTER_MS = 500;
const BACKOFF_MAX_MS = 30_000;
// WebSocket ready states; read as numbers so that any WebSocket implementation will do.
const CONNECTING = 0;
const OPEN = 1;

function wsOrigin(): string {
  return API_BASE.replace(/^http/, 'ws');
}

/** Calls each handler with the value; one that throws does not keep the others from running. */
function callEach<T>(handlers: Set<(value: T) => void>, value: T): void {
  for (const handler of [...handlers]) {
    try {
      handler(value);
    } catch {
      // A failing handler is its owner's fault; the connection carries on.
    }
  }
}

export class RealtimeClient {
  private ws: WebSocket | null = null;
  private state: ConnectionState = 'disconnected';
  private readonly eventHandlers = new Set<EventHandler>();
  private readonly stateHandlers = new Set<StateHandler>();
  private heartbeatTimer: ReturnType<typeof setInterval> | null = null;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private reconnectAttempt = 0;
  private intentionalClose = false;
  private messageQueue: QueuedMessage[] = [];

  get connectionState(): ConnectionState {
    return this.state;
  }

  get queuedMessageCount(): number {
    return this.messageQueue.length;
  }

  onEvent(handler: EventHandler): () => void {
    // A wrapper, so the same function added twice is two handlers with two removers.
    const entry: EventHandler = (event) => handler(event);
    this.eventHandlers.add(entry);
    return () => {
      this.eventHandlers.delete(entry);
    };
  }

  onStateChange(handler: StateHandler): () => void {
    const entry: StateHandler = (state) => handler(state);
    this.stateHandlers.add(entry);
    return () => {
      this.stateHandlers.delete(entry);
    };
  }

  connect(): void {
    if (this.ws && (this.ws.readyState === CONNECTING || this.ws.readyState === OPEN)) return;
    this.cancelReconnect();
    // Read at every connect: a sign-in or a sign-out since the last attempt counts.
    const token = api.auth.getToken();
    if (!token) {
      this.setState('disconnected');
      return;
    }
    this.intentionalClose = false;
    this.setState('connecting');

    let socket: WebSocket;
    try {
      socket = new WebSocket(`${wsOrigin()}/ws?token=${encodeURIComponent(token)}`);
    } catch {
      // An endpoint the browser refuses outright behaves like a connection that closed.
      this.ws = null;
      this.setState('reconnecting');
      this.scheduleReconnect();
      return;
    }
    this.ws = socket;

    // Every callback first checks that its socket is still the current one: a socket that
    // `disconnect` let go may still report its close after a new one has been opened.
    socket.onopen = () => {
      if (this.ws !== socket) return;
      this.reconnectAttempt = 0;
      this.setState('connected');
      this.startHeartbeat();
      const queued = this.messageQueue;
      this.messageQueue = [];
      for (const m of queued) this.sendChatMessage(m.channel_id, m.content, m.type);
      debugLog.ws('Connected', `${wsOrigin()}/ws`);
    };
    socket.onmessage = (message: MessageEvent) => {
      if (this.ws !== socket) return;
      this.receive(message.data);
    };
    socket.onclose = (event?: { code?: number }) => {
      if (this.ws !== socket) return;
      this.stopHeartbeat();
      this.ws = null;
      if (this.intentionalClose) {
        this.setState('disconnected');
        return;
      }
      this.setState('reconnecting');
      if (event?.code !== CLOSE_TOKEN_REFUSED) {
        this.scheduleReconnect();
        return;
      }
      // An expired token: renew it (once for the whole page) before trying again; a refused
      // renewal ends the session, and the next attempt then finds no token.
      void renewSession(token).then(() => {
        if (this.ws === null && !this.intentionalClose && this.reconnectTimer === null) this.scheduleReconnect();
      });
    };
    // An error is always followed by a close, which does the work.
    socket.onerror = () => {};
  }

  disconnect(): void {
    this.intentionalClose = true;
    this.stopHeartbeat();
    this.cancelReconnect();
    const socket = this.ws;
    this.ws = null;
    if (socket) {
      try {
        socket.close(1000, 'Client disconnect');
      } catch {
        // Closing an already failed socket may throw in some engines; it is gone either way.
      }
    }
    this.setState('disconnected');
  }

  subscribeChannel(channelId: string): void {
    this.send({ type: 'subscribe', channel_id: channelId });
  }

  unsubscribeChannel(channelId: string): void {
    this.send({ type: 'unsubscribe', channel_id: channelId });
  }

  sendTyping(channelId: string, isTyping: boolean): void {
    this.send({ type: 'typing', channel_id: channelId, is_typing: isTyping });
  }

  queueMessage(channelId: string, content: string, type = 'text'): void {
    if (this.state === 'connected') {
      this.sendChatMessage(channelId, content, type);
    } else {
      this.messageQueue.push({ channel_id: channelId, content, type, timestamp: Date.now() });
    }
  }

  /** Writes the object as JSON when the socket is open; otherwise drops it. */
  send(frame: object): void {
    const socket = this.ws;
    if (socket && socket.readyState === OPEN) socket.send(JSON.stringify(frame));
  }

  private sendChatMessage(channelId: string, content: string, type: string): void {
    this.send({ action: 'send_message', channel_id: channelId, content, type });
  }

  private receive(data: unknown): void {
    if (typeof data !== 'string' || data === 'pong') return;
    let event: unknown;
    try {
      event = JSON.parse(data);
    } catch {
      return;
    }
    if (!event || typeof event !== 'object' || Array.isArray(event)) return;
    const type = (event as { type?: unknown }).type;
    if (typeof type !== 'string') return;
    debugLog.ws(type, event);
    callEach(this.eventHandlers, event as RealtimeEvent);
  }

  private setState(next: ConnectionState): void {
    if (next === this.state) return;
    this.state = next;
    debugLog.wsState(next);
    callEach(this.stateHandlers, next);
  }

  private startHeartbeat(): void {
    this.stopHeartbeat();
    this.heartbeatTimer = setInterval(() => this.send({ type: 'ping' }), HEARTBEAT_MS);
  }

  private stopHeartbeat(): void {
    if (this.heartbeatTimer !== null) {
      clearInterval(this.heartbeatTimer);
      this.heartbeatTimer = null;
    }
  }

  private scheduleReconnect(): void {
    this.cancelReconnect();
    const delay = Math.min(
      BACKOFF_BASE_MS * 2 ** this.reconnectAttempt + Math.random() * BACKOFF_JITTER_MS,
      BACKOFF_MAX_MS,
    );
    this.reconnectAttempt += 1;
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.connect();
    }, delay);
  }

  private cancelReconnect(): void {
    if (this.reconnectTimer !== null) {
      clearTimeout(this.reconnectTimer);
      this.reconnectTimer = null;
    }
  }
}

/** The page's one connection. */
export const realtime = new RealtimeClient();
