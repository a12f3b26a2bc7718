// The engine script's message crypto and key manager, loaded as a browser loads it, with an
// in-memory IndexedDB (shared between two windows to play a page reload) and Node's Web Crypto.
// Key schedules are checked against node:crypto, independently of the script.
import { createDecipheriv, hkdfSync, webcrypto } from 'node:crypto';
import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, test } from 'vitest';
import { MemoryStorage } from './helpers';
import { SERVICE, loadEngine, type EngineOptions, type EngineWindow } from './engineWindow';

const SECRET = Uint8Array.from({ length: 32 }, (_, i) => i + 1);
const PEER_SPK = Uint8Array.from({ length: 65 }, (_, i) => (i * 7 + 4) & 0xff);
const hkdf = (key: Uint8Array, label: string, n: number) =>
  new Uint8Array(hkdfSync('sha256', key, new Uint8Array(32), Buffer.from(label), n));
const hex = (b: Uint8Array) => Buffer.from(b).toString('hex');

/** A plain copy of a session (bytes as arrays) to compare before and after. */
const snapshot = (s: any) => JSON.parse(JSON.stringify(s, (_k, v) => (ArrayBuffer.isView(v) ? Array.from(v as Uint8Array) : v)));

// The two sides in windows of their own (each stores its session under the same id).
async function pair() {
  const w = loadEngine();
  const mc = w.engine.MessageCrypto;
  const amc = loadEngine().engine.MessageCrypto;
  const alice = await amc.initSession(SECRET, PEER_SPK);
  const bob = await mc.initSession(SECRET, PEER_SPK, { responder: true });
  return { w, mc, amc, alice, bob };
}

