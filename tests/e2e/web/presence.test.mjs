// Presence between two signed-in users, each in a Chromium of their own, against the stand-in:
// what the real-time connection says of a person shows wherever that person is shown, the
// conversation's header, the top bar and the contact picker alike, and a presence nobody told
// of shows nothing.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { signInKnown, waitForShell } from './flows.mjs';
import { pair, usePairSession } from './session.mjs';
import { APP_ORIGIN, until } from './support.mjs';

const DM = 'c-dm-alice-bilal';

usePairSession();

/** What Alice's screen says of Bilal: the header's line, the top bar's and the avatar dots'. */
async function aliceSees() {
  const { alice } = pair;
  const header = alice.getByTestId('conversation-header');
  const presence = header.getByTestId('conversation-presence');
  const topBar = alice.locator('header').getByTestId('chat-status');
  return {
    header: (await presence.count()) > 0 ? await presence.textContent() : null,
    topBar: (await topBar.count()) > 0 ? await topBar.textContent() : null,
    dot: await header.locator('[aria-label="Online"], [aria-label="Offline"]').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label'))),
  };
}

/** How many real-time connections the stand-in holds open for a user. */
async function connections(userId) {
  const open = await pair.standin.call('GET', '/__test/ws/connections');
  return open.json.connections.filter((c) => c.user_id === userId).length;
}

describe('presence', () => {
  it('shows nothing until told, then what the connection says of the person, the same in the header and the top bar', async () => {
    const { standin, alice, bilal } = pair;
    await signInKnown(alice, standin, 'alice@example.com');
    await alice.getByTestId('chat-list').locator(`[data-chat-id="${DM}"]`).click();
    await alice.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await alice.getByTestId('conversation-header').getByText('Bilal Haddad').waitFor();
    // Nobody has said where Bilal is: neither "Offline" nor a last-seen time made up from a message.
    assert.deepEqual(await aliceSees(), { header: null, topBar: null, dot: [] });

    await signInKnown(bilal, standin, 'bilal@example.com');
    await until(async () => {
      const seen = await aliceSees();
      return seen.header === 'Online' && seen.topBar === 'Online' && seen.dot.join() === 'Online';
    }, 'Bilal online on both lines');

    // Bilal leaves: his last connection closes, and the service says so.
    await bilal.close();
    await until(async () => {
      const seen = await aliceSees();
      return seen.header === 'Offline' && seen.topBar === 'Offline' && seen.dot.join() === 'Offline';
    }, 'Bilal offline on both lines');
    assert.deepEqual(pair.errors, []);
  });

  it("the contact picker follows what the connection says of a contact, not the contact list's answer", async () => {
    const { standin, alice, bilal } = pair;
    await signInKnown(alice, standin, 'alice@example.com');
    // The People page fills the contacts the picker lists; the list says Bilal is online.
    await alice.goto(`${APP_ORIGIN}/people/`);
    await waitForShell(alice);
    await alice.locator('[data-contact-id="u-bilal"]').waitFor();
    await alice.getByRole('button', { name: 'Add Contact' }).first().click();
    const row = alice.getByRole('dialog', { name: 'Add Contact' }).locator('[data-person-id="u-bilal"]');
    const dots = () => row.locator('[aria-label="Online"], [aria-label="Offline"]').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')).join());
    assert.equal(await dots(), 'Online,Online', 'the avatar and the row say what the contact list said');
    await until(async () => (await connections('u-alice')) > 0, "Alice's connection");

    await signInKnown(bilal, standin, 'bilal@example.com');
    await until(async () => (await connections('u-bilal')) > 0, "Bilal's connection");
    // Bilal's page goes away: his only connection closes and the service tells Alice.
    await bilal.goto('about:blank');
    await until(async () => (await dots()) === 'Offline,Offline', 'Bilal offline in the open picker');

    // He comes back, still signed in.
    await bilal.goto(`${APP_ORIGIN}/chat/`);
    await waitForShell(bilal);
    await until(async () => (await dots()) === 'Online,Online', 'Bilal online again in the open picker');
    assert.deepEqual(pair.errors, []);
  });
});
