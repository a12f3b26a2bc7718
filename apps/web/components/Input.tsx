'use client';

import { forwardRef, type InputHTMLAttributes, type ReactNode } from 'react';
import { cn } from '@/lib/classNames';

export type InputSize = 'sm' | 'md' | 'lg';

export interface InputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'size'> {
  label?: string;
  icon?: ReactNode;
  trailing?: ReactNode;
  error?: string;
  hint?: string;
  inputSize?: InputSize;
}

const SIZES: Record<InputSize, string> = {
  sm: 'h-8 text-[13px] px-3',
  md: 'h-10 text-[14px] px-3.5',
  lg: 'h-12 text-[16px] px-4',
};

/** The field's id: the one given, else the label in lower case with white space runs as "-". */
export function inputId(id: string | undefined, label: string | undefined): string | undefined {
  if (id) return id;
  return label ? label.toLowerCase().replace(/\s+/g, '-') : undefined;
}

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input(
  { label, icon, trailing, error, hint, inputSize = 'md', id, className, ...rest },
  ref,
) {
  const fieldId = inputId(id, label);
  const errorId = fieldId && error ? `${fieldId}-error` : undefined;
  const hintId = fieldId && !error && hint ? `${fieldId}-hint` : undefined;
  return (
    <div className="flex w-full flex-col gap-1.5">
      {label && (
        <label htmlFor={fieldId} className="text-[13px] font-medium text-text-secondary">
          {label}
        </label>
      )}
      <div className="relative">
        {icon && (
          <span className="pointer-events-none absolute inset-y-0 start-3 flex items-center text-text-tertiary">{icon}</span>
        )}
        <input
          ref={ref}
          id={fieldId}
          dir="auto"
          aria-invalid={error ? true : undefined}
          aria-describedby={errorId ?? hintId}
          className={cn(
            'w-full rounded-[var(--radius-md)] border bg-surface-1 text-text-primary placeholder:text-text-tertiary',
            'outline-none transition-colors duration-[var(--duration-fast)]',
            'focus:border-copper focus:ring-2 focus:ring-copper/40',
            error ? 'border-error' : 'border-surface-2 hover:border-surface-3',
            SIZES[inputSize],
            icon && 'ps-10',
            trailing && 'pe-10',
            className,
          )}
          {...rest}
        />
        {trailing && <span className="absolute inset-y-0 end-3 flex items-center text-text-tertiary">{trailing}</span>}
      </div>
      {error ? (
        <p id={errorId} role="alert" className="text-[12px] text-error">
          {error}
        </p>
      ) : (
        hint && (
          <p id={hintId} className="text-[12px] text-text-tertiary">
            {hint}
          </p>
        )
      )}
    </div>
  );
});
