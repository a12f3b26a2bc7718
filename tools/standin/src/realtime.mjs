// Real-time side of the stand-in: the WebSocket "/ws?token=..." that pushes events to signed-in
// clients. The REST routes report what happened on `app.events`; this module decides who
// hears of it. "/ws/v2/voice" (the engine's voice relay) is served by voiceRelay.mjs.
import { WebSocketServer } from 'ws';
import { channelOf } from './access.mjs';
import { HttpError, isLoopbackHost } from './http.mjs';
import { authenticateToken } from './routes/auth.mjs';
import { b64 } from './world.mjs';
import { VoiceRelay } from './voiceRelay.mjs';

// Client frames are small JSON texts; a chat message frame is the largest.
const MAX_FRAME = 256 * 1024;
// Close codes the stand-in sends (4000-4999 are free for applications).
export const CLOSE_BAD_TOKEN = 4001;
export const CLOSE_TRY_AGAIN = 1013;
export const CLOSE_RESTART = 1012;
// Read positions that jump far ahead report only the newest messages as read.
const MAX_STATUS_PUSHES = 200;

const iso = (ms) => new Date(ms).toISOString();

export function attachRealtime(server, app) {
  const hub = new RealtimeHub(app);
  app.realtime = hub;
  const relay = new VoiceRelay(app);
  app.voiceRelay = relay;
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME });

  server.on('upgrade', (req, socket, head) => {
    socket.on('error', () => {});
    // The same rule as for HTTP: pages of other sites must not reach us by renaming a host.
    if (!isLoopbackHost(req.headers.host)) {
      refuseUpgrade(socket, 421, 'Misdirected Request');
      return;
    }
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname === '/ws/v2/voice') {
      relay.upgrade(req, socket, head, url);
      return;
    }
    if (url.pathname !== '/ws') {
      refuseUpgrade(socket, 404, 'Not Found');
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => hub.accept(ws, url.searchParams.get('token')));
  });
  return hub;
}

function refuseUpgrade(socket, status, text) {
  socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
}

export class RealtimeHub {
  constructor(app) {
    this.app = app;
    this.connections = new Set(); // { ws, userId, sid, subscriptions: Set of channel ids }
    this.refusals = new Map(); // user id -> connections still to refuse (test mode)
    this.withheld = new Map(); // user id -> Map of event type -> pushes still to lose (test mode)
    const on = (name, handler) => app.events.on(name, (...args) => {
      try {
        handler.apply(this, args);
      } catch (e) {
        // A failed push must never fail the REST request that caused it.
        app.log(`stand-in: real-time push after "${name}" failed: ${e?.stack ?? e}`);
      }
    });
    on('message', this.messageSent);
    on('read', this.readMoved);
    on('call', this.callChanged);
    on('ghost', this.ghostChanged);
    on('session-ended', (sid) => this.closeWhere((c) => c.sid === sid, CLOSE_BAD_TOKEN, 'Session has ended'));
    on('user-deleted', (userId) => this.closeWhere((c) => c.userId === userId, CLOSE_BAD_TOKEN, 'Session has ended'));
    on('reset', () => {
      this.refusals.clear();
      this.withheld.clear();
      this.closeWhere(() => true, CLOSE_RESTART, 'Service restart');
    });
  }

  get world() {
    return this.app.world;
  }

  log(line) {
    if (this.app.logRequests) this.app.log(line);
  }

  // ---- connections ---------------------------------------------------------------------

  accept(ws, token) {
    let who;
    try {
      who = authenticateToken(this.app, token);
    } catch (e) {
      const reason = e instanceof HttpError ? e.message : 'Invalid access token';
      this.log(`WS /ws ${CLOSE_BAD_TOKEN} ${reason}`);
      ws.close(CLOSE_BAD_TOKEN, reason);
      return;
    }
    const { user, sid } = who;
    const refuse = this.refusals.get(user.id) ?? 0;
    if (refuse > 0) {
      if (refuse === 1) this.refusals.delete(user.id);
      else this.refusals.set(user.id, refuse - 1);
      this.log(`WS /ws ${CLOSE_TRY_AGAIN} ${user.id} (refused by test control)`);
      ws.close(CLOSE_TRY_AGAIN, 'Try again later');
      return;
    }

    const wasPresent = this.isPresent(user.id);
    const conn = { ws, userId: user.id, sid, subscriptions: new Set() };
    this.connections.add(conn);
    this.log(`WS /ws 101 ${user.id}`);
    ws.on('message', (data, isBinary) => this.receive(conn, data, isBinary));
    ws.on('error', () => {}); // the close that follows does the work
    ws.on('close', (code) => {
      this.connections.delete(conn);
      this.log(`WS /ws closed ${user.id} ${code}`);
      if (!this.isPresent(user.id) && this.world.users.get(user.id) === user) {
        const wasOnline = this.world.isOnline(user);
        user.online = false;
        user.last_seen_at = this.app.clock.now();
        if (wasOnline) this.pushPresence(user, false);
      }
    });

    if (!wasPresent && !user.ghost_mode) this.pushPresence(user, true);
  }

