// Organisations: their members and roles, and invitation codes to join them.
import { randomBytes } from 'node:crypto';
import { HttpError, conflict, forbidden, notFound } from '../http.mjs';
import { userOf } from '../access.mjs';
import { oneOf, text } from '../validate.mjs';

const ROLES = ['owner', 'admin', 'member', 'guest'];
const ASSIGNABLE = ROLES.filter((r) => r !== 'owner');
const isAdmin = (m) => m && (m.role === 'owner' || m.role === 'admin');
const iso = (ms) => (ms == null ? null : new Date(ms).toISOString());

export function register(router, app) {
  const { world } = app;

  const orgView = (org, userId) => ({
    id: org.id, name: org.name, description: org.description, role: org.members.get(userId)?.role ?? null,
    member_count: org.members.size, created_at: iso(org.created_at),
  });
  const memberView = (org, userId) => {
    const m = org.members.get(userId);
    const u = world.users.get(userId);
    return { user_id: userId, display_name: u?.display_name ?? null, username: u?.username ?? null,
      avatar_url: u?.avatar_url ?? null, role: m.role, joined_at: iso(m.joined_at) };
  };
  const orgOf = (ctx) => {
    const org = world.orgs.get(ctx.params.id);
    const member = org?.members.get(ctx.user.id);
    if (!org || !member) throw notFound('Organisation');
    return { org, member };
  };
  const requireOrgAdmin = (member) => {
    if (!isAdmin(member)) throw forbidden('Only organisation admins may do this');
  };

  router.add('GET', '/api/v1/orgs', (ctx) => ({
    body: { orgs: [...world.orgs.values()].filter((o) => o.members.has(ctx.user.id)).map((o) => orgView(o, ctx.user.id)) },
  }));

  router.add('POST', '/api/v1/orgs', (ctx) => {
    const body = ctx.json();
    const org = world.createOrg({
      name: text(body, 'name', { max: 80 }),
      description: text(body, 'description', { required: false, min: 0, max: 500 }) || null,
    }, ctx.user.id);
    return { status: 201, body: orgView(org, ctx.user.id) };
  });

  // Before the routes with an organisation id, so "join" is never taken for one.
  router.add('POST', '/api/v1/orgs/join/:code', (ctx) => {
    const found = [...world.orgs.values()].find((o) => o.invites.has(ctx.params.code));
    if (!found) throw notFound('Invitation');
    const invite = found.invites.get(ctx.params.code);
    if (invite.expires_at <= world.now() || (invite.max_uses && invite.uses >= invite.max_uses)) {
      throw new HttpError(410, 'INVITE_EXPIRED', 'This invitation is no longer valid');
    }
    if (found.members.has(ctx.user.id)) throw conflict('ALREADY_MEMBER', 'Already a member of this organisation');
    invite.uses += 1;
    found.members.set(ctx.user.id, { role: invite.role, joined_at: world.now() });
    return { body: { org: orgView(found, ctx.user.id), member: memberView(found, ctx.user.id) } };
  });

  router.add('GET', '/api/v1/orgs/:id', (ctx) => ({ body: orgView(orgOf(ctx).org, ctx.user.id) }));

  router.add('GET', '/api/v1/orgs/:id/members', (ctx) => {
    const { org } = orgOf(ctx);
    return { body: { members: [...org.members.keys()].map((u) => memberView(org, u)) } };
  });

  router.add('POST', '/api/v1/orgs/:id/members', (ctx) => {
    const { org, member } = orgOf(ctx);
    requireOrgAdmin(member);
    const body = ctx.json();
    const userId = userOf(world, text(body, 'user_id', { max: 100 })).id;
    const role = oneOf(body, 'role', ASSIGNABLE, { fallback: 'member' });
    if (org.members.has(userId)) throw conflict('ALREADY_MEMBER', 'Already a member of this organisation');
    org.members.set(userId, { role, joined_at: world.now() });
    return { status: 201, body: { member: memberView(org, userId) } };
  });

  router.add('DELETE', '/api/v1/orgs/:id/members/:userId', (ctx) => {
    const { org, member } = orgOf(ctx);
    if (ctx.params.userId !== ctx.user.id) requireOrgAdmin(member);
    const target = org.members.get(ctx.params.userId);
    if (!target) throw notFound('Member');
    if (target.role === 'owner') throw forbidden('The owner cannot be removed');
    org.members.delete(ctx.params.userId);
    return { status: 204 };
  });

  router.add('PUT', '/api/v1/orgs/:id/members/:userId/role', (ctx) => {
    const { org, member } = orgOf(ctx);
    requireOrgAdmin(member);
    const target = org.members.get(ctx.params.userId);
    if (!target) throw notFound('Member');
    const role = oneOf(ctx.json(), 'role', ASSIGNABLE);
    if (target.role === 'owner') throw forbidden("The owner's role cannot be changed");
    target.role = role;
    return { body: { member: memberView(org, ctx.params.userId) } };
  });

  router.add('POST', '/api/v1/orgs/:id/invites', (ctx) => {
    const { org, member } = orgOf(ctx);
    requireOrgAdmin(member);
    const body = ctx.json();
    const role = oneOf(body, 'role', ASSIGNABLE, { fallback: 'member' });
    const maxUses = body.max_uses ?? null;
    const hours = body.expires_in_hours ?? 7 * 24;
    if (maxUses !== null && !(Number.isInteger(maxUses) && maxUses > 0)) {
      throw new HttpError(400, 'VALIDATION_ERROR', 'max_uses must be a whole number above 0', { field: 'max_uses' });
    }
    if (!(Number.isInteger(hours) && hours > 0 && hours <= 24 * 365)) {
      throw new HttpError(400, 'VALIDATION_ERROR', 'expires_in_hours must be a whole number from 1 to 8760', { field: 'expires_in_hours' });
    }
    const invite = { code: randomBytes(6).toString('hex'), role, max_uses: maxUses, uses: 0,
      expires_at: world.now() + hours * 3600_000, created_by: ctx.user.id };
    org.invites.set(invite.code, invite);
    return { status: 201, body: { ...invite, org_id: org.id, expires_at: iso(invite.expires_at) } };
  });
}
