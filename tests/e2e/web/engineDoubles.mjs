// Test doubles for the two globals the engine script's voice calls need and this interface does
// not ship: `VurProtocolV2` (reports the frame cipher ready) and `VurCodec` (frames of 16-bit PCM
// behind a sequence header, sealed with Ascon-AEAD128 under the first 16 bytes of the session
// key). The cipher is the project's JavaScript Ascon reference, so a peer outside the browser can
// open and make the same frames. The script is plain text for a page: `engineDoublesScript()`.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ASCON_PATH = path.resolve(here, '../../../crypto/test/cross/ascon_aead.mjs');

// Frame: 0x56, profile, sequence (2 bytes) and timestamp (4 bytes) big-endian, then the samples
// as signed 16-bit little-endian.
export const FRAME_HEADER = 8;
export const FRAME_SAMPLES = 320;
export const FRAME_BYTES = FRAME_HEADER + 2 * FRAME_SAMPLES;
const NONCE = 16;

function framing() {
  const encodeFrame = (samples, sequence, profile, timestamp) => {
    const out = new Uint8Array(FRAME_BYTES);
    const view = new DataView(out.buffer);
    out[0] = 0x56;
    out[1] = profile & 0xff;
    view.setUint16(2, sequence, false);
    view.setUint32(4, timestamp >>> 0, false);
    for (let i = 0; i < FRAME_SAMPLES; i++) {
      const s = Math.max(-1, Math.min(1, samples[i] || 0));
      view.setInt16(FRAME_HEADER + 2 * i, Math.round(s * 32767), true);
    }
    return out;
  };
  const decodeFrame = (frame) => {
    if (!frame || frame.length !== FRAME_BYTES || frame[0] !== 0x56) return new Float32Array(0);
    const view = new DataView(frame.buffer, frame.byteOffset, frame.byteLength);
    const out = new Float32Array(FRAME_SAMPLES);
    for (let i = 0; i < FRAME_SAMPLES; i++) out[i] = view.getInt16(FRAME_HEADER + 2 * i, true) / 32768;
    return out;
  };
  const frameHeader = (frame) => {
    const view = new DataView(frame.buffer, frame.byteOffset, frame.byteLength);
    return { profile: frame[1], sequence: view.getUint16(2, false), timestamp: view.getUint32(4, false) };
  };
  return { encodeFrame, decodeFrame, frameHeader };
}

function sealing(asconEncrypt, asconDecrypt, randomBytes) {
  const encryptFrame = (frame, key) => {
    const nonce = randomBytes(NONCE);
    const sealed = asconEncrypt(key.subarray(0, 16), nonce, frame, new Uint8Array(0));
    const out = new Uint8Array(NONCE + sealed.length);
    out.set(nonce, 0);
    out.set(sealed, NONCE);
    return out;
  };
  const decryptFrame = (data, key) => {
    if (!data || data.length < NONCE + 16) return new Uint8Array(0);
    const plain = asconDecrypt(key.subarray(0, 16), data.subarray(0, NONCE), data.subarray(NONCE), new Uint8Array(0));
    return plain || new Uint8Array(0);
  };
  return { encryptFrame, decryptFrame };
}

/** The page script that installs both doubles (Ascon reference inlined). */
export function engineDoublesScript() {
  const ascon = readFileSync(ASCON_PATH, 'utf8').replace(/^export const /gm, 'const ');
  return `(function () {
'use strict';
${ascon}
const FRAME_HEADER = ${FRAME_HEADER}, FRAME_SAMPLES = ${FRAME_SAMPLES}, FRAME_BYTES = ${FRAME_BYTES}, NONCE = ${NONCE};
const { encodeFrame, decodeFrame } = (${framing.toString()})();
const randomBytes = (n) => crypto.getRandomValues(new Uint8Array(n));
const { encryptFrame, decryptFrame } = (${sealing.toString()})(asconEncrypt, asconDecrypt, randomBytes);
window.VurProtocolV2 = { isAsconReady: () => true, getWasmModule: () => ({ name: 'ascon-aead128 (test double)' }) };
window.VurCodec = { encodeFrame, decodeFrame, encryptFrame, decryptFrame };
})();`;
}

/** The same frames on the Node side, for a peer outside the browser and for checks. */
export async function nodeFrames() {
  const { asconEncrypt, asconDecrypt } = await import(ASCON_PATH);
  const { randomBytes } = await import('node:crypto');
  return { ...framing(), ...sealing(asconEncrypt, asconDecrypt, (n) => new Uint8Array(randomBytes(n))) };
}
