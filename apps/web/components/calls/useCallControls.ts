// What the calls page needs of the voice-call hook. The hook itself is not part of the web
// interface yet: until it is, no engine is ever reported ready, so no call can start and
// every call control stays disabled.

export interface CallControls {
  engineReady: boolean;
  callState: string;
  startCall: (peerId: string, peerName?: string | null) => Promise<void>;
}

const NOT_YET: CallControls = {
  engineReady: false,
  callState: 'idle',
  startCall: () => Promise.reject(new Error('Voice calls are not available in this build')),
};

export function useCallControls(): CallControls {
  return NOT_YET;
}