  isPresent(userId) {
    for (const c of this.connections) if (c.userId === userId) return true;
    return false;
  }

  connectionsOf(userId) {
    return [...this.connections].filter((c) => c.userId === userId);
  }

  closeWhere(test, code, reason) {
    let n = 0;
    for (const c of [...this.connections]) {
      if (!test(c)) continue;
      n++;
      c.ws.close(code, reason);
    }
    return n;
  }

  // ---- frames from clients -------------------------------------------------------------

  receive(conn, data, isBinary) {
    if (isBinary) {
      this.sendError(conn, 'BAD_FRAME', 'Frames are JSON text');
      return;
    }
    const text = data.toString('utf8');
    if (text === 'ping') {
      conn.ws.send('pong');
      return;
    }
    let frame;
    try {
      frame = JSON.parse(text);
    } catch {
      this.sendError(conn, 'BAD_FRAME', 'Frame is not valid JSON');
      return;
    }
    if (!frame || typeof frame !== 'object' || Array.isArray(frame)) {
      this.sendError(conn, 'BAD_FRAME', 'Frame must be a JSON object');
      return;
    }
    const user = this.world.users.get(conn.userId);
    if (!user) {
      conn.ws.close(CLOSE_BAD_TOKEN, 'Session has ended');
      return;
    }
    try {
      this.handleFrame(conn, user, frame);
    } catch (e) {
      if (!(e instanceof HttpError)) throw e;
      this.sendError(conn, e.code, e.message);
    }
  }

  handleFrame(conn, user, frame) {
    if (frame.action === 'send_message') {
      this.chatMessage(user, frame);
      return;
    }
    switch (frame.type) {
      case 'ping':
        conn.ws.send('pong');
        return;
      case 'subscribe': {
        const { channel } = channelOf(this.world, channelIdOf(frame), user, { publicRead: true });
        conn.subscriptions.add(channel.id);
        return;
      }
      case 'unsubscribe':
        conn.subscriptions.delete(channelIdOf(frame));
        return;
      case 'typing': {
        const { channel } = channelOf(this.world, channelIdOf(frame), user);
        this.toChannel(channel, {
          type: 'TypingIndicator', channel_id: channel.id, user_id: user.id, is_typing: frame.is_typing === true,
        }, user.id);
        return;
      }
      default:
        throw new HttpError(400, 'UNKNOWN_FRAME', 'Unknown frame type');
    }
  }

  // The socket's own way to send a text message: stored as if sent through the REST route.
  chatMessage(user, frame) {
    const { channel } = channelOf(this.world, channelIdOf(frame), user);
    if (typeof frame.content !== 'string' || frame.content.length > MAX_FRAME) {
      throw new HttpError(400, 'VALIDATION_ERROR', 'content must be a string');
    }
    const type = frame.type ?? 'text';
    if (typeof type !== 'string' || !/^[a-z][a-z_]*$/.test(type) || type.length > 32) {
      throw new HttpError(400, 'VALIDATION_ERROR', 'type must be a lower-case word such as text');
    }
    const message = this.world.addMessage(channel, user.id, {
      content_type: type === 'voice' ? 'voice_message' : type, encrypted_content: b64(frame.content),
    });
    this.app.events.emit('message', message);
  }

  sendError(conn, code, message) {
    send(conn, { type: 'Error', code, message });
  }

  // ---- pushes --------------------------------------------------------------------------

  /** Sends the event to every socket of the user; answers how many got it. */
  pushToUser(userId, event) {
    if (this.loseWithheld(userId, event)) return 0;
    const text = typeof event === 'string' ? event : JSON.stringify(event);
    const conns = this.connectionsOf(userId);
    for (const c of conns) c.ws.send(text);
    return conns.length;
  }

  // Members of the channel, and subscribers of a public one; answers the user ids reached.
  toChannel(channel, event, exceptUserId) {
    const reached = new Set();
    const text = JSON.stringify(event);
    for (const c of this.connections) {
      if (c.userId === exceptUserId) continue;
      if (!channel.members.has(c.userId) && !(channel.is_public && c.subscriptions.has(channel.id))) continue;
      c.ws.send(text);
      reached.add(c.userId);
    }
    return reached;
  }

