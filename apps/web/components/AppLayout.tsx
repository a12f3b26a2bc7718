'use client';

import { useEffect, useState, type ReactNode } from 'react';
import { listen } from '@/lib/bridge';
import { useAppStore } from '@/store/appStore';
import { BottomNav } from './BottomNav';
import { CallOverlay } from './calls/CallOverlay';
import { useVoiceCall } from './calls/useVoiceCall';
import { CommandPalette } from './CommandPalette';
import { Sidebar } from './Sidebar';
import { ToastStack } from './ToastStack';
import { TopBar } from './TopBar';
import { useRealtimeSetup } from './shell/realtimeSetup';
import { shortcutFor } from './shell/shortcuts';
import { useMediaQuery, WIDE_QUERY } from './useShellEnvironment';

export function updateToastText(version: unknown): string {
  return `Update v${String(version)} is downloading and will install automatically.`;
}

function useShortcuts() {
  useEffect(() => {
    function onKeyDown(event: KeyboardEvent) {
      const action = shortcutFor(event);
      if (!action) return;
      event.preventDefault();
      if (action.kind === 'load') window.location.href = action.href;
      else useAppStore.getState().toggleCommandPalette();
    }
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}

// Inside the desktop shell the update check announces a new version; outside it the
// bridge's listen does nothing.
function useUpdateNotice() {
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    listen<unknown>('update-available', (event) => {
      useAppStore.getState().addToast(updateToastText(event.payload), 'info');
    })
      .then((stop) => {
        if (gone) stop();
        else unlisten = stop;
      })
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);
}

export function AppLayout({ children }: { children: ReactNode }) {
  const wide = useMediaQuery(WIDE_QUERY);
  useShortcuts();
  useUpdateNotice();
  useRealtimeSetup();
  // The call lives as long as the shell, across its layout switches and page changes.
  useVoiceCall();
  // Set after the listeners above are in place (effects run in order): end-to-end tests
  // wait for it before pressing keys.
  const [ready, setReady] = useState(false);
  useEffect(() => setReady(true), []);

  const overlays = (
    <>
      <CommandPalette />
      <ToastStack />
      <CallOverlay />
    </>
  );

  if (wide) {
    return (
      <div className="flex h-screen overflow-hidden" data-layout="wide" data-shell-ready={ready}>
        <Sidebar />
        <div className="flex min-w-0 flex-1 flex-col">
          <TopBar />
          <div className="min-h-0 flex-1 overflow-y-auto">{children}</div>
        </div>
        {overlays}
      </div>
    );
  }
  return (
    <div className="flex h-screen flex-col overflow-hidden" data-layout="narrow" data-shell-ready={ready}>
      <TopBar />
      <div className="min-h-0 flex-1 overflow-y-auto">{children}</div>
      <BottomNav />
      {overlays}
    </div>
  );
}
