// Devices: the ids that a client's engine names itself by (its `device_id`). A device belongs
// to the first account that names it; another account naming it is refused.
import { HttpError, badRequest, forbidden } from './http.mjs';
import { text } from './validate.mjs';

const DEVICE_ID = /^[\x21-\x7e]{1,100}$/;

/** The field as a device id: 1 to 100 printable ASCII characters. */
export function deviceId(body, field, { required = true } = {}) {
  const value = text(body, field, { required, max: 100 });
  if (value === undefined) return undefined;
  if (!DEVICE_ID.test(value)) throw badRequest(`${field} must be printable ASCII without spaces`, { field });
  return value;
}

/** Records that the device is the user's; refuses a device of another account. */
export function bindDevice(world, id, userId) {
  const owner = world.devices.get(id);
  if (owner && owner !== userId) throw forbidden('This device belongs to another account');
  world.devices.set(id, userId);
}

/** The user a call to `peer` reaches: a known device's owner, else the user of that id. */
export function userOfPeer(world, peer) {
  const owner = world.devices.get(peer);
  if (owner && world.users.has(owner)) return owner;
  if (world.users.has(peer)) return peer;
  throw new HttpError(404, 'NOT_FOUND', 'Device not found');
}
