'use client';

import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { pick, t, type Locale } from '@/lib/i18n';
import { useAppStore } from '@/store/appStore';
import { formatFileSize, isFileTooLarge } from './composer';
import { CloseIcon, DocumentIcon } from '@/components/icons';
import { loadDraftAttachment, saveDraftAttachment } from './draft';

export interface Attachment {
  file: File;
  name: string;
  size: number;
  type: string;
  /** Object address of an image's preview. */
  previewUrl?: string;
}

function attachmentOf(file: File): Attachment {
  const attachment: Attachment = { file, name: file.name, size: file.size, type: file.type };
  if (file.type.startsWith('image/')) attachment.previewUrl = URL.createObjectURL(file);
  return attachment;
}

function revokePreview(attachment: Attachment | null) {
  if (attachment?.previewUrl) URL.revokeObjectURL(attachment.previewUrl);
}

/**
 * The composer's pending file: the one kept for this user and conversation comes back when
 * the conversation is opened, and each pick or removal is kept as it happens.
 */
export function useComposerAttachment(userId: string, chatId: string, locale: Locale) {
  const addToast = useAppStore((s) => s.addToast);
  const [attachment, setAttachment] = useState<Attachment | null>(null);
  const attachmentRef = useRef<Attachment | null>(null);
  attachmentRef.current = attachment;
  const attachmentEdits = useRef(0);

  // Preview addresses do not outlive the composer.
  useEffect(
    () => () => {
      revokePreview(attachmentRef.current);
    },
    [],
  );

  useEffect(() => {
    let current = true;
    const edits = attachmentEdits.current;
    void loadDraftAttachment(userId, chatId).then((file) => {
      // A file picked or removed meanwhile wins over the kept one.
      if (!current || attachmentEdits.current !== edits) return;
      revokePreview(attachmentRef.current);
      setAttachment(file ? attachmentOf(file) : null);
    });
    return () => {
      current = false;
    };
  }, [userId, chatId]);

  function dropAttachment() {
    revokePreview(attachmentRef.current);
    attachmentEdits.current += 1;
    setAttachment(null);
    void saveDraftAttachment(userId, chatId, null);
  }

  function onFile(event: ChangeEvent<HTMLInputElement>) {
    const input = event.target;
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    if (isFileTooLarge(file.size)) {
      addToast(pick({ en: 'File too large (max 25 MB)', ar: 'الملف كبير جداً (الحد الأقصى 25 ميجابايت)' }, locale), 'error');
      return;
    }
    revokePreview(attachmentRef.current);
    attachmentEdits.current += 1;
    setAttachment(attachmentOf(file));
    void saveDraftAttachment(userId, chatId, file);
  }

  return { attachment, dropAttachment, onFile };
}

export function AttachmentStrip({
  locale,
  attachment,
  onRemove,
}: {
  locale: Locale;
  attachment: { name: string; size: number; previewUrl?: string };
  onRemove: () => void;
}) {
  return (
    <div
      className="mb-2 flex items-center gap-3 rounded-[var(--radius-md)] bg-surface-1 px-3 py-2"
      aria-label={t('chat.attachmentPreview', locale)}
      role="group"
    >
      {attachment.previewUrl ? (
        // eslint-disable-next-line @next/next/no-img-element
        <img src={attachment.previewUrl} alt={attachment.name} className="h-10 w-10 shrink-0 rounded-[var(--radius-sm)] object-cover" />
      ) : (
        <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-[var(--radius-sm)] bg-surface-2 text-copper">
          <DocumentIcon size={20} />
        </span>
      )}
      <div className="min-w-0 flex-1">
        <p className="truncate text-[13px] text-text-primary" dir="auto">
          {attachment.name}
        </p>
        <p className="text-[12px] text-text-tertiary">{formatFileSize(attachment.size)}</p>
      </div>
      <button
        type="button"
        aria-label={t('chat.removeAttachment', locale)}
        onClick={onRemove}
        className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full text-text-tertiary hover:bg-surface-2 hover:text-text-primary"
      >
        <CloseIcon size={16} />
      </button>
    </div>
  );
}
