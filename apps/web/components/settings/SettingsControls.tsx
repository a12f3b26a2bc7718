'use client';

import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { cn } from '@/lib/classNames';
import { SettingsCheckIcon, SettingsChevron } from '@/components/icons';
import { useOutsidePress } from '@/components/useOutsidePress';
import { choiceLabel, type ChoiceOption } from './settingsModel';

/** A collapsible block: the heading is the button that opens and closes it. */
export function SettingsSection({
  id,
  title,
  icon,
  defaultOpen = false,
  children,
}: {
  id: string;
  title: string;
  icon: ReactNode;
  defaultOpen?: boolean;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(defaultOpen);
  const bodyId = `settings-${id}`;
  return (
    <section className="overflow-hidden rounded-[var(--radius-lg)] border border-surface-2 bg-surface-1" data-section={id}>
      <h2>
        <button
          type="button"
          aria-expanded={open}
          aria-controls={bodyId}
          onClick={() => setOpen((o) => !o)}
          className="flex w-full items-center gap-3 px-4 py-3.5 text-start text-[15px] font-semibold text-text-primary hover:bg-surface-2/50"
        >
          <span className="text-copper" aria-hidden="true">
            {icon}
          </span>
          <span className="flex-1">{title}</span>
          <span className="text-text-tertiary">
            <SettingsChevron open={open} />
          </span>
        </button>
      </h2>
      {open && (
        <div id={bodyId} className="flex flex-col gap-1 border-t border-surface-2 px-4 py-3">
          {children}
        </div>
      )}
    </section>
  );
}

function RowText({ label, description, labelId }: { label: string; description?: string; labelId: string }) {
  return (
    <div className="flex min-w-0 flex-1 flex-col">
      <span id={labelId} className="text-[14px] text-text-primary">
        {label}
      </span>
      {description && <span className="text-[12px] text-text-tertiary">{description}</span>}
    </div>
  );
}

/** A label, an optional description and a switch. */
export function SwitchRow({
  label,
  description,
  checked,
  onChange,
}: {
  label: string;
  description?: string;
  checked: boolean;
  onChange: (value: boolean) => void;
}) {
  const labelId = useId();
  return (
    <div className="flex items-center gap-3 py-1.5">
      <RowText label={label} description={description} labelId={labelId} />
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-labelledby={labelId}
        onClick={() => onChange(!checked)}
        className="flex min-h-11 min-w-11 shrink-0 items-center justify-center"
      >
        <span
          aria-hidden="true"
          className={cn(
            'relative h-6 w-11 rounded-[var(--radius-pill)] transition-colors duration-[var(--duration-fast)]',
            checked ? 'bg-copper' : 'bg-surface-3',
          )}
        >
          <span
            className={cn(
              'absolute top-0.5 h-5 w-5 rounded-full bg-white shadow transition-[inset-inline-start] duration-[var(--duration-fast)]',
              checked ? 'start-[22px]' : 'start-0.5',
            )}
          />
        </span>
      </button>
    </div>
  );
}

/** A label, an optional description and a button that opens the list of options. */
export function ChoiceRow<V extends string>({
  label,
  description,
  value,
  options,
  onChange,
}: {
  label: string;
  description?: string;
  value: V;
  options: readonly ChoiceOption<V>[];
  onChange: (value: V) => void;
}) {
  const [open, setOpen] = useState(false);
  const labelId = useId();
  const listId = useId();
  const boxRef = useRef<HTMLDivElement>(null);

  // A press outside or Escape closes the list.
  useOutsidePress(boxRef, open, () => setOpen(false));
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open]);

  return (
    <div className="flex items-center gap-3 py-1.5">
      <RowText label={label} description={description} labelId={labelId} />
      <div ref={boxRef} className="relative shrink-0">
        <button
          type="button"
          aria-haspopup="listbox"
          aria-expanded={open}
          aria-controls={open ? listId : undefined}
          aria-labelledby={labelId}
          onClick={() => setOpen((o) => !o)}
          className="flex min-h-11 items-center gap-1.5 rounded-[var(--radius-md)] px-2 text-[13px] text-copper hover:bg-surface-2"
        >
          <span>{choiceLabel(options, value)}</span>
          <SettingsChevron open={open} />
        </button>
        {open && (
          <ul
            id={listId}
            role="listbox"
            aria-labelledby={labelId}
            className="absolute end-0 top-full mt-1 min-w-[160px] overflow-hidden rounded-[var(--radius-md)] border border-surface-2 bg-surface-1 py-1 shadow-[var(--elevation-md)]"
            style={{ zIndex: 'var(--z-dropdown)' }}
          >
            {options.map((option) => (
              <li
                key={option.value}
                role="option"
                aria-selected={option.value === value}
                tabIndex={0}
                onClick={() => {
                  onChange(option.value);
                  setOpen(false);
                }}
                onKeyDown={(event) => {
                  if (event.key === 'Enter' || event.key === ' ') {
                    event.preventDefault();
                    onChange(option.value);
                    setOpen(false);
                  }
                }}
                className={cn(
                  'flex cursor-pointer items-center justify-between gap-3 px-3 py-2 text-[13px] hover:bg-surface-2',
                  option.value === value ? 'text-copper' : 'text-text-primary',
                )}
              >
                {option.label}
                {option.value === value && (
                  <SettingsCheckIcon />
                )}
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}

/** A titled box inside a section. */
export function SettingsBox({ title, dot, children }: { title?: string; dot?: string; children: ReactNode }) {
  return (
    <div className="my-1.5 flex flex-col gap-2 rounded-[var(--radius-md)] border border-surface-2 bg-surface-base/40 p-3">
      {title && (
        <div className="flex items-center gap-2 text-[13px] font-semibold text-text-primary">
          {dot && <span aria-hidden="true" className={cn('h-2 w-2 rounded-full', dot)} />}
          {title}
        </div>
      )}
      {children}
    </div>
  );
}

export function Divider() {
  return <hr className="my-2 border-surface-2" />;
}
