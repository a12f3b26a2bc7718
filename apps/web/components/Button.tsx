'use client';

import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from 'react';
import { cn } from '@/lib/classNames';
import { Spinner } from './Spinner';

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'destructive';
export type ButtonSize = 'sm' | 'md' | 'lg';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  icon?: ReactNode;
  loading?: boolean;
}

const VARIANTS: Record<ButtonVariant, string> = {
  primary:
    'bg-copper text-midnight hover:bg-copper-light active:bg-copper-dark disabled:bg-copper-dark/50 disabled:text-midnight/60',
  secondary:
    'border border-surface-2 bg-surface-1 text-text-primary hover:bg-surface-2 active:bg-surface-3 disabled:bg-surface-1/50 disabled:text-text-disabled',
  ghost: 'bg-transparent text-text-primary hover:bg-surface-1 active:bg-surface-2 disabled:text-text-disabled',
  destructive:
    'bg-destructive text-white hover:bg-destructive/80 active:bg-destructive/60 disabled:bg-destructive/30 disabled:text-white/50',
};

const SIZES: Record<ButtonSize, string> = {
  sm: 'h-8 px-3 text-[13px] gap-1.5 rounded-[var(--radius-md)]',
  md: 'h-10 px-4 text-[14px] gap-2 rounded-[var(--radius-md)]',
  lg: 'h-12 px-6 text-[16px] gap-2.5 rounded-[var(--radius-lg)]',
};

const SPINNER_SIZE: Record<ButtonSize, number> = { sm: 14, md: 16, lg: 20 };

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = 'primary', size = 'md', icon, loading = false, disabled, className, children, type = 'button', ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
      className={cn(
        'inline-flex select-none items-center justify-center font-medium whitespace-nowrap',
        'transition-colors duration-[var(--duration-fast)] disabled:cursor-not-allowed',
        'focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-copper',
        VARIANTS[variant],
        SIZES[size],
        className,
      )}
      {...rest}
    >
      {loading ? <Spinner size={SPINNER_SIZE[size]} /> : icon}
      {children !== undefined && children !== null && (
        <span className={cn(loading && 'opacity-70')}>{children}</span>
      )}
    </button>
  );
});
