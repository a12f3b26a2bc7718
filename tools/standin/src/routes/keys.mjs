// Prekey bundles of the engine's key manager under /api/v2/keys: a device publishes its public
// keys; anyone signed in fetches another device's bundle. A fetch hands out the first one-time
// prekey and removes it, as a key server does, so no two sessions start from the same one.
import { badRequest, notFound } from '../http.mjs';
import { bindDevice, deviceId } from '../devices.mjs';
import { base64, text } from '../validate.mjs';

const MAX_ONE_TIME = 100;
const MAX_KEY = 8192;

export function register(router, app) {
  const { world } = app;

  router.add('POST', '/api/v2/keys/bundle', (ctx) => {
    const body = ctx.json();
    const device = deviceId(body, 'device_id');
    const identityKey = base64(body, 'identity_key', { max: MAX_KEY, allowEmpty: false });
    const identityAlgorithm = text(body, 'identity_algorithm', { max: 40 });
    const signedPrekey = base64(body, 'signed_prekey', { max: MAX_KEY, allowEmpty: false });
    const signedPrekeyAlgorithm = text(body, 'signed_prekey_algorithm', { max: 40 });
    const oneTime = body.one_time_prekeys ?? [];
    if (!Array.isArray(oneTime) || oneTime.length > MAX_ONE_TIME) {
      throw badRequest(`one_time_prekeys must be a list of at most ${MAX_ONE_TIME} keys`, { field: 'one_time_prekeys' });
    }
    oneTime.forEach((key, i) => {
      const field = `one_time_prekeys[${i}]`;
      base64({ [field]: key }, field, { max: MAX_KEY, allowEmpty: false });
    });
    bindDevice(world, device, ctx.user.id);
    const bundle = {
      device_id: device, user_id: ctx.user.id, identity_key: identityKey, identity_algorithm: identityAlgorithm,
      signed_prekey: signedPrekey, signed_prekey_algorithm: signedPrekeyAlgorithm, one_time_prekeys: [...oneTime],
      updated_at: new Date(world.now()).toISOString(),
    };
    world.keyBundles.set(device, bundle);
    return {
      status: 201,
      body: { device_id: device, one_time_prekeys: bundle.one_time_prekeys.length, updated_at: bundle.updated_at },
    };
  });

  router.add('GET', '/api/v2/keys/bundle/:device', (ctx) => {
    const bundle = world.keyBundles.get(ctx.params.device);
    if (!bundle) throw notFound('Key bundle');
    const handedOut = bundle.one_time_prekeys.shift();
    return {
      body: {
        device_id: bundle.device_id, user_id: bundle.user_id, identity_key: bundle.identity_key,
        identity_algorithm: bundle.identity_algorithm, signed_prekey: bundle.signed_prekey,
        signed_prekey_algorithm: bundle.signed_prekey_algorithm,
        one_time_prekeys: handedOut === undefined ? [] : [handedOut],
      },
    };
  });
}
