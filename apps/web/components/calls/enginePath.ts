// Calls carried by the engine script's voice call: the engine runs the call, and its events
// move the store's call through its transitions.

import { CallError, refusalNotice } from './callTexts';
import { callStore, notifyCall, type CallApi, type CallPath } from './callPath';

type Handler = (event: Record<string, unknown>) => void;

/** The engine script's voice call, as far as the calls use it. */
export interface VoiceEngine {
  on(event: string, handler: Handler): void;
  off(event: string, handler: Handler): void;
  startCall(peerId: string): Promise<unknown>;
  acceptCall(callId: string): Promise<unknown>;
  endCall(): void;
  toggleMute(): boolean;
  toggleSpeaker(): boolean;
  getStats(): unknown;
  getState?(): string;
}

const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

export class EnginePath implements CallPath {
  readonly canCall = true;
  private readonly handlers: Array<[string, Handler]> = [];

  constructor(
    private readonly engine: VoiceEngine,
    private readonly api: CallApi,
  ) {}

  start(): void {
    const events: Record<string, Handler> = {
      stateChange: (e) => {
        const store = callStore();
        switch (e.to) {
          case 'connecting':
            store.connectCall(null, null);
            break;
          case 'active':
            store.activateCall();
            store.startCallClock(Date.now());
            break;
          case 'idle':
          case 'ended':
            store.endCall();
            break;
          default:
            break;
        }
      },
      ringing: (e) => callStore().nameCall({ callId: text(e.callId), peerId: text(e.peerId) }),
      connected: () => callStore().startCallClock(Date.now()),
      muteChange: (e) => callStore().setCallMuted(e.muted === true),
      speakerChange: (e) => callStore().setCallSpeaker(e.speaker === true),
      profileChange: (e) => {
        const name = e.name;
        callStore().rateCall(name === 'high' ? 'full' : name === 'low' || name === 'ultralow' ? 'low' : 'standard');
      },
      incoming: (e) => {
        const callId = text(e.callId);
        if (callId) callStore().ringCall({ callId, callerId: text(e.peerId) ?? '', callerName: text(e.callerName) ?? '' });
      },
      callEnded: () => callStore().endCall(),
      error: (e) => console.error('[useVoiceCall] Engine error:', e),
    };
    for (const [event, handler] of Object.entries(events)) {
      this.engine.on(event, handler);
      this.handlers.push([event, handler]);
    }
  }

  stop(): void {
    for (const [event, handler] of this.handlers.splice(0)) this.engine.off(event, handler);
  }

  async place(peerId: string, peerName: string | null): Promise<void> {
    if (!callStore().dialCall(peerId, peerName, null)) throw new Error('A call is already in progress');
    try {
      await this.engine.startCall(peerId);
    } catch (err) {
      // A refusal before the engine moved leaves nothing to report a state change.
      if ((this.engine.getState?.() ?? 'idle') === 'idle' && callStore().call.callState === 'ringing') callStore().endCall();
      const refused = CallError.refused(err);
      console.error('[useVoiceCall] The engine refused the call:', err);
      notifyCall(refusalNotice(refused));
      throw refused;
    }
  }

  async accept(callId: string): Promise<void> {
    await this.engine.acceptCall(callId);
  }

  hangUp(): void {
    this.engine.endCall();
    const callId = callStore().call.callId;
    if (callId) this.api.end(callId).catch(() => {});
    callStore().endCall();
  }

  toggleMute(): void {
    callStore().setCallMuted(this.engine.toggleMute());
  }

  toggleSpeaker(): void {
    callStore().setCallSpeaker(this.engine.toggleSpeaker());
  }

  async getStats(): Promise<unknown> {
    return this.engine.getStats();
  }
}