  messageSent(message) {
    const channel = this.world.channels.get(message.channel_id);
    if (!channel) return;
    // Only the encrypted form travels, as from the real service; clients decode it.
    const reached = this.toChannel(channel, {
      type: 'NewMessage', message_id: message.id, channel_id: channel.id, sender_id: message.sender_id,
      encrypted_content: message.encrypted_content, content_type: message.content_type,
      timestamp: iso(message.created_at), reply_to: message.reply_to, voice_metadata: message.voice_metadata,
    }, message.sender_id);
    if (reached.size > 0) this.pushStatus(message);
  }

  pushStatus(message) {
    this.pushToUser(message.sender_id, {
      type: 'MessageStatus', channel_id: message.channel_id, message_id: message.id,
      status: this.world.messageStatus(message),
    });
  }

  // The reader moved their read position: messages of others that every other member has now
  // read turn "read" for their senders.
  readMoved({ channel, userId, previousId }) {
    const ids = channel.messageIds;
    const from = previousId ? ids.indexOf(previousId) + 1 : 0;
    const to = ids.indexOf(channel.reads.get(userId)?.last_read_message_id);
    const newlyRead = ids.slice(from, to + 1)
      .map((id) => this.world.messages.get(id))
      .filter((m) => m && m.sender_id !== userId && this.world.messageStatus(m) === 'read')
      .slice(-MAX_STATUS_PUSHES);
    for (const m of newlyRead) this.pushStatus(m);
  }

  callChanged({ call, change, by }) {
    const other = by === call.caller_id ? call.callee_id : call.caller_id;
    switch (change) {
      case 'incoming':
        this.pushToUser(call.callee_id, {
          type: 'CallIncoming', call_id: call.id, caller_id: call.caller_id,
          caller_name: this.world.users.get(call.caller_id)?.display_name ?? null, call_type: call.call_type,
        });
        break;
      case 'answered':
        this.pushToUser(call.caller_id, { type: 'CallAnswered', call_id: call.id });
        break;
      case 'rejected':
        this.pushToUser(call.caller_id, { type: 'CallRejected', call_id: call.id });
        break;
      case 'ended':
        // Nobody ended it when it rang out: both sides hear of it.
        if (!by) this.pushToUser(call.caller_id, { type: 'CallEnded', call_id: call.id });
        this.pushToUser(by ? other : call.callee_id, { type: 'CallEnded', call_id: call.id });
        break;
      default:
        break;
    }
  }

  ghostChanged(user) {
    if (this.isPresent(user.id)) this.pushPresence(user, !user.ghost_mode);
  }

  // Those who see the user's presence: whoever has them as a contact or a direct chat with them.
  pushPresence(user, isOnline) {
    const watchers = new Set();
    for (const [owner, list] of this.world.contacts) if (list.has(user.id)) watchers.add(owner);
    for (const c of this.world.channels.values()) {
      if (c.type === 'dm' && !c.archived && c.members.has(user.id)) for (const m of c.members.keys()) watchers.add(m);
    }
    watchers.delete(user.id);
    const event = { type: 'PresenceUpdate', user_id: user.id, is_online: isOnline };
    for (const id of watchers) this.pushToUser(id, event);
  }

  // ---- test controls -------------------------------------------------------------------

  drop(userId, { code = CLOSE_RESTART, terminate = false, refuseNext = 0 } = {}) {
    if (refuseNext > 0) this.refusals.set(userId, refuseNext);
    const conns = this.connectionsOf(userId);
    for (const c of conns) {
      if (terminate) c.ws.terminate();
      else c.ws.close(code, 'Dropped by test control');
    }
    return conns.length;
  }

  // The next `count` events of `type` for the user are lost on the way, as on a flaky network.
  withhold(userId, type, count) {
    const byType = this.withheld.get(userId) ?? new Map();
    byType.set(type, (byType.get(type) ?? 0) + count);
    this.withheld.set(userId, byType);
  }

  loseWithheld(userId, event) {
    const byType = this.withheld.get(userId);
    const type = event && typeof event === 'object' ? event.type : undefined;
    const left = byType?.get(type) ?? 0;
    if (left <= 0) return false;
    if (left === 1) byType.delete(type);
    else byType.set(type, left - 1);
    this.log(`WS /ws ${userId} lost ${type} (withheld by test control)`);
    return true;
  }

  describe() {
    return [...this.connections].map((c) => ({ user_id: c.userId, subscriptions: [...c.subscriptions] }));
  }
}

function channelIdOf(frame) {
  const id = frame.channel_id;
  if (typeof id !== 'string' || id === '' || id.length > 100) {
    throw new HttpError(400, 'VALIDATION_ERROR', 'channel_id is required');
  }
  return id;
}

function send(conn, event) {
  if (conn.ws.readyState === conn.ws.OPEN) conn.ws.send(JSON.stringify(event));
}
