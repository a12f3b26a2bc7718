import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';
import { eachCase, useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
let chen;
beforeEach(async () => { [alice, chen] = await s.tokens('alice', 'chen'); });

const base = '/api/v1/channels/c-chan-announcements/bots';

test('the assistants, and switching one on and off in a channel', async () => {
  const all = await s.request('GET', '/api/v1/bots', { token: alice });
  assert.deepEqual(all.body.bots.map((b) => b.id), ['u-bot-summary', 'u-bot-translate']);
  assert.ok(all.body.bots.every((b) => b.display_name && b.bot_description));
  const before = await s.request('GET', base, { token: alice });
  assert.deepEqual(before.body.bots, [{ bot_user_id: 'u-bot-summary', display_name: 'Rovu Summariser', enabled: true, context_config: { max_messages: 50 } }]);
  const on = await s.request('POST', `${base}/enable`, { token: alice, body: { bot_user_id: 'u-bot-translate', context_config: {} } });
  assert.deepEqual([on.status, on.body.enabled], [200, true]);
  const off = await s.request('POST', `${base}/disable`, { token: alice, body: { bot_user_id: 'u-bot-summary' } });
  assert.equal(off.body.enabled, false);
  const cfg = await s.request('PUT', `${base}/u-bot-translate/config`, { token: alice, body: { context_config: { lang: 'ar' } } });
  assert.deepEqual(cfg.body.context_config, { lang: 'ar' });
  const inv = await s.request('GET', `${base}/u-bot-translate/invocations`, { token: alice });
  assert.deepEqual(inv.body, { invocations: [] });
});

test('refusals', async () => {
  await eachCase([
    { name: 'member enables', token: () => chen, path: `${base}/enable`, body: { bot_user_id: 'u-bot-translate' }, status: 403 },
    { name: 'not a bot', token: () => alice, path: `${base}/enable`, body: { bot_user_id: 'u-bilal' }, status: 404 },
    { name: 'config not an object', token: () => alice, path: `${base}/enable`, body: { bot_user_id: 'u-bot-translate', context_config: [] }, status: 400 },
    { name: 'disable one not there', token: () => alice, path: `${base}/disable`, body: { bot_user_id: 'u-bot-translate' }, status: 404 },
    { name: 'unknown channel', token: () => alice, path: '/api/v1/channels/c-nothing/bots/enable', body: { bot_user_id: 'u-bot-translate' }, status: 404 },
  ], async ({ token, path, body, status }) => {
    assert.equal((await s.request('POST', path, { token: token(), body })).status, status);
  });
});
