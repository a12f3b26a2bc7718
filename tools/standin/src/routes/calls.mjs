// Voice and video calls: placing, answering, rejecting and ending them, the signalling records
// of the direct path (SDP offer and answer, ICE candidates), pending calls and the history.
// Calls carried by the voice relay (transport "websocket") also get a session key, which the
// two parties' answers carry, and name the parties' devices.
import { randomBytes } from 'node:crypto';
import { HttpError, badRequest, forbidden, notFound } from '../http.mjs';
import { userOf } from '../access.mjs';
import { bindDevice, deviceId, userOfPeer } from '../devices.mjs';
import { oneOf, page, text } from '../validate.mjs';

// A call that nobody answers stops ringing after this long.
const RING_TIMEOUT_MS = 90_000;
// An active call whose two parties have both stopped asking about it (polling its state,
// signalling, relaying media) for this long is over: both are gone.
export const ABANDON_MS = 30_000;
const SDP_MAX = 100_000;

const notInState = (status) => new HttpError(409, 'CALL_STATE', `The call is ${status}`);

const newSessionKey = () => randomBytes(32).toString('hex');

export function register(router, app) {
  const { world } = app;

  const changed = (call, change, by) => app.events.emit('call', { call, change, by });
  const expire = (call) => {
    if (call.status === 'ringing' && world.now() - call.created_at > RING_TIMEOUT_MS) {
      call.status = 'ended';
      call.ended_at = call.created_at + RING_TIMEOUT_MS;
      changed(call, 'ended', null);
    }
    const lastSeen = Math.max(call.seen?.caller ?? 0, call.seen?.callee ?? 0);
    if (call.status === 'active' && world.now() - lastSeen > ABANDON_MS) {
      call.status = 'ended';
      call.ended_at = lastSeen;
      changed(call, 'ended', null);
    }
    return call;
  };
  const live = (userId) => [...world.calls.values()].map(expire)
    .find((c) => ['ringing', 'active'].includes(c.status) && (c.caller_id === userId || c.callee_id === userId));

  // The call, for one of its two parties; to anyone else it does not exist. Asking about it
  // shows the party is still there.
  const callOf = (ctx) => {
    const call = world.calls.get(ctx.params.id);
    if (!call || (call.caller_id !== ctx.user.id && call.callee_id !== ctx.user.id)) throw notFound('Call');
    expire(call);
    world.sawCallParty(call, ctx.user.id);
    return call;
  };
  const onlyCallee = (call, ctx) => {
    if (call.callee_id !== ctx.user.id) throw forbidden('Only the called person may do this');
  };

  router.add('GET', '/api/v1/calls/history', (ctx) => {
    const me = ctx.user.id;
    const past = [...world.calls.values()].map(expire)
      .filter((c) => (c.caller_id === me || c.callee_id === me) && ['ended', 'rejected'].includes(c.status))
      .sort((a, b) => b.created_at - a.created_at);
    const p = page(past, ctx.query, { limit: 30 });
    const items = p.items.map((c) => {
      const peerId = c.caller_id === me ? c.callee_id : c.caller_id;
      const peer = world.users.get(peerId);
      let direction = 'outgoing';
      if (c.callee_id === me) direction = c.answered_at ? 'incoming' : 'missed';
      return {
        id: c.id, peer_id: peerId, peer_name: peer?.display_name ?? null, peer_avatar: peer?.avatar_url ?? null,
        direction, status: c.status, is_video: c.call_type === 'video',
        answered_at: c.answered_at ? new Date(c.answered_at).toISOString() : null,
        duration: c.answered_at ? Math.round((c.ended_at - c.answered_at) / 1000) : 0,
        timestamp: new Date(c.created_at).toISOString(),
      };
    });
    return { body: { ...p, items } };
  });

  router.add('GET', '/api/v1/calls/pending', (ctx) => {
    const calls = [...world.calls.values()].map(expire)
      .filter((c) => c.callee_id === ctx.user.id && c.status === 'ringing')
      .map((c) => ({
        id: c.id, caller_id: c.caller_id, caller_name: world.users.get(c.caller_id)?.display_name ?? null,
        call_type: c.call_type, status: c.status, created_at: new Date(c.created_at).toISOString(),
      }));
    return { body: { calls } };
  });

  router.add('POST', '/api/v1/calls/initiate', (ctx) => {
    const body = ctx.json();
    // The engine names the peer's device; the web interface names the person.
    const byDevice = body.callee_id === undefined && body.peer_device_id !== undefined;
    const calleeId = byDevice ? userOfPeer(world, deviceId(body, 'peer_device_id')) : text(body, 'callee_id', { max: 100 });
    const callType = oneOf(body, 'call_type', ['audio', 'video'], { fallback: 'audio' });
    const transport = oneOf(body, 'transport', ['webrtc', 'websocket'], { fallback: 'webrtc' });
    const device = deviceId(body, 'device_id', { required: false });
    if (calleeId === ctx.user.id) throw badRequest('You cannot call yourself', { field: byDevice ? 'peer_device_id' : 'callee_id' });
    userOf(world, calleeId);
    if (live(ctx.user.id)) throw new HttpError(409, 'BUSY', 'You are already in a call');
    if (live(calleeId)) throw new HttpError(409, 'BUSY', 'The person is in another call');
    const call = {
      id: world.newId('call'), caller_id: ctx.user.id, callee_id: calleeId, call_type: callType,
      status: 'ringing', created_at: world.now(), answered_at: null, ended_at: null,
      sdp_offer: null, sdp_answer: null, ice: [],
      transport, session_key: transport === 'websocket' ? newSessionKey() : null,
      caller_device: device ?? null, callee_device: null,
      seen: { caller: world.now(), callee: null },
    };
    if (device) bindDevice(world, device, ctx.user.id);
    world.calls.set(call.id, call);
    changed(call, 'incoming', ctx.user.id);
    const view = world.callView(call, ctx.user.id);
    return { status: 201, body: call.session_key ? { ...view, session_key: call.session_key } : view };
  });

  router.add('GET', '/api/v1/calls/:id', (ctx) => ({ body: world.callView(callOf(ctx), ctx.user.id) }));

  router.add('POST', '/api/v1/calls/:id/answer', (ctx) => {
    const call = callOf(ctx);
    onlyCallee(call, ctx);
    if (call.status !== 'ringing') throw notInState(call.status);
    call.status = 'active';
    call.answered_at = world.now();
    changed(call, 'answered', ctx.user.id);
    return { body: world.callView(call, ctx.user.id) };
  });

  // The engine's answer to a relay call: like answer, and it hands out the session key and the
  // caller's device.
  router.add('POST', '/api/v1/calls/:id/accept', (ctx) => {
    const call = callOf(ctx);
    onlyCallee(call, ctx);
    const body = ctx.raw.length > 0 ? ctx.json() : {};
    const device = deviceId(body, 'device_id', { required: false });
    if (call.status !== 'ringing') throw notInState(call.status);
    if (device) bindDevice(world, device, ctx.user.id);
    call.status = 'active';
    call.answered_at = world.now();
    call.transport = 'websocket';
    call.session_key ??= newSessionKey();
    call.callee_device = device ?? null;
    changed(call, 'answered', ctx.user.id);
    return {
      body: { ...world.callView(call, ctx.user.id), session_key: call.session_key, peer_device_id: call.caller_device ?? null },
    };
  });

  router.add('POST', '/api/v1/calls/:id/reject', (ctx) => {
    const call = callOf(ctx);
    onlyCallee(call, ctx);
    if (call.status !== 'ringing') throw notInState(call.status);
    call.status = 'rejected';
    call.ended_at = world.now();
    changed(call, 'rejected', ctx.user.id);
    return { body: world.callView(call, ctx.user.id) };
  });

  // Ending is idempotent: both sides may end the same call, in any order.
  const end = (call, ctx) => {
    if (['ringing', 'active'].includes(call.status)) {
      call.status = 'ended';
      call.ended_at = world.now();
      changed(call, 'ended', ctx.user.id);
    }
  };
  router.add('POST', '/api/v1/calls/:id/end', (ctx) => {
    const call = callOf(ctx);
    end(call, ctx);
    return { body: world.callView(call, ctx.user.id) };
  });

  // Call signalling sent over REST when the client has no main socket: "call.end" only.
  router.add('POST', '/api/v1/calls/signal', (ctx) => {
    const body = ctx.json();
    oneOf(body, 'type', ['call.end']);
    const call = callOf({ ...ctx, params: { id: text(body, 'call_id', { max: 200 }) } });
    end(call, ctx);
    return { status: 204 };
  });

  const signalling = (field, side) => (ctx) => {
    const call = callOf(ctx);
    if (side === 'caller' && call.caller_id !== ctx.user.id) throw forbidden('Only the caller sends the offer');
    if (side === 'callee') onlyCallee(call, ctx);
    if (!['ringing', 'active'].includes(call.status)) throw notInState(call.status);
    call[field] = text(ctx.json(), 'sdp', { max: SDP_MAX, min: 0, trim: false });
    return { body: world.callView(call, ctx.user.id) };
  };
  router.add('POST', '/api/v1/calls/:id/offer', signalling('sdp_offer', 'caller'));
  router.add('POST', '/api/v1/calls/:id/answer-sdp', signalling('sdp_answer', 'callee'));

  router.add('POST', '/api/v1/calls/:id/ice-candidate', (ctx) => {
    const call = callOf(ctx);
    if (!['ringing', 'active'].includes(call.status)) throw notInState(call.status);
    const body = ctx.json();
    const candidate = text(body, 'candidate', { max: 4096, min: 0, trim: false });
    const mid = body.sdp_mid ?? null;
    const index = body.sdp_m_line_index ?? null;
    if (mid !== null && typeof mid !== 'string') throw badRequest('sdp_mid must be a string', { field: 'sdp_mid' });
    if (index !== null && !(Number.isInteger(index) && index >= 0)) {
      throw badRequest('sdp_m_line_index must be a whole number', { field: 'sdp_m_line_index' });
    }
    if (call.ice.length >= 200) throw new HttpError(429, 'TOO_MANY_CANDIDATES', 'Too many ICE candidates');
    call.ice.push({ from: ctx.user.id, candidate, sdp_mid: mid, sdp_m_line_index: index });
    return { status: 201, body: { call_id: call.id, count: call.ice.filter((c) => c.from === ctx.user.id).length } };
  });
}
