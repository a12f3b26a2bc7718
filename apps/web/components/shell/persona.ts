import type { Persona } from '@/store/appStore';

export const PERSONAS: readonly Persona[] = ['all', 'work', 'personal'];

export function nextPersona(current: Persona): Persona {
  const index = PERSONAS.indexOf(current);
  return PERSONAS[(index + 1) % PERSONAS.length];
}

export const PERSONA_FADE_MS = 200;
export const PERSONA_SET_DELAY_MS = 10;

export interface PersonaSwitchHooks {
  close: () => void;
  setFading: (fading: boolean) => void;
  setPersona: (persona: Persona) => void;
}

/**
 * Picking the active persona only closes the list; another one closes it, fades the
 * window briefly and switches just after the fade has begun, so the lists change under it.
 * Returns a function that cancels the pending steps.
 */
export function pickPersona(current: Persona, picked: Persona, hooks: PersonaSwitchHooks): () => void {
  hooks.close();
  if (picked === current) return () => {};
  hooks.setFading(true);
  const setTimer = setTimeout(() => hooks.setPersona(picked), PERSONA_SET_DELAY_MS);
  const fadeTimer = setTimeout(() => hooks.setFading(false), PERSONA_FADE_MS);
  return () => {
    clearTimeout(setTimer);
    clearTimeout(fadeTimer);
  };
}
