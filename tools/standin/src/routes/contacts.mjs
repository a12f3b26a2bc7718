// Contacts of the signed-in user, the user search, and discovery of channels and people.
import { badRequest, notFound } from '../http.mjs';
import { userOf } from '../access.mjs';
import { intQuery, oneOf, text } from '../validate.mjs';

const PERSONAS = ['work', 'personal', 'both'];

// Names match in part; an e-mail address only in full, so a search cannot list addresses.
function matches(user, q) {
  const needle = q.toLowerCase();
  return [user.display_name, user.username].some((v) => typeof v === 'string' && v.toLowerCase().includes(needle)) ||
    user.email === needle;
}

export function register(router, app) {
  const { world } = app;

  router.add('GET', '/api/v1/contacts', (ctx) => {
    const persona = ctx.query.get('persona');
    if (persona !== null && !['all', ...PERSONAS].includes(persona)) {
      throw badRequest('persona must be all, work, personal or both', { field: 'persona' });
    }
    const limit = intQuery(ctx.query, 'limit', { fallback: 50, min: 1, max: 200 });
    const offset = intQuery(ctx.query, 'offset', { fallback: 0, min: 0, max: Number.MAX_SAFE_INTEGER });
    const all = [...world.contactsOf(ctx.user.id)]
      .filter(([id]) => world.users.has(id))
      .filter(([, c]) => !persona || persona === 'all' || c.persona === persona || c.persona === 'both')
      .sort(([, a], [, b]) => b.added_at - a.added_at)
      .map(([id]) => world.contactView(ctx.user.id, id));
    return { body: { contacts: all.slice(offset, offset + limit), total: all.length, limit, offset } };
  });

  router.add('POST', '/api/v1/contacts', (ctx) => {
    const body = ctx.json();
    const contactId = text(body, 'contact_id', { max: 100 });
    const persona = oneOf(body, 'persona', PERSONAS, { fallback: 'personal' });
    const nickname = text(body, 'nickname', { required: false, max: 64 });
    if (contactId === ctx.user.id) throw badRequest('You cannot add yourself', { field: 'contact_id' });
    userOf(world, contactId);
    const list = world.contactsOf(ctx.user.id);
    const existing = list.get(contactId);
    list.set(contactId, {
      persona, nickname: nickname ?? existing?.nickname ?? null,
      added_via: existing?.added_via ?? 'search', added_at: existing?.added_at ?? world.now(),
    });
    return { status: existing ? 200 : 201, body: { contact: world.contactView(ctx.user.id, contactId) } };
  });

  router.add('PUT', '/api/v1/contacts/:id', (ctx) => {
    const entry = world.contactsOf(ctx.user.id).get(ctx.params.id);
    if (!entry) throw notFound('Contact');
    const body = ctx.json();
    const persona = oneOf(body, 'persona', PERSONAS, { required: false });
    const nickname = text(body, 'nickname', { required: false, min: 0, max: 64 });
    if (persona !== undefined) entry.persona = persona;
    if (nickname !== undefined) entry.nickname = nickname || null;
    return { body: { contact: world.contactView(ctx.user.id, ctx.params.id) } };
  });

  router.add('DELETE', '/api/v1/contacts/:id', (ctx) => {
    if (!world.contactsOf(ctx.user.id).delete(ctx.params.id)) throw notFound('Contact');
    return { status: 204 };
  });

  router.add('GET', '/api/v1/contacts/search', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim();
    if (!q) throw badRequest('q is required', { field: 'q' });
    const limit = intQuery(ctx.query, 'limit', { fallback: 20, min: 1, max: 50 });
    const users = [...world.users.values()]
      .filter((u) => u.id !== ctx.user.id && !u.is_bot && matches(u, q))
      .slice(0, limit)
      .map((u) => world.publicUserView(u, ctx.user.id));
    return { body: { users } };
  });

  router.add('GET', '/api/v1/discover/channels', (ctx) => {
    const channels = [...world.channels.values()]
      .filter((c) => !c.archived && c.is_public && c.type === 'channel' && !c.members.has(ctx.user.id))
      .sort((a, b) => b.members.size - a.members.size)
      .map((c) => ({
        id: c.id, name: c.name, description: c.description, icon_emoji: c.icon_emoji,
        category: c.category, member_count: c.members.size,
        last_active_at: new Date(c.updated_at).toISOString(),
      }));
    return { body: { channels } };
  });

  // With a query: people whose id is the query, or whose name matches it (the call screen
  // looks a caller up by id). Without: a few people the user has no contact with yet.
  router.add('GET', '/api/v1/discover/users', (ctx) => {
    const q = (ctx.query.get('q') ?? '').trim();
    const contacts = world.contactsOf(ctx.user.id);
    const people = [...world.users.values()].filter((u) => u.id !== ctx.user.id && !u.is_bot);
    const found = q
      ? people.filter((u) => u.id === q || matches(u, q))
      : people.filter((u) => !contacts.has(u.id)).slice(0, 10);
    return { body: { users: found.slice(0, 20).map((u) => world.publicUserView(u, ctx.user.id)) } };
  });
}
