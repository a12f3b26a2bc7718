// The signed-in user's own profile.
import { badRequest } from '../http.mjs';
import { text } from '../validate.mjs';

const AVATAR_MAX = 8 * 1024 * 1024;

function avatarUrl(body) {
  const value = text(body, 'avatar_url', { required: false, min: 0, max: AVATAR_MAX });
  if (value === undefined || value === '') return value === '' ? null : undefined;
  if (!/^https?:\/\/\S+$/i.test(value) && !/^data:image\/(png|jpeg|webp|gif);base64,[A-Za-z0-9+/]+={0,2}$/.test(value)) {
    throw badRequest('avatar_url must be an http(s) URL or a Base64 image data URL', { field: 'avatar_url' });
  }
  return value;
}

export function register(router, app) {
  const { world } = app;

  router.add('GET', '/api/v1/profile', (ctx) => ({
    body: { ...world.userView(ctx.user), settings: world.settingsOf(ctx.user.id) },
  }));

  router.add('PUT', '/api/v1/profile', (ctx) => {
    const body = ctx.json();
    const changes = {
      display_name: text(body, 'display_name', { required: false, max: 64 }),
      work_name: text(body, 'work_name', { required: false, min: 0, max: 64 }),
      personal_name: text(body, 'personal_name', { required: false, min: 0, max: 64 }),
      avatar_url: avatarUrl(body),
    };
    const username = text(body, 'username', { required: false, min: 3, max: 32 });
    if (username !== undefined) {
      if (!/^[a-z0-9_]+$/.test(username)) {
        throw badRequest('username may hold only a-z, 0-9 and _', { field: 'username' });
      }
      const taken = [...world.users.values()].some((u) => u.username === username && u.id !== ctx.user.id);
      if (taken) throw badRequest('username is taken', { field: 'username' });
      changes.username = username;
    }
    for (const [key, value] of Object.entries(changes)) {
      if (value !== undefined) ctx.user[key] = value === '' ? null : value;
    }
    return { body: world.userView(ctx.user) };
  });

  router.add('DELETE', '/api/v1/profile', (ctx) => {
    world.deleteUser(ctx.user.id);
    app.events.emit('user-deleted', ctx.user.id);
    return { status: 204 };
  });
}
