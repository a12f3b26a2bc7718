// Registration of a device for push notifications (one per user here).
import { text } from '../validate.mjs';

export function register(router, app) {
  const { world } = app;
  const status = (userId) => {
    const r = world.push.get(userId);
    return r
      ? { registered: true, platform: r.platform, registered_at: new Date(r.registered_at).toISOString() }
      : { registered: false, platform: null, registered_at: null };
  };

  router.add('POST', '/api/v1/push/register', (ctx) => {
    const body = ctx.json();
    const platform = text(body, 'platform', { max: 32 });
    const token = text(body, 'token', { max: 4096 });
    const existed = world.push.has(ctx.user.id);
    world.push.set(ctx.user.id, { platform, token, registered_at: world.now() });
    return { status: existed ? 200 : 201, body: status(ctx.user.id) };
  });

  router.add('DELETE', '/api/v1/push/unregister', (ctx) => {
    world.push.delete(ctx.user.id);
    return { body: status(ctx.user.id) };
  });

  router.add('GET', '/api/v1/push/status', (ctx) => ({ body: status(ctx.user.id) }));
}
