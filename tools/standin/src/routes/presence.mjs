// Presence: the user's own status, that of their contacts, and ghost mode (hidden presence).
import { bool } from '../validate.mjs';

export function register(router, app) {
  const { world } = app;
  const iso = (ms) => new Date(ms).toISOString();

  router.add('GET', '/api/v1/presence/status', (ctx) => {
    const me = ctx.user;
    const contacts = [...world.contactsOf(me.id).keys()]
      .map((id) => world.users.get(id)).filter(Boolean)
      .map((u) => ({
        user_id: u.id, is_online: world.isOnline(u),
        // Ghosts show no last-seen time either.
        last_seen_at: u.ghost_mode ? null : iso(u.last_seen_at),
      }));
    return {
      body: {
        user_id: me.id, status: me.ghost_mode ? 'invisible' : 'online', ghost_mode: me.ghost_mode,
        last_seen_at: iso(me.last_seen_at), contacts,
      },
    };
  });

  router.add('POST', '/api/v1/presence/ghost', (ctx) => {
    const enabled = bool(ctx.json(), 'enabled');
    const changed = enabled !== ctx.user.ghost_mode;
    ctx.user.ghost_mode = enabled;
    if (changed) app.events.emit('ghost', ctx.user);
    return { body: { ghost_mode: ctx.user.ghost_mode } };
  });
}