describe('sessions', () => {
  test('initSession derives root and chains with HKDF and stores the session', async () => {
    const { w, mc, amc, alice, bob } = await pair();
    expect(w.engine.MessageCrypto).toBe(mc);
    const derived = hkdf(SECRET, 'vur-triple-ratchet-init', 96);
    expect(alice.id).toBe('session:' + hex(PEER_SPK.slice(0, 8)));
    expect(hex(alice.rootKey)).toBe(hex(derived.slice(0, 32)));
    expect(hex(alice.sendChainKey)).toBe(hex(derived.slice(32, 64)));
    expect(hex(alice.recvChainKey)).toBe(hex(derived.slice(64, 96)));
    // The responder receives on the initiator's sending chain and sends on its receiving one.
    expect(hex(bob.recvChainKey)).toBe(hex(alice.sendChainKey));
    expect(hex(bob.sendChainKey)).toBe(hex(alice.recvChainKey));
    expect(alice).toMatchObject({ sendCounter: 0, recvCounter: 0, dhKeyPair: null, pqKemShared: null, version: 2 });
    expect(hex(alice.theirDhPub)).toBe(hex(PEER_SPK));
    expect(hex(alice.symmetricKey)).toBe(hex(SECRET));
    const stored = await mc.loadSession(hex(PEER_SPK.slice(0, 8)));
    expect(snapshot(stored)).toEqual(snapshot(bob));
    await mc.deleteSession(hex(PEER_SPK.slice(0, 8)));
    expect(await mc.loadSession(hex(PEER_SPK.slice(0, 8)))).toBeUndefined();
    expect(w.requests).toEqual([]);
  });

  test('the first message (counter 1) uses the key at chain position 0', async () => {
    const { mc, amc, alice, bob } = await pair();
    const chain = alice.sendChainKey;
    const envelope = await amc.encrypt('hello', alice);
    expect(Array.from(envelope.header)).toEqual([2, 0, 0, 0, 1, ...new Array(32).fill(0)]);
    expect(envelope.nonce).toHaveLength(12);
    // Independently: message key = first half of HKDF(chain key, "vur-chain-ratchet", 64).
    const messageKey = hkdf(chain, 'vur-chain-ratchet', 64).slice(0, 32);
    const ct = Buffer.from(envelope.ciphertext);
    const decipher = createDecipheriv('aes-256-gcm', messageKey, envelope.nonce);
    decipher.setAuthTag(ct.subarray(ct.length - 16));
    expect(Buffer.concat([decipher.update(ct.subarray(0, ct.length - 16)), decipher.final()]).toString()).toBe('hello');
    expect(alice.sendCounter).toBe(1);
    expect(hex(alice.sendChainKey)).toBe(hex(hkdf(chain, 'vur-chain-ratchet', 64).slice(32)));
    expect(await mc.decrypt(envelope, bob)).toBe('hello');
    expect(bob.recvCounter).toBe(1);
  });

  test('two sides talk both ways, bytes and text, in and out of order', async () => {
    const { mc, amc, alice, bob } = await pair();
    expect(await mc.decrypt(await amc.encrypt('one', alice), bob)).toBe('one');
    expect(await amc.decrypt(await mc.encrypt('back', bob), alice)).toBe('back');
    const e2 = await amc.encrypt(new TextEncoder().encode('two'), alice);
    const e3 = await amc.encrypt('three', alice);
    expect(await mc.decrypt(e3, bob)).toBe('three');
    expect(bob.recvCounter).toBe(3);
    // Counter 2 is now at or below recvCounter: it gets the key at the current position and fails.
    const before = snapshot(bob);
    await expect(mc.decrypt(e2, bob)).rejects.toThrow();
    expect(snapshot(bob)).toEqual(before);
    expect(await mc.decrypt(await amc.encrypt('four', alice), bob)).toBe('four');
    expect(await amc.decrypt(await mc.encrypt('again', bob), alice)).toBe('again');
  });

  test('a counter at or below recvCounter advances nothing and uses the current position', async () => {
    const { mc, amc, alice, bob } = await pair();
    await mc.decrypt(await amc.encrypt('one', alice), bob);
    const two = await amc.encrypt('two', alice);
    const relabelled = { ...two, header: Uint8Array.from(two.header) };
    relabelled.header[4] = 1;
    const chain = hex(bob.recvChainKey);
    expect(await mc.decrypt(relabelled, bob)).toBe('two');
    expect(bob.recvCounter).toBe(1);
    expect(hex(bob.recvChainKey)).toBe(hex(hkdf(Buffer.from(chain, 'hex'), 'vur-chain-ratchet', 64).slice(32)));
  });

  test('skipped messages: 49 ahead decrypts; 1000 steps pass the check; 1001 are refused', async () => {
    const { mc, amc, alice, bob } = await pair();
    let last: any;
    for (let i = 0; i < 50; i++) last = await amc.encrypt(`m${i + 1}`, alice);
    expect(await mc.decrypt(last, bob)).toBe('m50');
    expect(bob.recvCounter).toBe(50);
    const at = (counter: number) => {
      const header = Uint8Array.from(last.header);
      new DataView(header.buffer).setUint32(1, counter, false);
      return { ...last, header };
    };
    const before = snapshot(bob);
    await expect(mc.decrypt(at(50 + 1002), bob)).rejects.toThrow('Message counter too far ahead: 1001');
    // 1000 steps are allowed; this envelope is not genuine, so it then fails authentication.
    const far = mc.decrypt(at(50 + 1001), bob);
    await expect(far).rejects.toThrow();
    await far.catch((e: Error) => expect(e.message).not.toContain('too far ahead'));
    expect(snapshot(bob)).toEqual(before);
  });

  test.each([
    ['a header with an all-zero key (no ratchet step)', (h: Uint8Array) => h, true],
    ['a header with the peer key itself (no ratchet step)', (h: Uint8Array) => h.set(PEER_SPK.slice(0, 32), 5), true],
    ['a header with another key (ratchet step, then no match)', (h: Uint8Array) => h.fill(9, 5), false],
  ])('%s', async (_name, edit, decrypts) => {
    const { mc, amc, alice, bob } = await pair();
    bob.theirDhPub = PEER_SPK.slice(0, 32);
    const envelope = await amc.encrypt('hi', alice);
    const header = Uint8Array.from(envelope.header);
    edit(header);
    const attempt = mc.decrypt({ ...envelope, header }, bob);
    if (decrypts) await expect(attempt).resolves.toBe('hi');
    else await expect(attempt).rejects.toThrow();
  });

  test.each([
    ['a tampered ciphertext', (e: any) => ({ ...e, ciphertext: Uint8Array.from(e.ciphertext, (b: number, i: number) => (i === 0 ? b ^ 1 : b)) })],
    ['a forged ratchet key', (e: any) => ({ ...e, header: Uint8Array.from(e.header, (b: number, i: number) => (i >= 5 ? 0x41 : b)) })],
    ['a far counter', (e: any) => ({ ...e, header: Uint8Array.from([2, 0, 0, 3, 0x84, ...new Array(32).fill(0)]) })],
  ])('a forged envelope (%s) leaves the session and its record as they were', async (_name, forge) => {
    const { mc, amc, alice, bob } = await pair();
    await mc.decrypt(await amc.encrypt('first', alice), bob);
    const genuine = await amc.encrypt('second', alice);
    const before = snapshot(bob);
    await expect(mc.decrypt(forge(genuine), bob)).rejects.toThrow();
    expect(snapshot(bob)).toEqual(before);
    expect(snapshot(await mc.loadSession(hex(PEER_SPK.slice(0, 8))))).toEqual(before);
    expect(await mc.decrypt(genuine, bob)).toBe('second');
  });

  test.each([
    ['three sends started together', ['e', 'e', 'e']],
    ['sends and a receive started together', ['e', 'd', 'e', 'd', 'e']],
  ])('operations on one session %s give what the same calls made in turn give', async (_name, ops) => {
    const { mc, amc, alice, bob } = await pair();
    const incoming = [await mc.encrypt('from bob 1', bob), await mc.encrypt('from bob 2', bob)];
    let sent = 0;
    let received = 0;
    const results = await Promise.allSettled(ops.map((op) =>
      op === 'e' ? amc.encrypt(`to bob ${++sent}`, alice) : amc.decrypt(incoming[received++], alice)));
    expect(results.map((r) => r.status)).toEqual(ops.map(() => 'fulfilled'));
    const envelopes = results.flatMap((r, i) => (ops[i] === 'e' && r.status === 'fulfilled' ? [r.value] : []));
    expect(envelopes.map((e: any) => e.header[4])).toEqual(envelopes.map((_e, i) => i + 1));
    for (const [i, e] of envelopes.entries()) expect(await mc.decrypt(e, bob)).toBe(`to bob ${i + 1}`);
    expect(results.filter((_r, i) => ops[i] === 'd').map((r: any) => r.value)).toEqual(['from bob 1', 'from bob 2'].slice(0, received));
    // The stored record is the last step, and the next message still reads.
    expect(snapshot(await amc.loadSession(hex(PEER_SPK.slice(0, 8))))).toEqual(snapshot(alice));
    expect(await mc.decrypt(await amc.encrypt('later', alice), bob)).toBe('later');
  });

  test('a send that fails leaves the session as it was, and the next one goes on from there', async () => {
    const { mc, amc, alice, bob } = await pair();
    await mc.decrypt(await amc.encrypt('one', alice), bob);
    const before = snapshot(alice);
    const [bad, good] = await Promise.allSettled([amc.encrypt(42 as unknown as string, alice), amc.encrypt('two', alice)]);
    expect(bad.status).toBe('rejected');
    expect(good.status).toBe('fulfilled');
    expect(before.sendCounter + 1).toBe(alice.sendCounter);
    expect(await mc.decrypt((good as PromiseFulfilledResult<any>).value, bob)).toBe('two');
  });

  test('a malformed header is refused', async () => {
    const { mc, amc, alice, bob } = await pair();
    const envelope = await amc.encrypt('x', alice);
    await expect(mc.decrypt({ ...envelope, header: envelope.header.slice(0, 36) }, bob)).rejects.toThrow('Malformed message header');
  });
});

