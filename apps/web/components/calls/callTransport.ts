// What the direct call path needs of the platform: the microphone and one peer connection per
// call. The call hook speaks only these interfaces, so another carrier (a native one of the
// desktop shell) can take the browser's place behind them.

import { iceConfiguration, type IceConfiguration } from '@/lib/config';
import { CallError } from './callTexts';

export interface IceCandidateRecord {
  candidate: string;
  sdpMid: string | null;
  sdpMLineIndex: number | null;
}

export interface CallPeerEvents {
  /** A local candidate to hand to the other side. */
  onLocalCandidate(candidate: IceCandidateRecord): void;
  /** The ICE connection state: "new", "checking", "connected", "completed", "disconnected", "failed" or "closed". */
  onIceState(state: string): void;
}

/** The local microphone of one call. */
export interface CallMicrophone {
  setMuted(muted: boolean): void;
  /** Stops capturing; the device is free again. */
  release(): void;
}

/** Byte and packet counts of the call's audio, both directions. */
export interface CallPeerStats {
  bytesSent: number;
  bytesReceived: number;
  packetsSent: number;
  packetsReceived: number;
}

export interface CallPeer {
  addMicrophone(microphone: CallMicrophone): void;
  /** Makes an offer that asks to receive audio, sets it as the local description, answers its SDP ("" when none). */
  createOffer(): Promise<string>;
  /** Sets the remote offer, makes the answer, sets it as the local description, answers its SDP. */
  acceptOffer(sdp: string): Promise<string>;
  /** Sets the remote answer. */
  acceptAnswer(sdp: string): Promise<void>;
  readonly hasRemoteDescription: boolean;
  addRemoteCandidate(candidate: IceCandidateRecord): Promise<void>;
  getStats(): Promise<CallPeerStats>;
  /** Ends the connection and the remote audio; safe to call more than once. */
  close(): void;
}

export interface CallTransport {
  /** False where no peer connection can be made (the desktop shell's web view). */
  readonly available: boolean;
  /** Rejects when the microphone is refused or missing. */
  openMicrophone(): Promise<CallMicrophone>;
  /** Throws a `CallError` of kind "unavailable" where peer connections do not exist. */
  createPeer(events: CallPeerEvents): CallPeer;
}

// ---------------------------------------------------------------------------------------
// The browser's WebRTC

class BrowserMicrophone implements CallMicrophone {
  constructor(readonly stream: MediaStream) {}

  setMuted(muted: boolean): void {
    for (const track of this.stream.getAudioTracks()) track.enabled = !muted;
  }

  release(): void {
    for (const track of this.stream.getTracks()) track.stop();
  }
}

class BrowserPeer implements CallPeer {
  private audio: HTMLAudioElement | null = null;
  private closed = false;

  constructor(
    private readonly pc: RTCPeerConnection,
    events: CallPeerEvents,
  ) {
    pc.onicecandidate = (event) => {
      const c = event.candidate;
      if (!c) return; // gathering finished
      events.onLocalCandidate({ candidate: c.candidate, sdpMid: c.sdpMid ?? null, sdpMLineIndex: c.sdpMLineIndex ?? null });
    };
    pc.oniceconnectionstatechange = () => events.onIceState(pc.iceConnectionState);
    pc.ontrack = (event) => this.play(event.streams[0]);
  }

  get hasRemoteDescription(): boolean {
    return this.pc.remoteDescription !== null;
  }

  addMicrophone(microphone: CallMicrophone): void {
    const stream = (microphone as BrowserMicrophone).stream;
    for (const track of stream.getTracks()) this.pc.addTrack(track, stream);
  }

  async createOffer(): Promise<string> {
    const offer = await this.pc.createOffer({ offerToReceiveAudio: true });
    await this.pc.setLocalDescription(offer);
    return this.pc.localDescription?.sdp ?? '';
  }

  async acceptOffer(sdp: string): Promise<string> {
    await this.pc.setRemoteDescription({ type: 'offer', sdp });
    const answer = await this.pc.createAnswer();
    await this.pc.setLocalDescription(answer);
    return this.pc.localDescription?.sdp ?? '';
  }

  async acceptAnswer(sdp: string): Promise<void> {
    await this.pc.setRemoteDescription({ type: 'answer', sdp });
  }

  addRemoteCandidate(candidate: IceCandidateRecord): Promise<void> {
    return this.pc.addIceCandidate(candidate);
  }

  async getStats(): Promise<CallPeerStats> {
    const totals: CallPeerStats = { bytesSent: 0, bytesReceived: 0, packetsSent: 0, packetsReceived: 0 };
    const report = await this.pc.getStats();
    report.forEach((entry: { type?: string; kind?: string; [k: string]: unknown }) => {
      if (entry.kind !== 'audio') return;
      if (entry.type === 'outbound-rtp') {
        totals.bytesSent += Number(entry.bytesSent ?? 0);
        totals.packetsSent += Number(entry.packetsSent ?? 0);
      } else if (entry.type === 'inbound-rtp') {
        totals.bytesReceived += Number(entry.bytesReceived ?? 0);
        totals.packetsReceived += Number(entry.packetsReceived ?? 0);
      }
    });
    return totals;
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.pc.onicecandidate = null;
    this.pc.oniceconnectionstatechange = null;
    this.pc.ontrack = null;
    this.pc.close();
    const audio = this.audio;
    this.audio = null;
    if (audio) {
      audio.pause();
      audio.srcObject = null;
      audio.remove();
    }
  }

  // The remote voice plays through a hidden element far outside the visible area.
  private play(stream: MediaStream | undefined): void {
    if (this.closed || !stream) return;
    if (!this.audio) {
      const audio = document.createElement('audio');
      audio.autoplay = true;
      audio.style.position = 'fixed';
      audio.style.left = '-10000px';
      audio.style.top = '-10000px';
      document.body.appendChild(audio);
      this.audio = audio;
    }
    this.audio.srcObject = stream;
    this.audio.play().catch((err: unknown) => console.warn('[useVoiceCall] Remote audio play() blocked:', err));
  }
}

function peerConnectionClass(): typeof RTCPeerConnection | undefined {
  return typeof RTCPeerConnection === 'function' ? RTCPeerConnection : undefined;
}

/** The browser's peer connections and microphone, with the build's ICE servers. */
export function browserTransport(config: IceConfiguration = iceConfiguration()): CallTransport {
  return {
    get available() {
      return peerConnectionClass() !== undefined;
    },
    async openMicrophone() {
      const devices = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
      if (!devices || typeof devices.getUserMedia !== 'function') throw new Error('No microphone access in this window');
      return new BrowserMicrophone(await devices.getUserMedia({ audio: true, video: false }));
    },
    createPeer(events) {
      const Peer = peerConnectionClass();
      if (!Peer) throw CallError.unavailable();
      return new BrowserPeer(new Peer(config as RTCConfiguration), events);
    },
  };
}
