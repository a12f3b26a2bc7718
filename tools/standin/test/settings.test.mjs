import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';
import { eachCase, useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
beforeEach(async () => { [alice] = await s.tokens('alice'); });

const current = async () => (await s.request('GET', '/api/v1/settings', { token: alice })).body;

test('defaults, then a PATCH of the changed fields as the Settings page sends them', async () => {
  const before = await current();
  assert.deepEqual([before.lastSeen, before.readReceipts, before.workSchedule, before.offHours],
    ['contacts', true, '08:00 - 18:00', 'silent']);
  const r = await s.request('PATCH', '/api/v1/settings',
    { token: alice, body: { readReceipts: false, workSchedule: '09:00 - 17:00', lastSeen: 'nobody' } });
  assert.equal(r.status, 200);
  const after = await current();
  assert.deepEqual({ ...before, readReceipts: false, workSchedule: '09:00 - 17:00', lastSeen: 'nobody' }, after);
});

test('refusals store nothing', async () => {
  const before = await current();
  await eachCase([
    { name: 'unknown field', body: { readReceipts: false, colour: 'red' }, field: 'colour' },
    { name: 'boolean as text', body: { readReceipts: 'false' }, field: 'readReceipts' },
    { name: 'unknown choice', body: { lastSeen: 'friends' }, field: 'lastSeen' },
    { name: 'off-hours choice', body: { offHours: 'loud' }, field: 'offHours' },
    { name: 'schedule as number', body: { workSchedule: 9 }, field: 'workSchedule' },
  ], async ({ body, field }) => {
    const r = await s.request('PATCH', '/api/v1/settings', { token: alice, body });
    assert.equal(r.status, 400);
    assert.ok(r.body.details.fields.some((f) => f.field === field));
  });
  assert.deepEqual(await current(), before);
  assert.equal((await s.request('PATCH', '/api/v1/settings', { body: { readReceipts: false } })).status, 401);
});
