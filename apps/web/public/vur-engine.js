/*
 * The engine script: voice calls carried frame by frame through the service's relay, message
 * encryption under HKDF-SHA256 key chains, and the device's key store in IndexedDB, for host
 * pages that drive them. A plain script (no modules, no build step): it runs once when loaded
 * and publishes window.VurEngine.
 *
 * The voice path needs two globals that a host page provides: VurProtocolV2 (the Ascon-AEAD128
 * module loader) and VurCodec (frame codec and frame cipher). Without them no call starts.
 */
// @ts-check
(function () {
  'use strict';

  /** @type {any} */
  const root = window;

  // ---- shared helpers --------------------------------------------------------------------

  const TOKEN_KEY = 'vur-token';
  const DEVICE_ID_KEY = 'vur-device-id';

  /** @param {string} key */
  function readStorage(key) {
    try {
      return root.localStorage.getItem(key);
    } catch {
      return null;
    }
  }

  /** The bearer token for the service, or null. */
  function getToken() {
    const token = readStorage(TOKEN_KEY);
    return token ? token : null;
  }

  function newUuid() {
    if (root.crypto && typeof root.crypto.randomUUID === 'function') return root.crypto.randomUUID();
    const b = root.crypto.getRandomValues(new Uint8Array(16));
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    const h = toHex(b);
    return h.slice(0, 8) + '-' + h.slice(8, 12) + '-' + h.slice(12, 16) + '-' + h.slice(16, 20) + '-' + h.slice(20);
  }

  /** This browser profile's device id, made and kept on first use. */
  function getDeviceId() {
    const stored = readStorage(DEVICE_ID_KEY);
    if (stored) return stored;
    const id = newUuid();
    try {
      root.localStorage.setItem(DEVICE_ID_KEY, id);
    } catch {
      // Without storage the id lives for this page only.
    }
    return id;
  }

  // The interface publishes its one service setting on the document element; a host page
  // without it is taken to be served by the service itself.
  function serviceBase() {
    const element = root.document && root.document.documentElement;
    const named = element ? element.getAttribute('data-service-base') : null;
    const protocol = root.location ? root.location.protocol : '';
    const base = String(named || (protocol === 'http:' || protocol === 'https:' ? root.location.origin : '')).replace(/\/+$/, '');
    if (!/^https?:\/\/[^/?#\s]+$/.test(base)) throw new Error('Service address unknown');
    return base;
  }

  /** The relay's address: the service origin with ws/wss in place of http/https. */
  function relayEndpoint() {
    return serviceBase().replace(/^http/, 'ws') + '/ws/v2/voice';
  }

  /**
   * Linear interpolation from one rate to another; equal rates hand the input back.
   * @param {Float32Array} input @param {number} fromRate @param {number} toRate
   * @returns {Float32Array}
   */
  function resample(input, fromRate, toRate) {
    if (fromRate === toRate) return input;
    const ratio = fromRate / toRate;
    const length = Math.round(input.length / ratio);
    const out = new Float32Array(length);
    const last = input.length - 1;
    for (let i = 0; i < length; i++) {
      const position = i * ratio;
      const lo = Math.min(Math.floor(position), last);
      const hi = Math.min(lo + 1, last);
      const fraction = position - Math.floor(position);
      out[i] = input[lo] + fraction * (input[hi] - input[lo]);
    }
    return out;
  }

  /** @param {Uint8Array} b */
  function toHex(b) {
    let s = '';
    for (let i = 0; i < b.length; i++) s += (b[i] < 16 ? '0' : '') + b[i].toString(16);
    return s;
  }

  /** 32 bytes from 64 hex digits, else null. @param {unknown} text */
  function sessionKeyFromHex(text) {
    if (typeof text !== 'string' || !/^[0-9a-fA-F]{64}$/.test(text)) return null;
    const out = new Uint8Array(32);
    for (let i = 0; i < 32; i++) out[i] = parseInt(text.slice(2 * i, 2 * i + 2), 16);
    return out;
  }

  /** Bytes from a Uint8Array, an ArrayBuffer, another view or an array of numbers. @param {any} value */
  function bytes(value) {
    if (value instanceof Uint8Array) return value;
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    if (Object.prototype.toString.call(value) === '[object ArrayBuffer]') return new Uint8Array(value);
    if (Array.isArray(value)) return Uint8Array.from(value);
    throw new TypeError('Expected bytes');
  }

  /** @param {Uint8Array} b */
  function toBase64(b) {
    let s = '';
    for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode.apply(null, Array.from(b.subarray(i, i + 0x8000)));
    return root.btoa(s);
  }

  /** @param {string} text */
  function fromBase64(text) {
    const s = root.atob(text);
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  }

  /** @param {Uint8Array} a @param {Uint8Array} b */
  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    let diff = 0;
    for (let i = 0; i < a.length; i++) diff |= a[i] ^ b[i];
    return diff === 0;
  }

  /** @param {string} text */
  const utf8 = (text) => new TextEncoder().encode(text);

  /**
   * A JSON request to the service with the engine's token; a non-success status throws.
   * @param {string} path @param {unknown} body @param {string} token
   */
  async function postJson(path, body, token) {
    const response = await root.fetch(serviceBase() + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error('Server returned ' + response.status);
    const text = await response.text();
    if (!text) return {};
    try {
      const value = JSON.parse(text);
      return value && typeof value === 'object' ? value : {};
    } catch {
      return {};
    }
  }

  // ---- voice calls: constants, audio processors and pure helpers ---------------------------

  const NATIVE_RATE = 48000;
  const CODEC_RATE = 16000;
  const FRAME_MS = 20;
  const CODEC_FRAME = 320;
  const CAPTURE_FRAME = 960;
  const JITTER_DEPTH = 3;
  const RELAY_TIMEOUT_MS = 10000;
  const PROFILES = ['ultralow', 'low', 'standard', 'high'];
  // Script processors take only powers of two from 256 to 16384; the capture side re-cuts
  // their blocks into 20 ms frames, keeping what is left over for the next frame.
  const FALLBACK_BLOCK = 1024;
  const SOCKET_OPEN = 1;

  const CAPTURE_PROCESSOR = `
class VurCaptureProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.buffer = new Float32Array(${CAPTURE_FRAME});
    this.filled = 0;
    this.running = true;
    this.port.onmessage = (event) => { if (event.data === 'stop') this.running = false; };
  }
  process(inputs) {
    if (!this.running) return false;
    const channel = inputs[0] && inputs[0][0];
    if (!channel) return true;
    let at = 0;
    while (at < channel.length) {
      const n = Math.min(this.buffer.length - this.filled, channel.length - at);
      this.buffer.set(channel.subarray(at, at + n), this.filled);
      this.filled += n;
      at += n;
      if (this.filled === this.buffer.length) {
        const pcm = this.buffer;
        this.port.postMessage({ type: 'frame', pcm }, [pcm.buffer]);
        this.buffer = new Float32Array(${CAPTURE_FRAME});
        this.filled = 0;
      }
    }
    return true;
  }
}
registerProcessor('vur-capture-processor', VurCaptureProcessor);
`;

  const PLAYBACK_PROCESSOR = `
class VurPlaybackProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;
    this.running = true;
    this.port.onmessage = (event) => {
      const data = event.data;
      if (data === 'stop') {
        this.running = false;
        this.queue = [];
      } else if (data && data.type === 'pcm') {
        this.queue.push(Float32Array.from(data.samples));
      }
    };
  }
  process(inputs, outputs) {
    if (!this.running) return false;
    const out = outputs[0] && outputs[0][0];
    if (!out) return true;
    let i = 0;
    while (i < out.length && this.queue.length > 0) {
      const head = this.queue[0];
      const n = Math.min(out.length - i, head.length - this.offset);
      out.set(head.subarray(this.offset, this.offset + n), i);
      i += n;
      this.offset += n;
      if (this.offset >= head.length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    out.fill(0, i);
    return true;
  }
}
registerProcessor('vur-playback-processor', VurPlaybackProcessor);
`;

  /** The browser's network information, standard or vendor-prefixed. */
  function connectionInfo() {
    const nav = root.navigator || {};
    return nav.connection || nav.mozConnection || nav.webkitConnection || null;
  }

  /** Profile index from the network information; the tests run in this order. */
  function detectProfile() {
    const c = connectionInfo();
    if (!c) return 2;
    const type = c.effectiveType || c.type;
    const downlink = typeof c.downlink === 'number' ? c.downlink : null;
    if (type === 'slow-2g' || type === '2g') return 0;
    if (type === '3g' || (downlink !== null && downlink < 1)) return 1;
    if (type === '4g' || (downlink !== null && downlink >= 1 && downlink < 10)) return 2;
    if (downlink !== null && downlink >= 10) return 3;
    return 2;
  }

  /** Whole minutes and remaining seconds, two digits each. @param {number} seconds */
  function formatElapsed(seconds) {
    const minutes = Math.floor(seconds / 60);
    const rest = seconds % 60;
    return String(minutes).padStart(2, '0') + ':' + String(rest).padStart(2, '0');
  }

  function audioWorkletSupported() {
    const Ctx = root.AudioContext || root.webkitAudioContext;
    return typeof root.AudioWorkletNode === 'function' && !!Ctx && 'audioWorklet' in Ctx.prototype;
  }

  /**
   * Cuts blocks of any size into frames of `size` samples; a remainder waits for the next block.
   * @param {number} size @param {(frame: Float32Array) => void} deliver
   */
  function frameCutter(size, deliver) {
    let pending = new Float32Array(size);
    let filled = 0;
    return (/** @type {Float32Array} */ block) => {
      let at = 0;
      while (at < block.length) {
        const n = Math.min(size - filled, block.length - at);
        pending.set(block.subarray(at, at + n), filled);
        filled += n;
        at += n;
        if (filled === size) {
          const frame = pending;
          pending = new Float32Array(size);
          filled = 0;
          deliver(frame);
        }
      }
    };
  }

  /**
   * Fills `out` from a queue of sample blocks, across block boundaries, zeros where it runs dry.
   * @param {{blocks: Float32Array[], offset: number}} queue @param {Float32Array} out
   */
  function fillFromQueue(queue, out) {
    let i = 0;
    while (i < out.length && queue.blocks.length > 0) {
      const head = queue.blocks[0];
      const n = Math.min(out.length - i, head.length - queue.offset);
      out.set(head.subarray(queue.offset, queue.offset + n), i);
      i += n;
      queue.offset += n;
      if (queue.offset >= head.length) {
        queue.blocks.shift();
        queue.offset = 0;
      }
    }
    out.fill(0, i);
  }

  // Calls are sealed frame by frame with the host page's cipher module; without it every call is
  // refused. A host may load the module after this script, so this is asked at each use.
  function frameModuleReady() {
    const protocol = root.VurProtocolV2;
    try {
      if (!protocol || typeof protocol.isAsconReady !== 'function' || !protocol.isAsconReady()) return false;
    } catch {
      return false;
    }
    const codec = root.VurCodec;
    return !!codec && ['encodeFrame', 'decodeFrame', 'encryptFrame', 'decryptFrame']
      .every((name) => typeof codec[name] === 'function');
  }

  // A step of a call attempt that finds the call ended in the meantime stops with this.
  class CallSuperseded extends Error {
    constructor() {
      super('Call ended');
    }
  }

  // ---- frame path --------------------------------------------------------------------------
  // One call's codec state, session key and jitter buffer. Capture frames (20 ms at 48 kHz) are
  // resampled to the codec rate, encoded and sealed; sealed frames from the relay are opened,
  // decoded (a lost frame concealed with the previous one, faded) and played from a short
  // jitter buffer. It knows nothing of sockets or devices: the call hands frames in and out.

  /** @param {any} cipher the host page's codec and frame cipher (`VurCodec`) */
  function newFramePath(cipher) {
    /** @type {Uint8Array | null} */
    let sessionKey = root.crypto.getRandomValues(new Uint8Array(32));
    const encoder = { sequence: 0, timestamp: 0 };
    /** @type {Float32Array} */
    let previous = new Float32Array(CODEC_FRAME);
    /** @type {Float32Array[]} */
    let jitter = [];
    /** @type {any} */
    let drainTimer = null;
    const counts = { txFrames: 0, rxFrames: 0, rxDropped: 0 };

    return {
      counts,
      jitterDepth: () => jitter.length,

      /** The key the service or the peer names for the call; a malformed one is ignored. @param {unknown} hex */
      takeSessionKey(hex) {
        const key = sessionKeyFromHex(hex);
        if (!key) return;
        if (sessionKey) sessionKey.fill(0);
        sessionKey = key;
      },

      /** A sealed frame for the relay, or null when it could not be made. @param {Float32Array} pcm @param {number} profile */
      seal(pcm, profile) {
        if (!sessionKey) return null;
        let samples = resample(pcm, NATIVE_RATE, CODEC_RATE);
        if (samples.length !== CODEC_FRAME) {
          const fitted = new Float32Array(CODEC_FRAME);
          fitted.set(samples.length > CODEC_FRAME ? samples.subarray(0, CODEC_FRAME) : samples);
          samples = fitted;
        }
        let sealed;
        try {
          const frame = cipher.encodeFrame(samples, encoder.sequence, profile, encoder.timestamp);
          encoder.sequence = (encoder.sequence + 1) & 0xffff;
          encoder.timestamp += CODEC_FRAME;
          sealed = cipher.encryptFrame(frame, sessionKey);
        } catch (err) {
          console.error('[VurVoiceCall] frame not sent:', err);
          return null;
        }
        counts.txFrames += 1;
        return sealed;
      },

      /**
       * A sealed frame from the relay into the jitter buffer; playback starts once the buffer
       * holds JITTER_DEPTH frames, one frame to `play` every 20 ms from then on.
       * @param {Uint8Array} data @param {(frame: Float32Array | undefined) => void} play
       */
      open(data, play) {
        if (!sessionKey) return;
        let plain = null;
        try {
          plain = cipher.decryptFrame(data, sessionKey);
        } catch {
          plain = null;
        }
        if (!plain || plain.length === 0) {
          counts.rxDropped += 1;
          return;
        }
        let samples = null;
        try {
          samples = cipher.decodeFrame(plain);
        } catch {
          samples = null;
        }
        if (!samples || samples.length === 0) {
          // Conceal the loss: the previous frame again, faded out linearly.
          const faded = new Float32Array(previous.length);
          for (let i = 0; i < previous.length; i++) faded[i] = previous[i] * (1 - 0.5 * i / previous.length);
          samples = faded;
        }
        if (!samples || samples.length === 0) {
          counts.rxDropped += 1;
          return;
        }
        previous = samples instanceof Float32Array ? samples : Float32Array.from(samples);
        counts.rxFrames += 1;
        jitter.push(previous);
        if (drainTimer === null && jitter.length >= JITTER_DEPTH) {
          drainTimer = setInterval(() => play(jitter.shift()), FRAME_MS);
        }
      },

      close() {
        clearInterval(drainTimer);
        drainTimer = null;
        jitter = [];
        if (sessionKey) sessionKey.fill(0);
        sessionKey = null;
      },
    };
  }

  // ---- audio devices -----------------------------------------------------------------------
  // The microphone and the speakers of one call: an AudioWorklet where the browser has one,
  // script processors otherwise. `onFrame` receives 20 ms capture frames at 48 kHz; `isCurrent`
  // says whether the call that asked is still the one under way, so that a device opened after
  // the call ended is closed again at once.

  /** @param {AudioContext} context @param {boolean} smoothing */
  function makeAnalyser(context, smoothing) {
    const analyser = context.createAnalyser();
    analyser.fftSize = 256;
    if (smoothing) analyser.smoothingTimeConstant = 0.8;
    return analyser;
  }

  /** @param {AudioContext} context */
  function resumeContext(context) {
    // A context made outside a user gesture may start suspended.
    if (context.state === 'suspended' && typeof context.resume === 'function') context.resume().catch(() => {});
  }

  /** @param {AudioContext} context @param {string} source */
  async function loadProcessor(context, source) {
    const url = URL.createObjectURL(new Blob([source], { type: 'application/javascript' }));
    try {
      await context.audioWorklet.addModule(url);
    } finally {
      URL.revokeObjectURL(url);
    }
  }

  /** @param {MediaStream | null} stream */
  function stopStream(stream) {
    if (!stream) return;
    for (const track of stream.getTracks()) track.stop();
  }

  /** @param {boolean} withRate */
  function microphone(withRate) {
    const devices = root.navigator && root.navigator.mediaDevices;
    if (!devices || typeof devices.getUserMedia !== 'function') throw new Error('Microphone not available');
    /** @type {any} */
    const audio = { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1 };
    if (withRate) audio.sampleRate = NATIVE_RATE;
    return devices.getUserMedia({ audio, video: false });
  }

  function newAudioContext() {
    const Ctx = root.AudioContext || root.webkitAudioContext;
    if (!Ctx) throw new Error('Web Audio not available');
    return new Ctx({ sampleRate: NATIVE_RATE });
  }

  /** @param {MediaStream} stream @param {(pcm: Float32Array) => void} onFrame @param {() => boolean} isCurrent */
  async function workletAudio(stream, onFrame, isCurrent) {
    const context = newAudioContext();
    try {
      resumeContext(context);
      const localAnalyser = makeAnalyser(context, true);
      const remoteAnalyser = makeAnalyser(context, true);
      await loadProcessor(context, CAPTURE_PROCESSOR);
      await loadProcessor(context, PLAYBACK_PROCESSOR);
      if (!isCurrent()) throw new CallSuperseded();
      const source = context.createMediaStreamSource(stream);
      source.connect(localAnalyser);
      const captureNode = new root.AudioWorkletNode(context, 'vur-capture-processor', {
        numberOfInputs: 1, numberOfOutputs: 0, channelCount: 1, channelCountMode: 'explicit',
      });
      captureNode.port.onmessage = (/** @type {MessageEvent} */ event) => {
        const data = event.data;
        if (data && data.type === 'frame' && data.pcm) onFrame(data.pcm);
      };
      source.connect(captureNode);
      const playbackNode = new root.AudioWorkletNode(context, 'vur-playback-processor', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      });
      playbackNode.connect(remoteAnalyser);
      remoteAnalyser.connect(context.destination);
      return { path: 'worklet', context, stream, nodes: [source, captureNode, playbackNode, localAnalyser, remoteAnalyser],
        captureNode, playbackNode, playbackQueue: null, localAnalyser, remoteAnalyser };
    } catch (err) {
      context.close().catch(() => {});
      throw err;
    }
  }

  /** @param {(pcm: Float32Array) => void} onFrame @param {() => boolean} isCurrent */
  async function fallbackAudio(onFrame, isCurrent) {
    const stream = await microphone(false);
    if (!isCurrent()) {
      stopStream(stream);
      throw new CallSuperseded();
    }
    let context = null;
    try {
      context = newAudioContext();
      resumeContext(context);
      const localAnalyser = makeAnalyser(context, false);
      const remoteAnalyser = makeAnalyser(context, true);
      const source = context.createMediaStreamSource(stream);
      source.connect(localAnalyser);
      const cut = frameCutter(CAPTURE_FRAME, onFrame);
      const captureNode = context.createScriptProcessor(FALLBACK_BLOCK, 1, 1);
      captureNode.onaudioprocess = (/** @type {AudioProcessingEvent} */ event) => cut(event.inputBuffer.getChannelData(0));
      const silence = context.createGain();
      silence.gain.value = 0;
      source.connect(captureNode);
      captureNode.connect(silence);
      silence.connect(context.destination);
      const playbackQueue = { blocks: [], offset: 0 };
      const playbackNode = context.createScriptProcessor(FALLBACK_BLOCK, 1, 1);
      playbackNode.onaudioprocess = (/** @type {AudioProcessingEvent} */ event) => fillFromQueue(playbackQueue, event.outputBuffer.getChannelData(0));
      playbackNode.connect(remoteAnalyser);
      remoteAnalyser.connect(context.destination);
      return { path: 'script-processor', context, stream, nodes: [source, captureNode, silence, playbackNode, localAnalyser, remoteAnalyser],
        captureNode, playbackNode, playbackQueue, localAnalyser, remoteAnalyser };
    } catch (err) {
      stopStream(stream);
      if (context) context.close().catch(() => {});
      throw err;
    }
  }

  /**
   * The call's devices, or CallSuperseded when the call ended while they opened.
   * @param {(pcm: Float32Array) => void} onFrame @param {() => boolean} isCurrent @param {boolean} logFallback
   */
  async function openAudio(onFrame, isCurrent, logFallback) {
    let audio;
    if (audioWorkletSupported()) {
      const stream = await microphone(true);
      if (!isCurrent()) {
        stopStream(stream);
        throw new CallSuperseded();
      }
      try {
        audio = await workletAudio(stream, onFrame, isCurrent);
      } catch (err) {
        stopStream(stream);
        if (err instanceof CallSuperseded) throw err;
        if (logFallback) {
          console.warn('[VurVoiceCall] AudioWorklet failed, falling back to ScriptProcessor:', err && /** @type {any} */ (err).message);
        }
        audio = await fallbackAudio(onFrame, isCurrent);
      }
    } else {
      audio = await fallbackAudio(onFrame, isCurrent);
    }
    if (!isCurrent()) {
      releaseAudio(audio);
      throw new CallSuperseded();
    }
    return audio;
  }

  /** One decoded frame (codec rate) to the speakers. @param {any} audio @param {Float32Array | undefined} frame */
  function playFrame(audio, frame) {
    if (!frame || !audio) return;
    const samples = resample(frame, CODEC_RATE, NATIVE_RATE);
    if (audio.playbackQueue) audio.playbackQueue.blocks.push(samples);
    else audio.playbackNode.port.postMessage({ type: 'pcm', samples: Array.from(samples) });
  }

  /** @param {any} audio */
  function releaseAudio(audio) {
    for (const node of [audio.captureNode, audio.playbackNode]) {
      if (node.port) node.port.postMessage('stop');
      else node.onaudioprocess = null;
    }
    for (const node of audio.nodes) {
      try {
        node.disconnect();
      } catch {
        // Already disconnected.
      }
    }
    stopStream(audio.stream);
    audio.context.close().catch(() => {});
  }

  /** Mean of an analyser's frequency bins, 0 to 1. @param {AnalyserNode | undefined} analyser */
  function level(analyser) {
    if (!analyser) return 0;
    const data = new Uint8Array(analyser.frequencyBinCount);
    analyser.getByteFrequencyData(data);
    if (data.length === 0) return 0;
    let sum = 0;
    for (let i = 0; i < data.length; i++) sum += data[i];
    return sum / data.length / 255;
  }

  // ---- relay -------------------------------------------------------------------------------
  // The call's WebSocket to the codec relay: sealed frames both ways (binary) and control
  // messages from the service (text). Connecting settles once: open, failure, time-out, or the
  // call's end; after `close` no handler of the socket runs again.

  /** The browser's message, with the token (which the relay address carries) taken out. @param {unknown} err @param {string} token */
  function withoutToken(err, token) {
    let text = String(err && /** @type {any} */ (err).message ? /** @type {any} */ (err).message : err);
    for (const secret of [token, encodeURIComponent(token)]) if (secret) text = text.split(secret).join('…');
    return text;
  }

  /** @param {WebSocket} ws */
  function detach(ws) {
    ws.onopen = null;
    ws.onmessage = null;
    ws.onerror = null;
    ws.onclose = null;
  }

  /**
   * @param {string} callId @param {string | null} peerId
   * @param {{onControl: (message: any) => void, onFrame: (data: Uint8Array) => void, onClosed: (code: number) => void}} on
   */
  function openRelay(callId, peerId, on) {
    /** @type {WebSocket | null} */
    let ws = null;
    /** @type {null | (() => void)} */
    let abort = null;
    const relay = {
      /** @param {Uint8Array} sealed */
      send(sealed) {
        if (ws && ws.readyState === SOCKET_OPEN) ws.send(sealed);
      },
      close() {
        if (abort) abort();
        const socket = ws;
        ws = null;
        if (!socket) return;
        detach(socket);
        try {
          socket.close();
        } catch {
          // Closing a socket that never opened may throw in some browsers.
        }
      },
      /** @type {Promise<void>} */
      ready: Promise.resolve(),
    };
    relay.ready = new Promise((resolve, reject) => {
      const token = getToken();
      if (!token) {
        reject(new Error('Not authenticated'));
        return;
      }
      /** @type {WebSocket} */
      let socket;
      try {
        const url = relayEndpoint() + '?token=' + encodeURIComponent(token) + '&call_id=' + encodeURIComponent(callId)
          + '&peer_id=' + encodeURIComponent(peerId || getDeviceId());
        socket = new root.WebSocket(url);
      } catch (err) {
        reject(new Error('WebSocket creation failed: ' + withoutToken(err, token)));
        return;
      }
      socket.binaryType = 'arraybuffer';
      ws = socket;
      let opened = false;
      let settled = false;
      const settle = () => {
        settled = true;
        clearTimeout(timeout);
        abort = null;
      };
      const timeout = setTimeout(() => {
        if (settled || socket.readyState !== 0) return;
        settle();
        detach(socket);
        if (ws === socket) ws = null;
        socket.close();
        reject(new Error('Codec relay connection timeout'));
      }, RELAY_TIMEOUT_MS);
      abort = () => {
        if (settled) return;
        settle();
        reject(new CallSuperseded());
      };
      socket.onopen = () => {
        opened = true;
        console.log('[VurVoiceCall] codec relay connected');
        if (!settled) {
          settle();
          resolve(undefined);
        }
      };
      socket.onerror = () => {
        if (!opened && !settled) {
          settle();
          reject(new Error('Codec relay connection failed'));
        }
      };
      socket.onclose = (/** @type {CloseEvent} */ event) => {
        console.log('[VurVoiceCall] codec relay closed: ' + event.code);
        if (!opened && !settled) {
          settle();
          reject(new Error('Codec relay connection failed'));
        }
        if (ws !== socket) return;
        ws = null;
        on.onClosed(event.code);
      };
      socket.onmessage = (/** @type {MessageEvent} */ event) => {
        if (ws !== socket) return;
        const data = event.data;
        if (typeof data === 'string') {
          let message;
          try {
            message = JSON.parse(data);
          } catch {
            return;
          }
          on.onControl(message);
        } else if (data && (ArrayBuffer.isView(data) || Object.prototype.toString.call(data) === '[object ArrayBuffer]')) {
          on.onFrame(bytes(data));
        }
      };
    });
    return relay;
  }

  // ---- voice call --------------------------------------------------------------------------
  // The page's one relay call: placing, answering and ending it, its state and events. The call
  // record holds only what belongs to the call itself; the frame path, the devices and the relay
  // are its parts, made when a call starts and released when it ends.

  const VurVoiceCall = (() => {
    /** @type {Map<string, Function[]>} */
    const listeners = new Map();
    const call = {
      state: 'idle',
      /** @type {string | null} */ callId: null,
      /** @type {string | null} */ peerId: null,
      muted: false,
      speaker: false,
      startTime: 0,
      /** @type {any} */ timer: null,
      profileIndex: 2,
      // Raised by every clean-up, so that set-up steps still under way know they are stale.
      attempt: 0,
      /** @type {null | {info: any, listener: () => void}} */ adaptive: null,
      /** @type {null | ReturnType<typeof newFramePath>} */ frames: null,
      /** @type {any} */ audio: null,
      /** @type {null | ReturnType<typeof openRelay>} */ relay: null,
    };

    /** @param {string} event @param {unknown} payload */
    function emit(event, payload) {
      const list = listeners.get(event);
      if (!list) return;
      for (const handler of list.slice()) {
        try {
          handler(payload);
        } catch (err) {
          console.error('[VurVoiceCall] listener error:', err);
        }
      }
    }

    /** @param {string} to */
    function setState(to) {
      const from = call.state;
      call.state = to;
      console.log('[VurVoiceCall] state: ' + from + ' -> ' + to);
      emit('stateChange', { from, to });
    }

    /** @param {string} prefix */
    function refuseUnencrypted(prefix) {
      const message = prefix + 'Ascon WASM encryption module not loaded. '
        + 'Call requires E2E encryption — XOR fallback is not permitted.';
      console.error('[VurVoiceCall] ' + message);
      emit('error', { type: 'encryption_unavailable', message });
      return new Error(message);
    }

    /** @param {number} attempt */
    function ensureCurrent(attempt) {
      if (attempt !== call.attempt) throw new CallSuperseded();
    }

    function startFramePath() {
      const protocol = root.VurProtocolV2;
      if (typeof protocol.getWasmModule === 'function') protocol.getWasmModule();
      call.frames = newFramePath(root.VurCodec);
    }

    /** @param {Float32Array} pcm */
    function sendFrame(pcm) {
      if (call.muted || call.state !== 'active' || !call.frames) return;
      const sealed = call.frames.seal(pcm, call.profileIndex);
      if (sealed && call.relay) call.relay.send(sealed);
    }

    /** @param {Uint8Array} data */
    function receiveFrame(data) {
      if (call.state !== 'active' || !call.frames) return;
      call.frames.open(data, (frame) => playFrame(call.audio, frame));
    }

    /** @param {number} attempt @param {boolean} logFallback */
    async function startAudio(attempt, logFallback) {
      call.audio = await openAudio(sendFrame, () => attempt === call.attempt, logFallback);
    }

    /** @param {string} callId */
    function connectRelay(callId) {
      call.relay = openRelay(callId, call.peerId, {
        onControl: handleControl,
        onFrame: receiveFrame,
        onClosed(code) {
          call.relay = null;
          if (call.state === 'active' || call.state === 'connecting') {
            emit('error', { type: 'relay_closed', code });
            endCall();
          }
        },
      });
      return call.relay.ready;
    }

    /** "active", the timer, then (for the callee) the adaptive profile, then `connected`. @param {() => void} [before] */
    function becomeActive(before) {
      setState('active');
      call.startTime = Date.now();
      clearInterval(call.timer);
      call.timer = setInterval(() => {
        if (call.state !== 'active') return;
        const elapsed = Math.floor((Date.now() - call.startTime) / 1000);
        emit('timer', { elapsed, display: formatElapsed(elapsed) });
      }, 1000);
      if (before) before();
      emit('connected', { callId: call.callId });
    }

    /** @param {unknown} hex */
    function takeSessionKey(hex) {
      if (call.frames) call.frames.takeSessionKey(hex);
    }

    /** A control message from the relay or from the host page's signalling. @param {any} message */
    function handleControl(message) {
      if (!message || typeof message !== 'object') return;
      // Messages about another call, or when there is none, are not about this one.
      if (call.state === 'idle' || call.state === 'ended') return;
      if (message.call_id != null && call.callId != null && String(message.call_id) !== call.callId) return;
      switch (message.type) {
        case 'call.accepted':
          if (call.state !== 'ringing') return;
          setState('connecting');
          takeSessionKey(message.session_key);
          becomeActive();
          break;
        case 'call.rejected':
          emit('rejected', { callId: call.callId });
          endCall();
          break;
        case 'call.ended':
          emit('ended', { callId: call.callId, reason: message.reason || 'remote' });
          endCall();
          break;
        case 'call.session_key':
          takeSessionKey(message.key);
          break;
        case 'call.quality':
          emit('quality', { rtt: message.rtt, loss: message.loss, jitter: message.jitter });
          break;
        default:
          break;
      }
    }

    // The codec profile follows the browser's network information while the call is active.
    function startAdaptive() {
      stopAdaptive();
      const info = connectionInfo();
      if (!info || typeof info.addEventListener !== 'function') return;
      const listener = () => {
        if (call.state !== 'active') return;
        const index = detectProfile();
        if (index === call.profileIndex) return;
        call.profileIndex = index;
        emit('profileChange', { profile: index, name: PROFILES[index] });
        console.log('[VurVoiceCall] adaptive profile -> ' + PROFILES[index]);
      };
      info.addEventListener('change', listener);
      call.adaptive = { info, listener };
    }

    function stopAdaptive() {
      if (!call.adaptive) return;
      call.adaptive.info.removeEventListener('change', call.adaptive.listener);
      call.adaptive = null;
    }

    /** @param {unknown} peer */
    async function startCall(peer) {
      if (call.state !== 'idle') {
        emit('error', { type: 'invalid_state', message: 'Call already in progress' });
        throw new Error('Call already in progress');
      }
      if (!frameModuleReady()) throw refuseUnencrypted('Cannot start call: ');
      const attempt = call.attempt;
      call.peerId = peer == null ? null : String(peer);
      call.profileIndex = detectProfile();
      setState('ringing');
      try {
        startFramePath();
        await startAudio(attempt, true);
        const token = getToken();
        if (!token) throw new Error('Not authenticated');
        const answer = await postJson('/api/v1/calls/initiate', {
          peer_device_id: call.peerId, call_type: 'audio', codec: 'vur-codec', profile: PROFILES[call.profileIndex],
          transport: 'websocket', device_id: getDeviceId(),
        }, token);
        const callId = answer.call_id != null ? answer.call_id : answer.id;
        if (attempt !== call.attempt) {
          // Ended while the service placed it: end it there too.
          if (callId != null) postEnd(String(callId));
          throw new CallSuperseded();
        }
        if (callId == null || callId === '') throw new Error('Server returned no call id');
        call.callId = String(callId);
        takeSessionKey(answer.session_key);
        emit('ringing', { callId: call.callId, peerId: call.peerId });
        await connectRelay(call.callId);
        ensureCurrent(attempt);
        startAdaptive();
      } catch (err) {
        if (err instanceof CallSuperseded || attempt !== call.attempt) throw err;
        console.error('[VurVoiceCall] startCall failed:', err);
        emit('error', { type: 'start_failed', message: err && /** @type {any} */ (err).message });
        endCall();
        throw err;
      }
    }

    /** @param {unknown} id */
    async function acceptCall(id) {
      if (call.state !== 'idle') {
        emit('error', { type: 'invalid_state', message: 'Cannot accept, already in call' });
        throw new Error('Already in call');
      }
      if (!frameModuleReady()) throw refuseUnencrypted('Cannot accept call: ');
      const attempt = call.attempt;
      call.callId = id == null ? null : String(id);
      call.profileIndex = detectProfile();
      setState('connecting');
      try {
        startFramePath();
        await startAudio(attempt, false);
        const token = getToken();
        if (!token) throw new Error('Not authenticated');
        const answer = await postJson('/api/v1/calls/' + encodeURIComponent(String(call.callId)) + '/accept', {
          codec: 'vur-codec', profile: PROFILES[call.profileIndex], transport: 'websocket', device_id: getDeviceId(),
        }, token);
        ensureCurrent(attempt);
        takeSessionKey(answer.session_key);
        if (answer.peer_device_id) call.peerId = String(answer.peer_device_id);
        await connectRelay(String(call.callId));
        ensureCurrent(attempt);
        becomeActive(startAdaptive);
      } catch (err) {
        if (err instanceof CallSuperseded || attempt !== call.attempt) throw err;
        console.error('[VurVoiceCall] acceptCall failed:', err);
        emit('error', { type: 'accept_failed', message: err && /** @type {any} */ (err).message });
        endCall();
        throw err;
      }
    }

    /** @param {string} callId */
    function postEnd(callId) {
      const token = getToken();
      if (!token) return;
      postJson('/api/v1/calls/' + encodeURIComponent(callId) + '/end', { device_id: getDeviceId() }, token).catch(() => {});
    }

    /** @param {string} callId */
    function sendEndSignal(callId) {
      const message = { type: 'call.end', call_id: callId };
      const ws = root.ws;
      if (ws && typeof ws.send === 'function' && ws.readyState === SOCKET_OPEN) {
        try {
          ws.send(JSON.stringify(message));
          return;
        } catch (err) {
          console.error('[VurVoiceCall] signaling error:', err);
          return;
        }
      }
      const token = getToken();
      if (!token) return;
      postJson('/api/v1/calls/signal', message, token).catch((err) => console.error('[VurVoiceCall] signaling error:', err));
    }

    function cleanup() {
      call.attempt += 1;
      clearInterval(call.timer);
      call.timer = null;
      const relay = call.relay;
      call.relay = null;
      if (relay) relay.close();
      const audio = call.audio;
      call.audio = null;
      if (audio) releaseAudio(audio);
      stopAdaptive();
      const frames = call.frames;
      call.frames = null;
      if (frames) frames.close();
      call.callId = null;
      call.peerId = null;
      call.muted = false;
    }

    const frameCounts = () => (call.frames ? { ...call.frames.counts } : { txFrames: 0, rxFrames: 0, rxDropped: 0 });

    function endCall() {
      if (call.state === 'idle' || call.state === 'ended') return;
      const wasActive = call.state === 'active';
      const callId = call.callId;
      const duration = wasActive ? Math.floor((Date.now() - call.startTime) / 1000) : 0;
      const stats = frameCounts();
      setState('ended');
      if (callId) {
        postEnd(callId);
        sendEndSignal(callId);
      }
      emit('callEnded', { callId, duration, stats });
      cleanup();
      setState('idle');
    }

    function toggleMute() {
      call.muted = !call.muted;
      if (call.audio) for (const track of call.audio.stream.getAudioTracks()) track.enabled = !call.muted;
      emit('muteChange', { muted: call.muted });
      return call.muted;
    }

    function toggleSpeaker() {
      call.speaker = !call.speaker;
      emit('speakerChange', { speaker: call.speaker });
      return call.speaker;
    }

    const getLocalLevel = () => level(call.audio ? call.audio.localAnalyser : undefined);
    const getRemoteLevel = () => level(call.audio ? call.audio.remoteAnalyser : undefined);

    function getStats() {
      return {
        state: call.state,
        callId: call.callId,
        peerId: call.peerId,
        muted: call.muted,
        speaker: call.speaker,
        profile: PROFILES[call.profileIndex],
        profileIndex: call.profileIndex,
        ...frameCounts(),
        jitterDepth: call.frames ? call.frames.jitterDepth() : 0,
        localLevel: getLocalLevel(),
        remoteLevel: getRemoteLevel(),
        elapsed: call.startTime ? Math.floor((Date.now() - call.startTime) / 1000) : 0,
      };
    }

    /** Call signalling from the host page's main WebSocket. @param {any} message */
    function handleSignaling(message) {
      if (!message || typeof message !== 'object') return;
      if (message.type === 'call.incoming') {
        if (call.state !== 'idle') return;
        call.callId = message.call_id == null ? null : String(message.call_id);
        const peer = message.from_device_id || message.peer_id;
        call.peerId = peer == null ? null : String(peer);
        emit('incoming', {
          callId: call.callId,
          peerId: call.peerId,
          callerName: message.caller_name || 'Unknown',
          callType: message.call_type || 'audio',
        });
        return;
      }
      if (['call.accepted', 'call.rejected', 'call.ended', 'call.session_key'].includes(message.type)) handleControl(message);
    }

    return {
      startCall,
      acceptCall,
      endCall,
      toggleMute,
      toggleSpeaker,
      getState: () => call.state,
      getStats,
      getLocalLevel,
      getRemoteLevel,
      handleSignaling,
      /** @param {string} event @param {Function} handler */
      on(event, handler) {
        if (typeof handler !== 'function') return;
        const list = listeners.get(event);
        if (list) list.push(handler);
        else listeners.set(event, [handler]);
      },
      /** @param {string} event @param {Function} handler */
      off(event, handler) {
        const list = listeners.get(event);
        if (!list) return;
        const at = list.indexOf(handler);
        if (at >= 0) list.splice(at, 1);
      },
    };
  })();

  // ---- protected storage -------------------------------------------------------------------

  const DB_NAME = 'vur-link-keys';
  const DB_VERSION = 2;
  const STORES = ['keys', 'sessions', 'meta'];
  const WRAPPING_KEY_ID = 'wrapping-key-v2';
  const subtle = () => root.crypto.subtle;

  /** @returns {Promise<IDBDatabase>} */
  function openDatabase() {
    return new Promise((resolve, reject) => {
      let request;
      try {
        request = root.indexedDB.open(DB_NAME, DB_VERSION);
      } catch (err) {
        reject(err);
        return;
      }
      request.onupgradeneeded = () => {
        const db = request.result;
        for (const name of STORES) if (!db.objectStoreNames.contains(name)) db.createObjectStore(name, { keyPath: 'id' });
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }

  /**
   * One transaction on one store; the database is closed when it completes.
   * @param {string} storeName @param {IDBTransactionMode} mode @param {(store: IDBObjectStore) => IDBRequest} operate
   */
  async function transact(storeName, mode, operate) {
    const db = await openDatabase();
    return new Promise((resolve, reject) => {
      /** @type {unknown} */
      let result;
      /** @type {IDBTransaction} */
      let tx;
      try {
        tx = db.transaction(storeName, mode);
        const request = operate(tx.objectStore(storeName));
        request.onsuccess = () => {
          result = request.result;
        };
      } catch (err) {
        db.close();
        reject(err);
        return;
      }
      tx.oncomplete = () => {
        db.close();
        resolve(result);
      };
      tx.onabort = () => {
        db.close();
        reject(tx.error || new Error('Storage transaction aborted'));
      };
    });
  }

  /** @param {string} store @param {string} id */
  const dbGet = (store, id) => transact(store, 'readonly', (s) => s.get(id));
  /** @param {string} store @param {object} record */
  const dbPut = (store, record) => transact(store, 'readwrite', (s) => s.put(record));
  /** @param {string} store @param {string} id */
  const dbDelete = (store, id) => transact(store, 'readwrite', (s) => s.delete(id));

  /** @type {Promise<CryptoKey> | null} */
  let wrappingKeyPromise = null;

  // Loaded or made once per page; a failure stays for the rest of the page.
  function wrappingKey() {
    if (!wrappingKeyPromise) wrappingKeyPromise = loadWrappingKey();
    return wrappingKeyPromise;
  }

  async function loadWrappingKey() {
    const record = /** @type {any} */ (await dbGet('meta', WRAPPING_KEY_ID));
    if (record && record.key && typeof record.key === 'object') return record.key;
    if (record && record.wrappedKey && record.unwrapIv && record.unwrapKeySalt) {
      // The earlier form kept the key-encryption key beside the wrapped key: unwrap it once
      // and keep only the browser's key object.
      const kek = await subtle().importKey('raw', bytes(record.unwrapKeySalt), { name: 'AES-GCM' }, false, ['unwrapKey']);
      const key = await subtle().unwrapKey('raw', bytes(record.wrappedKey), kek, { name: 'AES-GCM', iv: bytes(record.unwrapIv) },
        { name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
      await dbPut('meta', { id: WRAPPING_KEY_ID, key, createdAt: typeof record.createdAt === 'number' ? record.createdAt : Date.now() });
      return key;
    }
    const key = await subtle().generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    await dbPut('meta', { id: WRAPPING_KEY_ID, key, createdAt: Date.now() });
    return key;
  }

  /** IV, then ciphertext and tag, as an array of numbers. @param {unknown} value */
  async function protect(value) {
    const key = await wrappingKey();
    const iv = root.crypto.getRandomValues(new Uint8Array(12));
    const sealed = new Uint8Array(await subtle().encrypt({ name: 'AES-GCM', iv }, key, utf8(JSON.stringify(value))));
    const out = new Uint8Array(12 + sealed.length);
    out.set(iv, 0);
    out.set(sealed, 12);
    return Array.from(out);
  }

  /** The value, or null when the blob does not decrypt under this profile's key. @param {unknown} data */
  async function unprotect(data) {
    const key = await wrappingKey();
    try {
      const blob = bytes(data);
      const plain = await subtle().decrypt({ name: 'AES-GCM', iv: blob.subarray(0, 12) }, key, blob.subarray(12));
      return JSON.parse(new TextDecoder().decode(plain));
    } catch {
      return null;
    }
  }

  /** @param {string} id @param {object} value */
  async function storeKey(id, value) {
    const data = await protect(value);
    await dbPut('keys', { id, data, createdAt: Date.now() });
  }

  /** @param {string} id */
  async function loadKey(id) {
    const record = /** @type {any} */ (await dbGet('keys', id));
    if (!record || !record.data) return null;
    return unprotect(record.data);
  }

  // ---- message crypto ----------------------------------------------------------------------

  const ZERO_SALT = new Uint8Array(32);
  const HEADER_BYTES = 37;
  const MAX_SKIP = 1000;

  /** @param {Uint8Array} ikm @param {Uint8Array} salt @param {Uint8Array} info @param {number} length */
  async function hkdf(ikm, salt, info, length) {
    const key = await subtle().importKey('raw', ikm, 'HKDF', false, ['deriveBits']);
    return new Uint8Array(await subtle().deriveBits({ name: 'HKDF', hash: 'SHA-256', salt, info }, key, length * 8));
  }

  /** @param {Uint8Array} key @param {string} label @param {number} length */
  const derive = (key, label, length) => hkdf(key, ZERO_SALT, utf8(label), length);

  /** @param {Uint8Array} chainKey */
  async function chainStep(chainKey) {
    const out = await derive(chainKey, 'vur-chain-ratchet', 64);
    return { messageKey: out.slice(0, 32), nextChainKey: out.slice(32, 64) };
  }

  /** @param {Uint8Array} key @param {KeyUsage} usage */
  const aesKey = (key, usage) => subtle().importKey('raw', key, { name: 'AES-GCM' }, false, [usage]);

  /** @param {any} v */
  const maybeBytes = (v) => (v == null ? null : bytes(v).slice());

  /** @param {any} s */
  function sessionToRecord(s) {
    const list = (/** @type {any} */ v) => (v == null ? null : Array.from(bytes(v)));
    return {
      id: s.id,
      rootKey: list(s.rootKey),
      sendChainKey: list(s.sendChainKey),
      recvChainKey: list(s.recvChainKey),
      sendCounter: s.sendCounter,
      recvCounter: s.recvCounter,
      dhKeyPair: s.dhKeyPair ? { pub: list(s.dhKeyPair.pub), priv: list(s.dhKeyPair.priv) } : null,
      theirDhPub: list(s.theirDhPub),
      pqKemShared: list(s.pqKemShared),
      symmetricKey: list(s.symmetricKey),
      version: s.version == null ? 2 : s.version,
    };
  }

  /** @param {any} r */
  function sessionFromRecord(r) {
    return {
      id: r.id,
      rootKey: maybeBytes(r.rootKey),
      sendChainKey: maybeBytes(r.sendChainKey),
      recvChainKey: maybeBytes(r.recvChainKey),
      sendCounter: r.sendCounter,
      recvCounter: r.recvCounter,
      dhKeyPair: r.dhKeyPair ? { pub: maybeBytes(r.dhKeyPair.pub), priv: maybeBytes(r.dhKeyPair.priv) } : null,
      theirDhPub: maybeBytes(r.theirDhPub),
      pqKemShared: maybeBytes(r.pqKemShared),
      symmetricKey: maybeBytes(r.symmetricKey),
      version: r.version == null ? 2 : r.version,
    };
  }

  /** @param {any} session */
  async function storeSession(session) {
    const data = await protect(sessionToRecord(session));
    await dbPut('sessions', { id: session.id, data, updatedAt: Date.now() });
  }

  // Operations on one session run one after another, in the order they were asked for: each
  // starts from the chains the previous one left, so calls started together give what the same
  // calls made in turn would.
  /** @type {Map<unknown, Promise<void>>} */
  const sessionTurns = new Map();

  /** @template T @param {any} session @param {() => Promise<T>} operate @returns {Promise<T>} */
  function inTurn(session, operate) {
    const id = session && typeof session.id === 'string' ? session.id : session;
    const previous = sessionTurns.get(id) || Promise.resolve();
    const result = previous.then(operate);
    const done = result.then(() => undefined, () => undefined);
    sessionTurns.set(id, done);
    done.then(() => {
      if (sessionTurns.get(id) === done) sessionTurns.delete(id);
    });
    return result;
  }

  /** @param {any} envelope @param {any} session */
  async function decryptNow(envelope, session) {
    const header = bytes(envelope.header);
    if (header.length !== HEADER_BYTES) throw new Error('Malformed message header');
    const counter = new DataView(header.buffer, header.byteOffset, header.byteLength).getUint32(1, false);
    const ratchetKey = header.slice(5, HEADER_BYTES);
    const work = sessionFromRecord(sessionToRecord(session));
    if (work.theirDhPub && !sameBytes(ratchetKey, work.theirDhPub) && ratchetKey.some((b) => b !== 0)) {
      work.theirDhPub = ratchetKey;
      const next = await derive(/** @type {Uint8Array} */ (work.rootKey), 'vur-dh-ratchet', 64);
      work.rootKey = next.slice(0, 32);
      work.recvChainKey = next.slice(32, 64);
      work.recvCounter = 0;
    }
    const advances = Math.max(0, counter - 1 - work.recvCounter);
    if (advances > MAX_SKIP) throw new Error('Message counter too far ahead: ' + advances);
    let chain = /** @type {Uint8Array} */ (work.recvChainKey);
    for (let i = 0; i < advances; i++) chain = (await chainStep(chain)).nextChainKey;
    const step = await chainStep(chain);
    work.recvChainKey = step.nextChainKey;
    work.recvCounter = counter;
    const key = await aesKey(step.messageKey, 'decrypt');
    const plain = await subtle().decrypt({ name: 'AES-GCM', iv: bytes(envelope.nonce) }, key, bytes(envelope.ciphertext));
    await storeSession(work);
    Object.assign(session, work);
    return new TextDecoder().decode(plain);
  }

  const VurMessageCrypto = {
    /**
     * A new session from a shared secret. Both sides derive the same chains: the side that ran
     * the handshake sends on the first and receives on the second; the responder swaps them.
     * @param {any} sharedSecret @param {any} peerSignedPreKey @param {{responder?: boolean}} [options]
     */
    async initSession(sharedSecret, peerSignedPreKey, options) {
      const secret = bytes(sharedSecret);
      const peerKey = bytes(peerSignedPreKey);
      const derived = await derive(secret, 'vur-triple-ratchet-init', 96);
      const first = derived.slice(32, 64);
      const second = derived.slice(64, 96);
      const responder = !!(options && options.responder);
      const session = {
        id: 'session:' + toHex(peerKey.subarray(0, 8)),
        rootKey: derived.slice(0, 32),
        sendChainKey: responder ? second : first,
        recvChainKey: responder ? first : second,
        sendCounter: 0,
        recvCounter: 0,
        dhKeyPair: null,
        theirDhPub: peerKey.slice(),
        pqKemShared: null,
        symmetricKey: secret.slice(0, 32),
        version: 2,
      };
      await storeSession(session);
      return session;
    },

    /**
     * Works on a copy of the session and hands it over once the advanced chain is stored: a
     * failure leaves the session as it was, and no two messages share a chain position.
     * @param {string | Uint8Array} plaintext @param {any} session
     */
    encrypt(plaintext, session) {
      return inTurn(session, async () => {
        const work = sessionFromRecord(sessionToRecord(session));
        const step = await chainStep(bytes(work.sendChainKey));
        work.sendChainKey = step.nextChainKey;
        work.sendCounter += 1;
        const counter = work.sendCounter;
        const data = typeof plaintext === 'string' ? utf8(plaintext) : bytes(plaintext);
        const nonce = root.crypto.getRandomValues(new Uint8Array(12));
        const key = await aesKey(step.messageKey, 'encrypt');
        const ciphertext = new Uint8Array(await subtle().encrypt({ name: 'AES-GCM', iv: nonce }, key, data));
        const header = new Uint8Array(HEADER_BYTES);
        header[0] = work.version == null ? 2 : work.version;
        new DataView(header.buffer).setUint32(1, counter >>> 0, false);
        if (work.dhKeyPair && work.dhKeyPair.pub) header.set(bytes(work.dhKeyPair.pub).subarray(0, 32), 5);
        await storeSession(work);
        Object.assign(session, work);
        return { header, nonce, ciphertext };
      });
    },

    /**
     * Works on a copy of the session and hands it over only once AES-GCM has authenticated the
     * message: a forged or stale envelope leaves the session exactly as it was.
     * @param {any} envelope @param {any} session
     */
    decrypt(envelope, session) {
      return inTurn(session, () => decryptNow(envelope, session));
    },

    /** @param {string} idPart */
    async loadSession(idPart) {
      let record;
      try {
        record = /** @type {any} */ (await dbGet('sessions', 'session:' + idPart));
      } catch {
        return undefined;
      }
      if (!record || !record.data) return undefined;
      const value = await unprotect(record.data);
      if (!value || typeof value !== 'object') return undefined;
      try {
        return sessionFromRecord(value);
      } catch {
        return undefined;
      }
    },

    /** @param {string} idPart */
    async deleteSession(idPart) {
      await dbDelete('sessions', 'session:' + idPart);
    },
  };

  // ---- key manager -------------------------------------------------------------------------

  const ONE_TIME_KEYS = 20;
  // Ed25519 draws of an identity before a run of failed draws counts as a refusal.
  const IDENTITY_DRAWS = 8;
  const ECDH_P256 = { name: 'ECDH', namedCurve: 'P-256' };
  const NOT_GENERATED = 'Keys not generated. Call generateKeypair() first.';
  const NO_LOCAL_KEYS = 'Local keys not available. Call generateKeypair() first.';

  /** @param {CryptoKeyPair} pair */
  async function exportPair(pair) {
    const publicKey = new Uint8Array(await subtle().exportKey('raw', pair.publicKey));
    const privateKeyJwk = await subtle().exportKey('jwk', pair.privateKey);
    return { publicKey, privateKeyJwk };
  }

  /** @param {string} deviceId */
  async function loadOneTimeKeys(deviceId) {
    const found = [];
    for (let i = 0; i < ONE_TIME_KEYS; i++) {
      const record = await loadKey('otk:' + deviceId + ':' + i);
      if (record) found.push(record);
    }
    return found;
  }

  /** @param {JsonWebKey} jwk */
  const ecdhPrivateKey = (jwk) => subtle().importKey('jwk', jwk, ECDH_P256, false, ['deriveBits']);

  /** 32 bytes of ECDH P-256. @param {CryptoKey} privateKey @param {Uint8Array} peerPublicKey */
  async function ecdh(privateKey, peerPublicKey) {
    const pub = await subtle().importKey('raw', peerPublicKey, ECDH_P256, false, []);
    return new Uint8Array(await subtle().deriveBits({ name: 'ECDH', public: pub }, privateKey, 256));
  }

  /** @param {Uint8Array[]} parts */
  function concat(parts) {
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }

  /** @param {Uint8Array} ikm */
  const masterSecret = (ikm) => hkdf(ikm, utf8('vur-vpqx3dh-v2'), utf8('master-secret'), 32);

  const VurKeyManager = {
    async generateKeypair() {
      const deviceId = getDeviceId();
      let identity;
      let identityAlgorithm = 'Ed25519';
      // One draw may fail by itself (WebKitGTK fails about one Ed25519 draw in a hundred with an
      // OperationError) and is drawn again; only a browser that refuses Ed25519 gets ECDSA.
      for (let draw = 1; !identity; draw++) {
        try {
          identity = await subtle().generateKey({ name: 'Ed25519' }, true, ['sign', 'verify']);
        } catch (err) {
          if (draw < IDENTITY_DRAWS && err && /** @type {any} */ (err).name === 'OperationError') continue;
          identity = await subtle().generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign', 'verify']);
          identityAlgorithm = 'ECDSA-P256';
        }
      }
      const createdAt = Date.now();
      const identityKeys = await exportPair(/** @type {CryptoKeyPair} */ (identity));
      const signed = await exportPair(/** @type {CryptoKeyPair} */ (await subtle().generateKey(ECDH_P256, true, ['deriveBits'])));
      const oneTime = [];
      for (let i = 0; i < ONE_TIME_KEYS; i++) {
        oneTime.push(await exportPair(/** @type {CryptoKeyPair} */ (await subtle().generateKey(ECDH_P256, true, ['deriveBits']))));
      }
      /** @param {{publicKey: Uint8Array, privateKeyJwk: JsonWebKey}} keys @param {string} type @param {string} algorithm */
      const record = (keys, type, algorithm) => ({
        type, publicKey: Array.from(keys.publicKey), privateKeyJwk: keys.privateKeyJwk, algorithm, deviceId, createdAt,
      });
      await storeKey('identity:' + deviceId, record(identityKeys, 'identity', identityAlgorithm));
      await storeKey('spk:' + deviceId, record(signed, 'signed_prekey', 'ECDH-P256'));
      for (let i = 0; i < ONE_TIME_KEYS; i++) {
        await storeKey('otk:' + deviceId + ':' + i, { index: i, ...record(oneTime[i], 'one_time_prekey', 'ECDH-P256') });
      }
      return {
        deviceId,
        identityKey: identityKeys.publicKey,
        signedPreKey: signed.publicKey,
        oneTimePreKeys: oneTime.map((k) => k.publicKey),
        identityAlgorithm,
        keyAgreementAlgorithm: 'ECDH-P256',
      };
    },

    async publishBundle() {
      const deviceId = getDeviceId();
      const [identity, signed] = await Promise.all([loadKey('identity:' + deviceId), loadKey('spk:' + deviceId)]);
      if (!identity || !signed) throw new Error(NOT_GENERATED);
      const oneTime = await loadOneTimeKeys(deviceId);
      const body = {
        device_id: deviceId,
        identity_key: toBase64(bytes(identity.publicKey)),
        identity_algorithm: identity.algorithm,
        signed_prekey: toBase64(bytes(signed.publicKey)),
        signed_prekey_algorithm: signed.algorithm,
        one_time_prekeys: oneTime.map((k) => toBase64(bytes(k.publicKey))),
      };
      const token = getToken();
      if (!token) throw new Error('Not authenticated');
      const response = await root.fetch(serviceBase() + '/api/v2/keys/bundle', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
        body: JSON.stringify(body),
      });
      if (!response.ok) throw new Error('Bundle publish failed: ' + response.status);
      return response.json();
    },

    /** @param {string} peerDeviceId */
    async fetchPeerBundle(peerDeviceId) {
      const token = getToken();
      if (!token) throw new Error('Not authenticated');
      const response = await root.fetch(serviceBase() + '/api/v2/keys/bundle/' + encodeURIComponent(peerDeviceId), {
        method: 'GET',
        headers: { Accept: 'application/json', Authorization: 'Bearer ' + token },
      });
      if (!response.ok) throw new Error('Bundle fetch failed: ' + response.status);
      const b = await response.json();
      return {
        deviceId: b.device_id,
        identityKey: fromBase64(b.identity_key),
        identityAlgorithm: b.identity_algorithm || 'Ed25519',
        signedPreKey: fromBase64(b.signed_prekey),
        signedPreKeyAlgorithm: b.signed_prekey_algorithm || 'ECDH-P256',
        oneTimePreKeys: Array.isArray(b.one_time_prekeys) ? b.one_time_prekeys.map(fromBase64) : [],
      };
    },

    /**
     * Opens a session with the peer's published keys. The answer's `handshake` is what the
     * peer needs for its side (acceptHandshake); it is not stored.
     * @param {string} peerDeviceId
     */
    async performHandshake(peerDeviceId) {
      const deviceId = getDeviceId();
      const [bundle, identity, signed] = await Promise.all([
        VurKeyManager.fetchPeerBundle(peerDeviceId), loadKey('identity:' + deviceId), loadKey('spk:' + deviceId),
      ]);
      if (!identity || !signed) throw new Error(NO_LOCAL_KEYS);
      const ephemeral = /** @type {CryptoKeyPair} */ (await subtle().generateKey(ECDH_P256, true, ['deriveBits']));
      const parts = [await ecdh(ephemeral.privateKey, bundle.signedPreKey)];
      const oneTimePreKey = bundle.oneTimePreKeys.length > 0 ? bundle.oneTimePreKeys[0] : null;
      if (oneTimePreKey) parts.push(await ecdh(ephemeral.privateKey, oneTimePreKey));
      const secret = await masterSecret(concat(parts));
      const session = /** @type {any} */ (await VurMessageCrypto.initSession(secret, bundle.signedPreKey));
      session.handshake = {
        deviceId,
        ephemeralKey: new Uint8Array(await subtle().exportKey('raw', ephemeral.publicKey)),
        signedPreKey: bundle.signedPreKey,
        oneTimePreKey,
      };
      return session;
    },

    /**
     * The responder's side of a handshake: the same secret from this device's prekeys, the
     * chains swapped. The session is named after the initiator's ephemeral key.
     * @param {{ephemeralKey: any, signedPreKey?: any, oneTimePreKey?: any}} handshake
     */
    async acceptHandshake(handshake) {
      const deviceId = getDeviceId();
      const signed = await loadKey('spk:' + deviceId);
      if (!signed) throw new Error(NO_LOCAL_KEYS);
      const ephemeralKey = bytes(handshake.ephemeralKey);
      if (handshake.signedPreKey != null && !sameBytes(bytes(handshake.signedPreKey), bytes(signed.publicKey))) {
        throw new Error('Handshake names a signed prekey this device does not hold');
      }
      const parts = [await ecdh(await ecdhPrivateKey(signed.privateKeyJwk), ephemeralKey)];
      if (handshake.oneTimePreKey != null) {
        const wanted = bytes(handshake.oneTimePreKey);
        const match = (await loadOneTimeKeys(deviceId)).find((k) => sameBytes(bytes(k.publicKey), wanted));
        if (!match) throw new Error('Handshake names a one-time prekey this device does not hold');
        parts.push(await ecdh(await ecdhPrivateKey(match.privateKeyJwk), ephemeralKey));
      }
      const secret = await masterSecret(concat(parts));
      return VurMessageCrypto.initSession(secret, ephemeralKey, { responder: true });
    },

    async getIdentityKey() {
      const identity = await loadKey('identity:' + getDeviceId());
      return identity ? bytes(identity.publicKey) : undefined;
    },
  };

  // ---- publication ---------------------------------------------------------------------------

  const capabilities = {
    get voiceCalls() {
      return frameModuleReady();
    },
    webrtc: false,
    audioWorklet: audioWorkletSupported(),
    webCrypto: !!(root.crypto && root.crypto.subtle),
    indexedDB: typeof root.indexedDB !== 'undefined' && root.indexedDB !== null,
    wasm: typeof root.WebAssembly === 'object' && root.WebAssembly !== null,
  };

  root.VurEngine = {
    VoiceCall: VurVoiceCall,
    MessageCrypto: VurMessageCrypto,
    KeyManager: VurKeyManager,
    version: '1.0.0',
    capabilities,
  };

  // ---- inbound hook: window.handleWsMessage ------------------------------------------------
  // The one place this script reaches into its host: a page that handles its main socket's
  // messages in `window.handleWsMessage` has the relay calls' signalling handed to the voice
  // call first, then to its own handler as before.

  function installSignallingHook() {
    if (typeof root.handleWsMessage !== 'function') return;
    const original = root.handleWsMessage;
    root.handleWsMessage = function (/** @type {any} */ message) {
      if (message && typeof message.type === 'string' && message.type.startsWith('call.')
        && (message.transport === 'websocket' || message.type === 'call.incoming')) {
        VurVoiceCall.handleSignaling(message);
      }
      return original.apply(this, arguments);
    };
  }

  installSignallingHook();

  // Test suites load this file into a window of their own and read the pure helpers here.
  const hooks = root.__VUR_ENGINE_TEST_HOOKS__;
  if (hooks && typeof hooks === 'object') Object.assign(hooks, { resample, detectProfile, formatElapsed });
})();
