// The desktop application in the real WebKitGTK shell, driven through WebKitWebDriver:
// window "main", its page, and the native commands as the page reaches them.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchApp } from './webdriver.mjs';

const binary = process.env.VUR_ROVU_DESKTOP_BINARY;
const SHORT = 'Voice calls are not yet available in the desktop app.';
const LONG = `${SHORT} The audio engine requires a dedicated thread architecture that is under development.`;

describe('desktop commands under WebKitWebDriver',
  { skip: !binary && 'VUR_ROVU_DESKTOP_BINARY not set' }, () => {
    let app;
    before(async () => { app = await launchApp({ binary }); });
    after(async () => { if (app) await app.close(); });

    const invoke = (cmd, args) =>
      app.settle(`__VUR_ROVU__.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`);

    test('window main shows the embedded page under the application scheme, centred', async () => {
      const facts = await app.run(`done({ href: location.href, title: document.title,
        width: window.innerWidth, height: window.innerHeight, secure: window.isSecureContext,
        left: window.screenX - (screen.width - window.outerWidth) / 2,
        top: window.screenY - (screen.height - window.outerHeight) / 2 })`);
      assert.deepEqual(facts, {
        href: 'vurrovu://localhost/index.html', title: 'Vur Rovu', width: 1200, height: 800, secure: true,
        left: 0, top: 0,
      });
    });

    test('the page is served with the content-security policy: eval is refused', async () => {
      const evalAllowed = await app.run('try { eval("1"); done(true); } catch (e) { done(false); }');
      assert.equal(evalAllowed, false);
    });

    test('voice commands refuse with their fixed texts', async () => {
      assert.deepEqual(await invoke('toggle_mute', {}), { ok: false, error: SHORT });
      assert.deepEqual(await invoke('end_voice_call', { any: 1 }), { ok: false, error: SHORT });
      assert.deepEqual(await invoke('start_voice_call', { peerId: 'p', profile: null }), { ok: false, error: LONG });
      assert.deepEqual(await invoke('start_voice_call', { profile: 'hd' }), {
        ok: false,
        error: 'invalid args `peerId` for command `start_voice_call`: command start_voice_call missing required key peerId',
      });
      assert.deepEqual(await invoke('start_voice_call', { peerId: 'p', profile: 7 }), {
        ok: false,
        error: 'invalid args `profile` for command `start_voice_call`: invalid type: integer `7`, expected a string',
      });
    });

    test('names are matched byte for byte', async () => {
      for (const name of ['Encrypt_message', 'toggle_mute ', 'Toggle_mute', '']) {
        assert.deepEqual(await invoke(name, {}), { ok: false, error: `Command ${name} not found` }, JSON.stringify(name));
      }
    });

    test('api_proxy reports a bad request record with the reader text', async () => {
      assert.deepEqual(await invoke('api_proxy', { request: ['GET', 'http://127.0.0.1:9/'] }), {
        ok: false,
        error: 'invalid args `request` for command `api_proxy`: invalid length 2, expected struct ProxyRequest with 4 elements',
      });
    });
  });
