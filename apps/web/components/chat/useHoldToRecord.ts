'use client';

import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { pick, type Locale } from '@/lib/i18n';
import { useAppStore, type ChatMessage } from '@/store/appStore';
import { cancelArmed, fillerWaveform, slideDistance } from './composer';
import { outbox, sendContext } from './sending';
import type { VoiceRecorderHook } from './useVoiceRecorder';
import { MICROPHONE_TEXTS, microphoneProblem } from './voiceRecorder';
import { keepOwnRecording } from '@/components/conversation/voicePlayback';

export interface HoldToRecord {
  /** How far the held pointer has slid toward the inline start, in pixels. */
  slide: number;
  /** Starts the gesture on the record button. */
  onRecordPress: (event: ReactPointerEvent<HTMLButtonElement>) => void;
  /** The pointer or the focus came to the record button, or left it. */
  onRecordNear: () => void;
  onRecordAway: () => void;
  /** Whether the microphone is open ahead of a press. */
  microphoneReady: boolean;
  cancelVoice: () => void;
  stopAndSendVoice: () => Promise<void>;
}

/**
 * The hold-to-record gesture: pressing the button records, letting go sends, sliding toward
 * the inline start far enough cancels. A release before the microphone opened records nothing.
 */
export function useHoldToRecord({
  voice,
  locale,
  replyTo,
  onCancelReply,
}: {
  voice: VoiceRecorderHook;
  locale: Locale;
  replyTo: ChatMessage | null;
  onCancelReply: () => void;
}): HoldToRecord {
  const { recorder } = voice;
  const addToast = useAppStore((s) => s.addToast);
  const [slide, setSlide] = useState(0);
  const [microphoneReady, setMicrophoneReady] = useState(false);

  // Where the press began, whether cancel is armed, whether the pointer is still down, and
  // the listeners that follow it outside the button.
  const startX = useRef(0);
  const armed = useRef(false);
  const holding = useRef(false);
  const releasedEarly = useRef(false);
  const gestureCleanup = useRef<(() => void) | null>(null);

  // Gesture listeners do not outlive the composer.
  useEffect(
    () => () => {
      gestureCleanup.current?.();
    },
    [],
  );

  function endGesture() {
    holding.current = false;
    gestureCleanup.current?.();
    gestureCleanup.current = null;
  }

  function resetSlide() {
    setSlide(0);
    armed.current = false;
  }

  function cancelVoice() {
    endGesture();
    recorder.cancelRecording();
    resetSlide();
  }

  async function stopAndSendVoice() {
    endGesture();
    const open = useAppStore.getState().activeChatId;
    if (!open || armed.current) {
      cancelVoice();
      return;
    }
    const state = recorder.getState();
    // Nothing was recorded yet (the microphone is still opening, or the limit ended it).
    if (!state.isRecording) return;
    const levels = state.waveform.length > 0 ? [...state.waveform] : fillerWaveform();
    const ctx = sendContext(open, replyTo);
    const stopping = recorder.stopRecording();
    // Read once stopped: the stop counts the seconds up to now, also those no tick told yet.
    const duration = recorder.getState().duration;
    const recording = await stopping;
    resetSlide();
    if (replyTo) onCancelReply();
    // The own copy carries no address: its bubble plays the recording from memory.
    if (recording) keepOwnRecording(ctx.localId, recording);
    void outbox.sendVoice(recording, duration, levels, ctx);
  }

  function onRecordPress(event: ReactPointerEvent<HTMLButtonElement>) {
    event.preventDefault();
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // Capture is a nicety; the document listeners below follow the pointer anyway.
    }
    resetSlide();
    // The microphone opened ahead of the press is the recording's from here on.
    setMicrophoneReady(false);
    startX.current = event.clientX;
    holding.current = true;
    releasedEarly.current = false;

    const onMove = (move: PointerEvent) => {
      if (!recorder.getState().isRecording) return;
      const distance = slideDistance(startX.current, move.clientX);
      armed.current = cancelArmed(distance);
      setSlide(distance);
    };
    const onUp = () => {
      if (!holding.current) return;
      if (!recorder.getState().isRecording) {
        // Let go before the microphone opened: nothing is recorded or sent.
        releasedEarly.current = true;
        endGesture();
        return;
      }
      if (armed.current) cancelVoice();
      else void stopAndSendVoice();
    };
    document.addEventListener('pointermove', onMove);
    document.addEventListener('pointerup', onUp);
    document.addEventListener('pointercancel', onUp);
    gestureCleanup.current = () => {
      document.removeEventListener('pointermove', onMove);
      document.removeEventListener('pointerup', onUp);
      document.removeEventListener('pointercancel', onUp);
    };

    recorder.startRecording().then(
      () => {
        if (releasedEarly.current) {
          releasedEarly.current = false;
          recorder.cancelRecording();
        }
      },
      (err: unknown) => {
        endGesture();
        addToast(pick(MICROPHONE_TEXTS[microphoneProblem(err)], locale), 'error');
      },
    );
  }

  function onRecordNear() {
    void recorder.warmUp().then(setMicrophoneReady);
  }

  function onRecordAway() {
    if (holding.current) return;
    recorder.coolDown();
    setMicrophoneReady(false);
  }

  return { slide, onRecordPress, onRecordNear, onRecordAway, microphoneReady, cancelVoice, stopAndSendVoice };
}