describe('protected storage', () => {
  test('a reload reuses the wrapping key: sessions and keys written before still read', async () => {
    const indexedDB = new IDBFactory();
    const storage = new MemoryStorage();
    const first = loadEngine({ indexedDB, storage });
    const generated = await first.engine.KeyManager.generateKeypair();
    const session = await first.engine.MessageCrypto.initSession(SECRET, PEER_SPK);
    const reloaded = loadEngine({ indexedDB, storage });
    expect(hex(await reloaded.engine.KeyManager.getIdentityKey())).toBe(hex(generated.identityKey));
    expect(snapshot(await reloaded.engine.MessageCrypto.loadSession(hex(PEER_SPK.slice(0, 8))))).toEqual(snapshot(session));
    const records = await dump(indexedDB);
    expect(records.meta.map((r: any) => r.id)).toEqual(['wrapping-key-v2']);
    expect(records.meta[0].key.extractable).toBe(false);
    expect(records.keys).toHaveLength(22);
    // Nothing of a key is stored in the clear.
    const pub = Buffer.from(generated.identityKey).toString('hex');
    for (const r of records.keys) expect(Buffer.from(r.data).toString('hex')).not.toContain(pub);
  });

  test('a record that does not decrypt under this profile reads as missing', async () => {
    const indexedDB = new IDBFactory();
    const storage = new MemoryStorage();
    const w = loadEngine({ indexedDB, storage });
    await w.engine.KeyManager.generateKeypair();
    await w.engine.MessageCrypto.initSession(SECRET, PEER_SPK);
    const id = 'session:' + hex(PEER_SPK.slice(0, 8));
    const deviceId = storage.getItem('vur-device-id');
    await write(indexedDB, 'sessions', { id, data: Array.from(new Uint8Array(60).fill(3)), updatedAt: 1 });
    await write(indexedDB, 'keys', { id: `identity:${deviceId}`, data: [1, 2, 3], createdAt: 1 });
    expect(await w.engine.MessageCrypto.loadSession(hex(PEER_SPK.slice(0, 8)))).toBeUndefined();
    expect(await w.engine.KeyManager.getIdentityKey()).toBeUndefined();
    await expect(w.engine.KeyManager.publishBundle()).rejects.toThrow('Keys not generated. Call generateKeypair() first.');
  });

  test('the earlier wrapping-key record is unwrapped once and replaced by the key object', async () => {
    const indexedDB = new IDBFactory();
    const subtle = webcrypto.subtle;
    const wrapping = await subtle.generateKey({ name: 'AES-GCM', length: 256 }, true, ['encrypt', 'decrypt']);
    const kekBytes = webcrypto.getRandomValues(new Uint8Array(32));
    const kek = await subtle.importKey('raw', kekBytes, 'AES-GCM', false, ['wrapKey']);
    const unwrapIv = webcrypto.getRandomValues(new Uint8Array(12));
    const wrappedKey = new Uint8Array(await subtle.wrapKey('raw', wrapping, kek, { name: 'AES-GCM', iv: unwrapIv }));
    // A key record protected under the old wrapping key, as the earlier form wrote it.
    const identity = { type: 'identity', publicKey: [5, 6, 7], privateKeyJwk: {}, algorithm: 'Ed25519', deviceId: 'dev-old', createdAt: 1 };
    const iv = webcrypto.getRandomValues(new Uint8Array(12));
    const sealed = new Uint8Array(await subtle.encrypt({ name: 'AES-GCM', iv }, wrapping, Buffer.from(JSON.stringify(identity))));
    await write(indexedDB, 'meta', { id: 'wrapping-key-v2', wrappedKey: Array.from(wrappedKey), unwrapIv: Array.from(unwrapIv), unwrapKeySalt: Array.from(kekBytes), createdAt: 1234 });
    await write(indexedDB, 'keys', { id: 'identity:dev-old', data: [...iv, ...sealed], createdAt: 1 });
    const storage = new MemoryStorage();
    storage.setItem('vur-device-id', 'dev-old');
    const w = loadEngine({ indexedDB, storage });
    expect(Array.from(await w.engine.KeyManager.getIdentityKey())).toEqual([5, 6, 7]);
    const [meta] = (await dump(indexedDB)).meta;
    expect(Object.keys(meta).sort()).toEqual(['createdAt', 'id', 'key']);
    expect(meta.createdAt).toBe(1234);
    expect(meta.key.extractable).toBe(false);
    // And the migrated key keeps working after a reload.
    expect(Array.from(await loadEngine({ indexedDB, storage }).engine.KeyManager.getIdentityKey())).toEqual([5, 6, 7]);
  });

  test('storage that fails once keeps failing for the page; a new page tries again', async () => {
    const indexedDB = new IDBFactory();
    let failures = 1;
    const flaky = {
      open: (...args: [string, number]) => {
        if (failures-- > 0) throw new Error('storage refused');
        return indexedDB.open(...args);
      },
    };
    const w = loadEngine({ globals: { indexedDB: flaky } });
    await expect(w.engine.KeyManager.generateKeypair()).rejects.toThrow('storage refused');
    await expect(w.engine.MessageCrypto.initSession(SECRET, PEER_SPK)).rejects.toThrow('storage refused');
    const next = loadEngine({ globals: { indexedDB: flaky } });
    await expect(next.engine.MessageCrypto.initSession(SECRET, PEER_SPK)).resolves.toMatchObject({ version: 2 });
  });
});

