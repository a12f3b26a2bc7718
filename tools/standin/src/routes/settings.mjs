// The user's preferences, as the Settings page keeps them.
import { badRequest } from '../http.mjs';
import { DEFAULT_SETTINGS } from '../world.mjs';

const CHOICES = {
  lastSeen: ['everyone', 'contacts', 'nobody'],
  offHours: ['silent', 'muted', 'batched'],
};

function check(key, value) {
  if (!(key in DEFAULT_SETTINGS)) return 'is not a setting';
  if (CHOICES[key]) return CHOICES[key].includes(value) ? null : `must be one of ${CHOICES[key].join(', ')}`;
  const kind = typeof DEFAULT_SETTINGS[key];
  if (typeof value !== kind) return `must be a ${kind}`;
  if (kind === 'string' && value.length > 100) return 'must be at most 100 characters';
  return null;
}

export function register(router, app) {
  const { world } = app;

  router.add('GET', '/api/v1/settings', (ctx) => ({ body: world.settingsOf(ctx.user.id) }));

  router.add('PATCH', '/api/v1/settings', (ctx) => {
    const changes = ctx.json();
    const problems = Object.entries(changes)
      .map(([key, value]) => [key, check(key, value)]).filter(([, p]) => p)
      .map(([field, problem]) => ({ field, problem }));
    if (problems.length) {
      throw badRequest(`${problems[0].field} ${problems[0].problem}`, { fields: problems });
    }
    // All or nothing: nothing is stored when any field is wrong.
    Object.assign(world.settingsOf(ctx.user.id), changes);
    return { body: world.settingsOf(ctx.user.id) };
  });
}
