'use client';

export function DocumentAttributes() {
  return null;
}
