// The voice relay "/ws/v2/voice?token=&call_id=&peer_id=" of the engine's calls. It pairs the
// two parties of a call (the token says who is connecting, the call says which side that is),
// forwards each binary frame of one side to the other side only, and only while the call is
// active, and sends the call's control messages as JSON text: "call.session_key" on joining,
// "call.accepted" (with the session key) to the caller, "call.rejected" and "call.ended".
// "call.quality" reports are pushed by a test control; this relay measures nothing.
// The relay address carries the token: it is never logged.
import { WebSocketServer } from 'ws';
import { HttpError } from './http.mjs';
import { authenticateToken } from './routes/auth.mjs';

// An encrypted 20 ms frame is well under a kilobyte.
const MAX_FRAME = 64 * 1024;
const OPEN = 1;

export class VoiceRelay {
  constructor(app) {
    this.app = app;
    this.wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME });
    this.pairs = new Map(); // call id -> { caller: socket | null, callee: socket | null }
    this.held = null; // while a test holds upgrades: the pending ones
    app.events.on('call', (event) => {
      try {
        this.callChanged(event);
      } catch (e) {
        app.log(`stand-in: voice relay after a call change failed: ${e?.stack ?? e}`);
      }
    });
    app.events.on('reset', () => this.reset());
  }

  get world() {
    return this.app.world;
  }

  log(line) {
    if (this.app.logRequests) this.app.log(line);
  }

  upgrade(req, socket, head, url) {
    if (this.held) {
      const pending = { req, socket, head, url };
      this.held.push(pending);
      socket.once('close', () => {
        if (this.held) this.held = this.held.filter((p) => p !== pending);
      });
      return;
    }
    this.admit(req, socket, head, url);
  }

  admit(req, socket, head, url) {
    const refuse = (status, text, why) => {
      this.log(`WS /ws/v2/voice ${status} ${why}`);
      socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    };
    let user;
    try {
      ({ user } = authenticateToken(this.app, url.searchParams.get('token')));
    } catch (e) {
      refuse(401, 'Unauthorized', e instanceof HttpError ? e.message : 'Invalid access token');
      return;
    }
    const callId = url.searchParams.get('call_id') ?? '';
    const peerId = url.searchParams.get('peer_id') ?? '';
    if (callId === '' || callId.length > 200 || peerId === '' || peerId.length > 100) {
      refuse(400, 'Bad Request', `${user.id} without call_id and peer_id`);
      return;
    }
    const call = this.world.calls.get(callId);
    // A call of other people does not exist for this user.
    if (!call || (call.caller_id !== user.id && call.callee_id !== user.id)) {
      refuse(404, 'Not Found', `${user.id} no such call`);
      return;
    }
    if (!['ringing', 'active'].includes(call.status)) {
      refuse(409, 'Conflict', `${user.id} ${call.id} is ${call.status}`);
      return;
    }
    const side = call.caller_id === user.id ? 'caller' : 'callee';
    this.wss.handleUpgrade(req, socket, head, (ws) => this.join(ws, call, side, user));
  }

  join(ws, call, side, user) {
    let pair = this.pairs.get(call.id);
    if (!pair) {
      pair = { caller: null, callee: null };
      this.pairs.set(call.id, pair);
    }
    // A party that connects again replaces its earlier socket.
    pair[side]?.close(4000, 'Replaced by a newer connection');
    pair[side] = ws;
    this.log(`WS /ws/v2/voice 101 ${user.id} ${call.id} ${side}`);
    const otherSide = side === 'caller' ? 'callee' : 'caller';
    ws.on('message', (data, isBinary) => {
      if (!isBinary || this.world.calls.get(call.id)?.status !== 'active') return;
      this.world.sawCallParty(call, user.id);
      const other = pair[otherSide];
      if (other && other.readyState === OPEN) other.send(data, { binary: true });
    });
    ws.on('error', () => {});
    ws.on('close', (code) => {
      this.log(`WS /ws/v2/voice closed ${user.id} ${call.id} ${code}`);
      if (pair[side] === ws) pair[side] = null;
      if (!pair.caller && !pair.callee && this.pairs.get(call.id) === pair) this.pairs.delete(call.id);
    });
    if (call.session_key) send(ws, { type: 'call.session_key', call_id: call.id, key: call.session_key });
    // Answered before the caller's relay connected: it hears of it now.
    if (side === 'caller' && call.status === 'active') send(ws, accepted(call));
  }

  callChanged({ call, change, by }) {
    const pair = this.pairs.get(call.id);
    if (!pair) return;
    switch (change) {
      case 'answered':
        if (pair.caller) send(pair.caller, accepted(call));
        break;
      case 'rejected':
        if (pair.caller) send(pair.caller, { type: 'call.rejected', call_id: call.id });
        this.close(call.id, 1000, 'Call rejected');
        break;
      case 'ended': {
        const message = { type: 'call.ended', call_id: call.id, reason: by ? 'hangup' : 'timeout' };
        for (const side of ['caller', 'callee']) {
          if (pair[side] && call[`${side}_id`] !== by) send(pair[side], message);
        }
        this.close(call.id, 1000, 'Call ended');
        break;
      }
      default:
        break;
    }
  }

  close(callId, code, reason) {
    const pair = this.pairs.get(callId);
    if (!pair) return;
    this.pairs.delete(callId);
    for (const ws of [pair.caller, pair.callee]) ws?.close(code, reason);
  }

  // ---- test controls -------------------------------------------------------------------

  /** Holds every later upgrade unanswered (true), or lets the held ones through (false). */
  hold(on) {
    if (on) {
      this.held ??= [];
      return this.held.length;
    }
    const pending = this.held ?? [];
    this.held = null;
    for (const p of pending) if (!p.socket.destroyed) this.admit(p.req, p.socket, p.head, p.url);
    return pending.length;
  }

  /** Sends `message` as JSON to the user's relay socket in the call; answers how many got it. */
  push(callId, userId, message) {
    const call = this.world.calls.get(callId);
    const pair = this.pairs.get(callId);
    if (!call || !pair) return 0;
    const side = call.caller_id === userId ? 'caller' : call.callee_id === userId ? 'callee' : null;
    const ws = side && pair[side];
    if (!ws || ws.readyState !== OPEN) return 0;
    ws.send(typeof message === 'string' ? message : JSON.stringify(message));
    return 1;
  }

  describe() {
    return {
      held: this.held?.length ?? 0,
      calls: [...this.pairs].map(([id, p]) => ({ call_id: id, caller: Boolean(p.caller), callee: Boolean(p.callee) })),
    };
  }

  reset() {
    for (const p of this.held ?? []) p.socket.destroy();
    this.held = null;
    for (const id of [...this.pairs.keys()]) this.close(id, 1012, 'Service restart');
  }
}

const accepted = (call) => ({ type: 'call.accepted', call_id: call.id, session_key: call.session_key ?? undefined });

function send(ws, message) {
  if (ws.readyState === OPEN) ws.send(JSON.stringify(message));
}