/** A service that keeps published bundles, for two windows. */
function keyService() {
  const bundles = new Map<string, any>();
  const tokens = new Map([['tok-a', 'u-alice'], ['tok-b', 'u-bilal']]);
  return (req: { method: string; url: string; headers: Record<string, string>; body: any }) => {
    const user = tokens.get((req.headers.Authorization ?? '').replace('Bearer ', ''));
    if (!user) return { status: 401, body: { error: 'no' } };
    if (req.method === 'POST' && req.url === `${SERVICE}/api/v2/keys/bundle`) {
      bundles.set(req.body.device_id, req.body);
      return { status: 201, body: { device_id: req.body.device_id, one_time_prekeys: req.body.one_time_prekeys.length } };
    }
    const m = /\/api\/v2\/keys\/bundle\/(.+)$/.exec(req.url);
    if (req.method === 'GET' && m) {
      const b = bundles.get(decodeURIComponent(m[1]));
      return b ? { body: b } : { status: 404, body: { error: 'none' } };
    }
    return undefined;
  };
}

function device(id: string, token: string | null, service: ReturnType<typeof keyService>, options: EngineOptions = {}): EngineWindow {
  const storage = options.storage ?? new MemoryStorage();
  storage.setItem('vur-device-id', id);
  if (token) storage.setItem('vur-token', token);
  const w = loadEngine({ ...options, storage });
  w.respond(service);
  return w;
}

