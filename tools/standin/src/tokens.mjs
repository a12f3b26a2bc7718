// Session tokens: the access token is a JSON Web Token (HS256) signed with a key drawn at
// start-up; the refresh token is an opaque random text kept only as its hash.
import { createHash, createHmac, randomBytes, timingSafeEqual } from 'node:crypto';

const b64url = (buf) => Buffer.from(buf).toString('base64url');

export function sha256Hex(text) {
  return createHash('sha256').update(text).digest('hex');
}

export class TokenSigner {
  constructor(key = randomBytes(32)) {
    this.key = key;
  }

  signAccess(claims) {
    const header = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
    const payload = b64url(JSON.stringify({ ...claims, jti: randomBytes(9).toString('base64url') }));
    const signature = b64url(this.mac(`${header}.${payload}`));
    return `${header}.${payload}.${signature}`;
  }

  // Claims of a well-formed token with a valid signature, else null. Expiry is the caller's
  // business, since the stand-in's clock can be moved in test mode.
  verifyAccess(token) {
    if (typeof token !== 'string') return null;
    const parts = token.split('.');
    if (parts.length !== 3) return null;
    const [header, payload, signature] = parts;
    const expected = this.mac(`${header}.${payload}`);
    const given = Buffer.from(signature, 'base64url');
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
    try {
      const claims = JSON.parse(Buffer.from(payload, 'base64url').toString('utf8'));
      return claims && typeof claims === 'object' ? claims : null;
    } catch {
      return null;
    }
  }

  mac(text) {
    return createHmac('sha256', this.key).update(text).digest();
  }
}

export function newRefreshToken() {
  return `rt_${randomBytes(32).toString('base64url')}`;
}
