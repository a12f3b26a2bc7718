'use client';

import { useRef, useState } from 'react';
import { Button } from '@/components/Button';
import { ConfirmDialog } from '@/components/ConfirmDialog';
import { forgetDrafts } from '@/components/chat/draft';
import { api } from '@/lib/api';
import { pick, t, type Locale } from '@/lib/i18n';
import { useAppStore } from '@/store/appStore';
import { deleteAccountAndLogOut, logOut, type SessionEndDeps } from './settingsModel';
import { SETTINGS_TEXTS as TX } from './texts';

function loadPage(href: string) {
  window.location.href = href;
}

/** Log out and account deletion as they act on the tokens, the store and the page. */
export function sessionEnd(load: (href: string) => void = loadPage): SessionEndDeps {
  return {
    logout: () => api.auth.logout(),
    setOnboarded: (flag) => useAppStore.getState().setOnboarded(flag),
    setCurrentUser: (user) => useAppStore.getState().setCurrentUser(user),
    load,
    deleteAccount: async () => {
      const userId = useAppStore.getState().currentUser?.id;
      await api.account.delete();
      // Nothing typed for a deleted account stays on this device.
      if (userId) await forgetDrafts(userId);
    },
  };
}

/** Log out and account deletion, each behind its confirmation. */
export function AccountSection({ locale }: { locale: Locale }) {
  const [dialog, setDialog] = useState<'logout' | 'delete' | null>(null);
  // One log-out or deletion at a time: a second confirm while one runs does nothing.
  const ending = useRef(false);

  async function confirmDelete() {
    if (ending.current) return;
    ending.current = true;
    setDialog(null);
    const deleted = await deleteAccountAndLogOut(sessionEnd());
    if (!deleted) {
      ending.current = false;
      useAppStore.getState().addToast(pick(TX.deleteFailed, useAppStore.getState().locale), 'error');
    }
  }

  function confirmLogOut() {
    if (ending.current) return;
    ending.current = true;
    void logOut(sessionEnd());
  }

  return (
    <>
      <div className="mt-4 flex flex-col gap-2">
        <Button variant="secondary" onClick={() => setDialog('logout')}>
          {pick(TX.logOut, locale)}
        </Button>
        <Button variant="destructive" onClick={() => setDialog('delete')}>
          {t('settings.deleteAccount', locale)}
        </Button>
      </div>

      <ConfirmDialog
        open={dialog === 'logout'}
        title={t('confirm.logOut', locale)}
        description={t('confirm.logOutDesc', locale)}
        confirmLabel={t('confirm.logOutButton', locale)}
        cancelLabel={t('confirm.cancel', locale)}
        destructive
        onConfirm={confirmLogOut}
        onCancel={() => setDialog(null)}
      />
      <ConfirmDialog
        open={dialog === 'delete'}
        title={t('settings.deleteAccount', locale)}
        description={t('settings.deleteAccountDesc', locale)}
        confirmLabel={t('settings.deleteAccountConfirm', locale)}
        cancelLabel={t('confirm.cancel', locale)}
        destructive
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDialog(null)}
      />
    </>
  );
}
