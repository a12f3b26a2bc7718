'use client';

import { useEffect, useState, type ReactNode } from 'react';
import { listen } from '@/lib/bridge';
import { pick } from '@/lib/i18n';
import { useAppStore, type ToastType } from '@/store/appStore';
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

// The notice of a link the desktop could not open (no program for the address).
export const OPEN_FAILED_TEXT = {
  en: 'This link could not be opened: no program on this computer opens it.',
  ar: 'تعذّر فتح هذا الرابط: لا يوجد برنامج على هذا الحاسوب يفتحه.',
};

// An event of the desktop shell shown as a toast; outside the shell the bridge's listen does
// nothing.
function useShellNotice(event: string, notice: (payload: unknown) => string, type: ToastType) {
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    listen<unknown>(event, (e) => {
      useAppStore.getState().addToast(notice(e.payload), type);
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
  }, [event, notice, type]);
}

const updateNotice = (version: unknown) => updateToastText(version);
const openFailedNotice = () => pick(OPEN_FAILED_TEXT, useAppStore.getState().locale);

export function AppLayout({ children }: { children: ReactNode }) {
  const wide = useMediaQuery(WIDE_QUERY);
  useShortcuts();
  // The update check announces a new version; a link the desktop cannot open says so.
  useShellNotice('update-available', updateNotice, 'info');
  useShellNotice('shell://open-failed', openFailedNotice, 'warning');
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
