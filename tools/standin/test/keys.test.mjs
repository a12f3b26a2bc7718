import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import { eachCase, useStandin } from '../support/harness.mjs';

const s = useStandin();
let alice;
let bilal;
beforeEach(async () => { [alice, bilal] = await s.tokens('alice', 'bilal'); });

const key = (n) => Buffer.alloc(65, n).toString('base64');
const bundle = (deviceId, extra = {}) => ({
  device_id: deviceId, identity_key: Buffer.alloc(32, 1).toString('base64'), identity_algorithm: 'Ed25519',
  signed_prekey: key(2), signed_prekey_algorithm: 'ECDH-P256', one_time_prekeys: [key(3), key(4)], ...extra,
});
const publish = (token, body) => s.request('POST', '/api/v2/keys/bundle', { token, body });
const fetchBundle = (token, id) => s.request('GET', `/api/v2/keys/bundle/${encodeURIComponent(id)}`, { token });

describe('prekey bundles', () => {
  test('a published bundle is fetched by another account, one one-time prekey per fetch', async () => {
    const posted = await publish(alice, bundle('dev-alice'));
    assert.equal(posted.status, 201);
    assert.equal(posted.body.device_id, 'dev-alice');
    assert.equal(posted.body.one_time_prekeys, 2);
    const first = await fetchBundle(bilal, 'dev-alice');
    assert.equal(first.status, 200);
    assert.deepEqual(first.body, {
      device_id: 'dev-alice', user_id: 'u-alice', identity_key: Buffer.alloc(32, 1).toString('base64'),
      identity_algorithm: 'Ed25519', signed_prekey: key(2), signed_prekey_algorithm: 'ECDH-P256', one_time_prekeys: [key(3)],
    });
    assert.deepEqual((await fetchBundle(bilal, 'dev-alice')).body.one_time_prekeys, [key(4)]);
    assert.deepEqual((await fetchBundle(bilal, 'dev-alice')).body.one_time_prekeys, []);
    // Publishing again replaces the bundle.
    await publish(alice, bundle('dev-alice', { one_time_prekeys: [key(9)] }));
    assert.deepEqual((await fetchBundle(bilal, 'dev-alice')).body.one_time_prekeys, [key(9)]);
  });

  test('refusals', async () => {
    await publish(alice, bundle('dev-alice'));
    await eachCase([
      { name: 'no token', run: () => publish(undefined, bundle('dev-x')), status: 401 },
      { name: 'fetch without a token', run: () => fetchBundle(undefined, 'dev-alice'), status: 401 },
      { name: 'a device of another account', run: () => publish(bilal, bundle('dev-alice')), status: 403 },
      { name: 'unknown device', run: () => fetchBundle(bilal, 'dev-none'), status: 404 },
      { name: 'key not Base64', run: () => publish(alice, bundle('dev-a2', { signed_prekey: 'not base64!' })), status: 400, field: 'signed_prekey' },
      { name: 'one-time key not Base64', run: () => publish(alice, bundle('dev-a2', { one_time_prekeys: [key(1), 7] })), status: 400, field: 'one_time_prekeys[1]' },
      { name: 'too many one-time keys', run: () => publish(alice, bundle('dev-a2', { one_time_prekeys: new Array(101).fill(key(1)) })), status: 400, field: 'one_time_prekeys' },
      { name: 'device id with a space', run: () => publish(alice, bundle('dev a')), status: 400, field: 'device_id' },
      { name: 'no identity key', run: () => publish(alice, bundle('dev-a2', { identity_key: undefined })), status: 400, field: 'identity_key' },
    ], async ({ run, status, field }) => {
      const answer = await run();
      assert.equal(answer.status, status);
      if (field) assert.equal(answer.body.details.field, field);
    });
    // Nothing of the refused bundles was kept.
    assert.equal((await fetchBundle(bilal, 'dev-a2')).status, 404);
  });
});
