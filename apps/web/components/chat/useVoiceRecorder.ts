'use client';

import { useEffect, useRef, useState } from 'react';
import { browserRecorderPlatform, VoiceRecorder, type RecorderState } from './voiceRecorder';

export interface VoiceRecorderHook extends RecorderState {
  startRecording(): Promise<void>;
  stopRecording(): Promise<Blob | null>;
  cancelRecording(): void;
  /** The recorder itself, for reading its state inside event handlers. */
  recorder: VoiceRecorder;
}

/** Records voice notes; the microphone is let go when the component goes away. */
export function useVoiceRecorder(): VoiceRecorderHook {
  const ref = useRef<VoiceRecorder | null>(null);
  if (ref.current === null) ref.current = new VoiceRecorder(browserRecorderPlatform());
  const recorder = ref.current;
  const [state, setState] = useState<RecorderState>(recorder.getState());

  useEffect(() => {
    const unsubscribe = recorder.subscribe(setState);
    return () => {
      unsubscribe();
      recorder.cancelRecording();
    };
  }, [recorder]);

  return {
    ...state,
    startRecording: () => recorder.startRecording(),
    stopRecording: () => recorder.stopRecording(),
    cancelRecording: () => recorder.cancelRecording(),
    recorder,
  };
}