describe('key manager', () => {
  test('generates an Ed25519 identity and P-256 prekeys, and publishes them as Base64', async () => {
    const a = device('dev a/1', 'tok-a', keyService());
    const keys = await a.engine.KeyManager.generateKeypair();
    expect(keys.deviceId).toBe('dev a/1');
    expect(keys.identityAlgorithm).toBe('Ed25519');
    expect(keys.keyAgreementAlgorithm).toBe('ECDH-P256');
    expect(keys.identityKey).toHaveLength(32);
    expect(keys.signedPreKey).toHaveLength(65);
    expect(keys.oneTimePreKeys).toHaveLength(20);
    expect(await a.engine.KeyManager.publishBundle()).toEqual({ device_id: 'dev a/1', one_time_prekeys: 20 });
    const [post] = a.requests;
    expect(post.url).toBe(`${SERVICE}/api/v2/keys/bundle`);
    expect(post.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer tok-a' });
    expect(post.body).toEqual({
      device_id: 'dev a/1',
      identity_key: Buffer.from(keys.identityKey).toString('base64'),
      identity_algorithm: 'Ed25519',
      signed_prekey: Buffer.from(keys.signedPreKey).toString('base64'),
      signed_prekey_algorithm: 'ECDH-P256',
      one_time_prekeys: keys.oneTimePreKeys.map((k: Uint8Array) => Buffer.from(k).toString('base64')),
    });
    const fetched = await a.engine.KeyManager.fetchPeerBundle('dev a/1');
    expect(a.requests[1].url).toBe(`${SERVICE}/api/v2/keys/bundle/dev%20a%2F1`);
    expect(a.requests[1].headers).toEqual({ Accept: 'application/json', Authorization: 'Bearer tok-a' });
    expect(hex(fetched.signedPreKey)).toBe(hex(keys.signedPreKey));
    expect(fetched.oneTimePreKeys).toHaveLength(20);
  });

  test.each([
    // A failed draw is drawn again; a browser that refuses the algorithm gets ECDSA P-256.
    { refusals: ['OperationError'], algorithm: 'Ed25519', draws: 2, keyBytes: 32 },
    { refusals: ['OperationError', 'OperationError', 'OperationError'], algorithm: 'Ed25519', draws: 4, keyBytes: 32 },
    { refusals: ['NotSupportedError'], algorithm: 'ECDSA-P256', draws: 1, keyBytes: 65 },
    { refusals: Array(8).fill('OperationError'), algorithm: 'ECDSA-P256', draws: 8, keyBytes: 65 },
  ])('an identity whose Ed25519 draws are refused with $refusals is $algorithm', async ({ refusals, algorithm, draws, keyBytes }) => {
    let drawn = 0;
    const subtle = new Proxy(webcrypto.subtle, {
      get(target, name) {
        const value = Reflect.get(target, name, target);
        if (name !== 'generateKey') return typeof value === 'function' ? value.bind(target) : value;
        return (alg: { name: string }, ...rest: unknown[]) => {
          if (alg.name === 'Ed25519') {
            drawn += 1;
            const refusal = refusals[drawn - 1];
            if (refusal) return Promise.reject(new DOMException('The operation failed', refusal));
          }
          return (target.generateKey as Function)(alg, ...rest);
        };
      },
    });
    const crypto = { subtle, getRandomValues: (a: Uint8Array) => webcrypto.getRandomValues(a), randomUUID: () => webcrypto.randomUUID() };
    const a = device('dev-a', 'tok-a', keyService(), { globals: { crypto } });
    const keys = await a.engine.KeyManager.generateKeypair();
    expect(keys.identityAlgorithm).toBe(algorithm);
    expect(keys.identityKey).toHaveLength(keyBytes);
    expect(drawn).toBe(draws);
  });

  test.each([
    ['publishBundle before generateKeypair', 'tok-a', (km: any) => km.publishBundle(), 'Keys not generated. Call generateKeypair() first.'],
    ['performHandshake before generateKeypair', 'tok-a', (km: any) => km.performHandshake('dev-b'), 'Local keys not available. Call generateKeypair() first.'],
    ['acceptHandshake before generateKeypair', 'tok-a', (km: any) => km.acceptHandshake({ ephemeralKey: new Uint8Array(65) }), 'Local keys not available. Call generateKeypair() first.'],
    ['fetchPeerBundle without a token', null, (km: any) => km.fetchPeerBundle('dev-b'), 'Not authenticated'],
    ['fetchPeerBundle of an unknown device', 'tok-a', (km: any) => km.fetchPeerBundle('dev-none'), 'Bundle fetch failed: 404'],
    ['publishBundle refused by the service', 'tok-x', async (km: any) => { await km.generateKeypair(); return km.publishBundle(); }, 'Bundle publish failed: 401'],
    ['publishBundle without a token', null, async (km: any) => { await km.generateKeypair(); return km.publishBundle(); }, 'Not authenticated'],
  ])('%s fails with its text', async (_name, token, run, message) => {
    const service = keyService();
    const b = device('dev-b', 'tok-b', service);
    await b.engine.KeyManager.generateKeypair();
    await b.engine.KeyManager.publishBundle();
    const a = device('dev-a', token, service);
    await expect(run(a.engine.KeyManager)).rejects.toThrow(message);
  });

  test('bundle defaults: algorithms and one-time prekeys', async () => {
    const a = device('dev-a', 'tok-a', keyService());
    a.respond(() => ({ body: { device_id: 'dev-b', identity_key: 'AQID', signed_prekey: 'BAUG' } }));
    expect(snapshot(await a.engine.KeyManager.fetchPeerBundle('dev-b'))).toEqual({
      deviceId: 'dev-b', identityKey: [1, 2, 3], identityAlgorithm: 'Ed25519',
      signedPreKey: [4, 5, 6], signedPreKeyAlgorithm: 'ECDH-P256', oneTimePreKeys: [],
    });
  });

  test('handshake: the initiator keeps the chains, the responder swaps them; both talk both ways, after a reload too', async () => {
    const service = keyService();
    const bStorage = new MemoryStorage();
    const bDb = new IDBFactory();
    const a = device('dev-a', 'tok-a', service);
    const b = device('dev-b', 'tok-b', service, { storage: bStorage, indexedDB: bDb });
    await a.engine.KeyManager.generateKeypair();
    const bKeys = await b.engine.KeyManager.generateKeypair();
    await b.engine.KeyManager.publishBundle();
    const aSession = await a.engine.KeyManager.performHandshake('dev-b');
    expect(aSession.id).toBe('session:' + hex(bKeys.signedPreKey.slice(0, 8)));
    const handshake = aSession.handshake;
    expect(handshake.ephemeralKey).toHaveLength(65);
    expect(hex(handshake.oneTimePreKey)).toBe(hex(bKeys.oneTimePreKeys[0]));
    // The handshake travels as JSON between the two (the tests carry it).
    const carried = JSON.parse(JSON.stringify({
      deviceId: handshake.deviceId, ephemeralKey: Array.from(handshake.ephemeralKey),
      signedPreKey: Array.from(handshake.signedPreKey), oneTimePreKey: Array.from(handshake.oneTimePreKey),
    }));
    const bSession = await b.engine.KeyManager.acceptHandshake(carried);
    expect(bSession.id).toBe('session:' + hex(handshake.ephemeralKey.slice(0, 8)));
    expect(hex(bSession.recvChainKey)).toBe(hex(aSession.sendChainKey));
    const amc = a.engine.MessageCrypto;
    const bmc = b.engine.MessageCrypto;
    expect(await bmc.decrypt(await amc.encrypt('hello bilal', aSession), bSession)).toBe('hello bilal');
    expect(await amc.decrypt(await bmc.encrypt('hello alice', bSession), aSession)).toBe('hello alice');
    // A reload of the responder: its stored session picks up where it was.
    const reloaded = loadEngine({ storage: bStorage, indexedDB: bDb });
    const restored = await reloaded.engine.MessageCrypto.loadSession(bSession.id.slice('session:'.length));
    expect(snapshot(restored)).toEqual(snapshot(bSession));
    expect(await reloaded.engine.MessageCrypto.decrypt(await amc.encrypt('after reload', aSession), restored)).toBe('after reload');
  });

  test.each([
    ['another signed prekey', (h: any) => ({ ...h, signedPreKey: new Uint8Array(65).fill(4) }), 'Handshake names a signed prekey this device does not hold'],
    ['an unknown one-time prekey', (h: any) => ({ ...h, oneTimePreKey: new Uint8Array(65).fill(4) }), 'Handshake names a one-time prekey this device does not hold'],
  ])('a handshake naming %s is refused', async (_name, edit, message) => {
    const service = keyService();
    const a = device('dev-a', 'tok-a', service);
    const b = device('dev-b', 'tok-b', service);
    await a.engine.KeyManager.generateKeypair();
    await b.engine.KeyManager.generateKeypair();
    await b.engine.KeyManager.publishBundle();
    const session = await a.engine.KeyManager.performHandshake('dev-b');
    await expect(b.engine.KeyManager.acceptHandshake(edit(session.handshake))).rejects.toThrow(message);
  });

  test('a bundle without one-time prekeys agrees on the signed prekey alone', async () => {
    const service = keyService();
    const a = device('dev-a', 'tok-a', service);
    const b = device('dev-b', 'tok-b', service);
    await a.engine.KeyManager.generateKeypair();
    await b.engine.KeyManager.generateKeypair();
    await b.engine.KeyManager.publishBundle();
    const published = (b.requests[0].body as any);
    a.respond(() => ({ body: { ...published, one_time_prekeys: [] } }));
    const aSession = await a.engine.KeyManager.performHandshake('dev-b');
    expect(aSession.handshake.oneTimePreKey).toBeNull();
    const bSession = await b.engine.KeyManager.acceptHandshake(aSession.handshake);
    expect(await b.engine.MessageCrypto.decrypt(await a.engine.MessageCrypto.encrypt('x', aSession), bSession)).toBe('x');
  });
});

// ---- IndexedDB as the test sees it -------------------------------------------------------

function open(indexedDB: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open('vur-link-keys', 2);
    req.onupgradeneeded = () => {
      for (const name of ['keys', 'sessions', 'meta']) {
        if (!req.result.objectStoreNames.contains(name)) req.result.createObjectStore(name, { keyPath: 'id' });
      }
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

async function write(indexedDB: IDBFactory, store: string, record: object) {
  const db = await open(indexedDB);
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction(store, 'readwrite');
    tx.objectStore(store).put(record);
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
  db.close();
}

async function dump(indexedDB: IDBFactory): Promise<Record<string, any[]>> {
  const db = await open(indexedDB);
  const out: Record<string, any[]> = {};
  for (const store of ['keys', 'sessions', 'meta']) {
    out[store] = await new Promise<any[]>((resolve, reject) => {
      const req = db.transaction(store, 'readonly').objectStore(store).getAll();
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
  }
  db.close();
  return out;
}
