import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { pushToUser } from './conversing.mjs';
import { openSignedOut, requestCode, signInKnown, typeCode, useLocaleOnNextLoad, waitForShell } from './flows.mjs';
import { browser, page, pageErrors, standin, useBrowserSession } from './session.mjs';
import { APP_ORIGIN, noonToday } from './support.mjs';

useBrowserSession();

const MINUTE = 60 * 1000;
const DAY = 24 * 60 * MINUTE;
// The page's clock starts here; the rows' times are set from it.
const NOW = noonToday();

function channel(id, name, fields = {}, last = null) {
  return {
    id,
    name,
    type: 'dm',
    persona: 'personal',
    unread_count: 0,
    is_muted: false,
    is_pinned: false,
    last_message: last && {
      id: `m-${id}`,
      channel_id: id,
      sender_id: 'u-other',
      type: 'text',
      status: 'sent',
      ...last,
      created_at: new Date(NOW + (last.offset ?? -5 * MINUTE)).toISOString(),
    },
    ...fields,
  };
}

const LONG = 'The quick brown fox jumps over the lazy dog, again!'; // 51 characters

/** A list with every kind of row the page tells apart. */
function richList() {
  return [
    channel('c-design', 'Design review', { persona: 'work', is_pinned: true, unread_count: 3 }, { content: 'mock-ups attached' }),
    channel('c-family', 'Family', { is_pinned: true, is_muted: true, unread_count: 5 }, { content: 'dinner?', offset: -DAY }),
    channel('c-bob', 'bob', { unread_count: 100 }, { content: LONG, sender_id: 'u-alice', status: 'read' }),
    channel('c-trip', 'Weekend trip', { type: 'group', unread_count: 99 }, { content: '/media/n.wav', type: 'voice' }),
    channel('c-news', 'Announcements', { type: 'channel', persona: 'work' }, { content: 'Release soon', offset: 30 * 1000 }),
  ];
}

/** Signs Alice in with the service's chat list replaced by `items`. */
/**
 * Signs Alice in with `items` as the service's first page of chats. Only the first read gets
 * them, unless `everyRead`: the page reads the list again when its window gets the focus back,
 * and a case whose chats the stand-in does not hold keeps them for every read.
 */
async function signInWithChats(items, { everyRead = false } = {}) {
  await page.setViewportSize({ width: 1100, height: 800 });
  await page.clock.install({ time: NOW });
  await openSignedOut(page);
  const code = await requestCode(page, standin, 'alice@example.com');
  if (everyRead) {
    await page.route(
      (url) => url.pathname === '/api/v1/channels' && !url.searchParams.has('cursor'),
      (route) => (route.request().method() === 'GET' ? route.fulfill({ json: { items } }) : route.fallback()),
    );
  } else {
    const injected = await standin.call('POST', '/__test/inject', {
      body: { path: '/api/v1/channels', status: 200, count: 1, body: { items } },
    });
    assert.equal(injected.status, 201, injected.text);
  }
  await typeCode(page, code);
  await page.waitForURL(`${APP_ORIGIN}/chat/`);
  await waitForShell(page);
  if (items.length > 0) await list().locator('[data-chat-id]').first().waitFor();
}

const list = () => page.getByTestId('chat-list');
const row = (id) => list().locator(`[data-chat-id="${id}"]`);
const rows = () => list().locator('[data-chat-id]');
const rowIds = () => rows().evaluateAll((rows) => rows.map((r) => r.dataset.chatId));
// The first row after the pinned ones: where a new chat, put first in the list, shows.
const firstOther = () => list().locator('[data-section="others"] [data-chat-id]').first().getAttribute('data-chat-id');
const search = () => page.getByPlaceholder('Search messages, contacts...');

/** How many chats the section's list holds, drawn or not (its rows' set size). */
async function sectionSize(section) {
  const first = list().locator(`[data-section="${section}"] li[aria-setsize]`).first();
  return (await first.count()) === 0 ? 0 : Number(await first.getAttribute('aria-setsize'));
}

/**
 * Resolves in the page once the rows in the list's view are drawn: the list draws the rows near
 * its view after a scroll, and on a busy machine a jump of a screen or more can show the
 * padding that stands for rows not drawn yet for a few frames. Down the middle of the view,
 * no point may fall on a section list itself (its padding) rather than on a row or a heading.
 */
async function viewDrawn(el) {
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const blank = () => {
    const view = el.getBoundingClientRect();
    const x = view.left + view.width / 2;
    for (let y = view.top + 1; y < view.bottom - 1; y += 8) {
      const at = document.elementFromPoint(x, y);
      if (at && at.tagName === 'UL' && el.contains(at)) return true;
    }
    return false;
  };
  do await frames();
  while (blank());
}

/**
 * Every row of the list in order, drawn or not: the list is scrolled through a view at a
 * time from its top, and the rows drawn at each stop are taken by their place in their section.
 */
function allRowIds() {
  return list().evaluate(async (el, drawnSource) => {
    const viewDrawn = new Function(`return (${drawnSource})`)();
    const found = { pinned: new Map(), others: new Map() };
    el.scrollTop = 0;
    for (;;) {
      await viewDrawn(el);
      for (const li of el.querySelectorAll('li[aria-posinset]')) {
        const section = li.closest('[data-section]').dataset.section;
        found[section].set(Number(li.getAttribute('aria-posinset')), li.querySelector('[data-chat-id]').dataset.chatId);
      }
      const before = el.scrollTop;
      el.scrollTop = before + el.clientHeight;
      if (el.scrollTop === before) break;
    }
    const ordered = (map) => [...map.entries()].sort((a, b) => a[0] - b[0]).map(([, id]) => id);
    return [...ordered(found.pinned), ...ordered(found.others)];
  }, viewDrawn.toString());
}

async function requestsTo(path, method) {
  const log = await standin.call('GET', `/__test/requests?path=${encodeURIComponent(path)}`);
  return log.json.requests.filter((r) => r.method === method);
}

describe('the chat list', () => {
  it('shows pinned rows first under their heading, then all chats, with badges, previews and times', async () => {
    await signInWithChats(richList());
    assert.deepEqual(await rowIds(), ['c-design', 'c-family', 'c-bob', 'c-trip', 'c-news']);
    const pinned = list().locator('[data-section="pinned"]');
    await pinned.getByText('Pinned', { exact: true }).waitFor();
    assert.equal(await pinned.locator('[data-chat-id]').count(), 2);
    assert.equal(await pinned.getByRole('img', { name: 'Pinned' }).count(), 2, 'each pinned row has a pin symbol');
    await list().getByTestId('pinned-divider').waitFor();
    await list().locator('[data-section="others"]').getByText('All chats', { exact: true }).waitFor();

    // Unread counts: 99+ above 99, 99 as it is; a muted chat has a grey dot instead, and a dot at its avatar.
    assert.equal(await row('c-bob').getByTestId('unread-badge').textContent(), '99+');
    assert.equal(await row('c-trip').getByTestId('unread-badge').textContent(), '99');
    assert.equal(await row('c-family').getByTestId('unread-badge').count(), 0);
    await row('c-family').getByTestId('muted-unread-dot').waitFor();
    await row('c-family').getByTestId('avatar-unread-dot').waitFor();
    await row('c-family').getByRole('img', { name: 'Muted' }).waitFor();
    const weight = (id) => row(id).getByTestId('chat-name').evaluate((el) => getComputedStyle(el).fontWeight);
    assert.equal(await weight('c-design'), '700', 'unread and not muted: bold');
    assert.notEqual(await weight('c-family'), '700', 'muted: not bold');

    // Second line: the user's own message with its read ticks, a cut preview, a voice message.
    assert.equal(await row('c-bob').getByTestId('chat-preview').textContent(), `${LONG.slice(0, 50)}...`);
    await row('c-bob').locator('[data-status="read"]').waitFor();
    assert.equal(await row('c-design').locator('[data-status]').count(), 0, 'no status on their messages');
    assert.equal(await row('c-trip').getByTestId('chat-preview').textContent(), 'Voice message');
    await row('c-trip').getByTestId('voice-mark').waitFor();

    // Times: a message 30 s in the future reads "now"; yesterday's reads "Yesterday"; today's is hh:mm.
    assert.equal(await row('c-news').getByTestId('chat-time').textContent(), 'now');
    assert.equal(await row('c-family').getByTestId('chat-time').textContent(), 'Yesterday');
    assert.match(await row('c-design').getByTestId('chat-time').textContent(), /^\d\d:\d\d$/);
    assert.equal(await row('c-design').getByTestId('chat-time').getAttribute('dir'), 'ltr');

    // Typing replaces the preview.
    await pushToUser(standin, 'u-alice', { type: 'TypingIndicator', channel_id: 'c-bob', user_id: 'u-bob', is_typing: true });
    await row('c-bob').getByTestId('chat-preview').getByText('typing...').waitFor();
    assert.deepEqual(pageErrors, []);
  });

  it('filters by persona and by the untrimmed search text, and clears the search', async () => {
    await signInWithChats(richList());
    await search().fill('   ');
    assert.equal((await rowIds()).length, 5, 'blanks filter nothing');
    await search().fill(' bob');
    await list().getByText('No results found').waitFor();
    await search().fill('RELEASE');
    assert.deepEqual(await rowIds(), ['c-news'], 'matches the last message');
    await search().fill('dinner');
    assert.deepEqual(await rowIds(), ['c-family']);
    // Only pinned rows: their heading, no divider, no "All chats".
    assert.equal(await list().getByTestId('pinned-divider').count(), 0);
    assert.equal(await list().getByText('All chats', { exact: true }).count(), 0);
    await page.getByRole('button', { name: 'Clear search' }).click();
    assert.equal(await search().inputValue(), '');
    assert.equal((await rowIds()).length, 5);
    assert.equal(await page.getByRole('button', { name: 'Clear search' }).count(), 0);

    // Persona "work" (through the palette) hides personal chats; search does not find them.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('switch-persona');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="chat-list"] [data-chat-id]').length === 2);
    assert.deepEqual(await rowIds(), ['c-design', 'c-news']);
    await search().fill('bob');
    await list().getByText('No results found').waitFor();
    assert.deepEqual(pageErrors, []);
  });

  it('opens a conversation with a click, and pins, mutes, archives and deletes from the context menu', async () => {
    await signInWithChats(richList());
    await row('c-news').click();
    await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await page.getByTestId('conversation-header').getByText('Announcements').waitFor();
    await page.goBack();
    await page.waitForURL(`${APP_ORIGIN}/chat/`);

    const menu = page.getByTestId('chat-context-menu');
    await row('c-bob').click({ button: 'right' });
    const entries = await menu.getByRole('menuitem').allTextContents();
    assert.deepEqual(entries, ['Pin', 'Mute', 'Archive', 'Delete']);
    await menu.getByRole('menuitem', { name: 'Pin' }).click();
    assert.equal(await menu.count(), 0, 'every entry closes the menu');
    assert.deepEqual(await rowIds(), ['c-design', 'c-family', 'c-bob', 'c-trip', 'c-news']);
    assert.equal(await list().locator('[data-section="pinned"] [data-chat-id="c-bob"]').count(), 1);

    await row('c-bob').click({ button: 'right' });
    assert.deepEqual(await menu.getByRole('menuitem').allTextContents(), ['Unpin', 'Mute', 'Archive', 'Delete']);
    await menu.getByRole('menuitem', { name: 'Mute' }).click();
    await row('c-bob').getByRole('img', { name: 'Muted' }).waitFor();
    await row('c-bob').getByTestId('muted-unread-dot').waitFor();

    // A press outside closes the menu without a change.
    await row('c-trip').click({ button: 'right' });
    await menu.waitFor();
    await page.mouse.click(5, 790);
    await menu.waitFor({ state: 'detached' });

    // Archive asks the service, which knows no such chat: its refusal is told, the chat stays.
    await row('c-trip').click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Archive' }).click();
    await page.getByLabel('Notifications', { exact: true }).getByText(/^The chat stays: /).waitFor();
    assert.deepEqual(await rowIds(), ['c-design', 'c-family', 'c-bob', 'c-trip', 'c-news']);

    // Delete asks first; cancelling keeps the chat, confirming archives it at the service.
    await row('c-news').click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Delete' }).click();
    const dialog = page.getByRole('alertdialog', { name: 'Delete this chat?' });
    await dialog.getByText('The conversation is archived at the service for everyone in it and leaves the chat list.').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await row('c-news').count(), 1);
    const archived = await standin.call('POST', '/__test/inject', { body: { path: '/api/v1/channels/c-news', status: 204, count: 1 } });
    assert.equal(archived.status, 201, archived.text);
    await row('c-news').click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Delete' }).click();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await dialog.waitFor({ state: 'detached' });
    await row('c-news').waitFor({ state: 'detached' });
    assert.deepEqual(await rowIds(), ['c-design', 'c-family', 'c-bob', 'c-trip']);
    assert.equal((await requestsTo('/api/v1/channels/c-news', 'DELETE')).length, 1);
    assert.deepEqual(pageErrors, []);
  });

  it('pin, mute, archive and delete outlast a reload and a new page; a refused delete keeps the chat', async () => {
    await page.setViewportSize({ width: 1100, height: 800 });
    await signInKnown(page, standin);
    const menu = page.getByTestId('chat-context-menu');
    const act = async (id, entry) => {
      await row(id).click({ button: 'right' });
      await menu.getByRole('menuitem', { name: entry, exact: true }).click();
    };
    await row('c-dm-alice-chen').waitFor();
    await act('c-dm-alice-chen', 'Pin');
    await act('c-chan-announcements', 'Mute');
    await act('c-dm-alice-bilal', 'Archive');
    await row('c-dm-alice-bilal').waitFor({ state: 'detached' });
    await act('c-group-trip', 'Delete');
    await page.getByRole('alertdialog', { name: 'Delete this chat?' }).getByRole('button', { name: 'Delete' }).click();
    await row('c-group-trip').waitFor({ state: 'detached' });

    const shownAfterStart = async (p) => {
      const rowOf = (id) => p.getByTestId('chat-list').locator(`[data-chat-id="${id}"]`);
      await rowOf('c-chan-announcements').getByRole('img', { name: 'Muted' }).waitFor();
      await p.getByTestId('chat-list').locator('[data-section="pinned"] [data-chat-id="c-dm-alice-chen"]').waitFor();
      const ids = await p.getByTestId('chat-list').locator('[data-chat-id]').evaluateAll((rows) => rows.map((r) => r.dataset.chatId));
      assert.ok(!ids.includes('c-dm-alice-bilal') && !ids.includes('c-group-trip'), ids.join(' '));
    };
    await page.reload();
    await waitForShell(page);
    await shownAfterStart(page);
    const again = await browser.context.newPage();
    try {
      await again.goto(`${APP_ORIGIN}/chat/`);
      await waitForShell(again);
      await shownAfterStart(again);
    } finally {
      await again.close();
    }

    // A plain member may not archive a channel: the service says so, and the chat stays.
    await signInKnown(page, standin, 'chen@example.com');
    await act('c-chan-announcements', 'Delete');
    await page.getByRole('alertdialog', { name: 'Delete this chat?' }).getByRole('button', { name: 'Delete' }).click();
    await page.getByLabel('Notifications', { exact: true }).getByText('The chat stays: Only channel admins may do this').waitFor();
    assert.equal(await row('c-chan-announcements').count(), 1);
    assert.deepEqual(pageErrors, []);
  });

  it('starts a direct chat with a picked person; when the service makes none, says so and opens nothing', async () => {
    await signInWithChats(richList());
    await page.getByRole('button', { name: 'New Chat' }).click();
    const picker = page.getByRole('dialog', { name: 'New Chat' });
    await picker.getByPlaceholder('Search by name or username...').fill('Dana');
    await picker.getByText('Dana Okafor').click();
    await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await page.getByTestId('conversation-header').getByText('Dana Okafor').waitFor();
    const posts = await requestsTo('/api/v1/channels', 'POST');
    assert.equal(posts.length, 1);
    assert.deepEqual(posts[0].body, { channel_type: 'dm', name: 'Dana Okafor', member_ids: ['u-dana'] });
    await page.goBack();
    await page.waitForURL(`${APP_ORIGIN}/chat/`);
    const first = await firstOther();
    assert.match(first, /^c-/, `the service's id comes first: ${first}`);
    assert.equal(await row(first).getByTestId('chat-name').textContent(), 'Dana Okafor');

    // The service answers the same person's chat again: it is the same row, once.
    await page.getByRole('button', { name: 'New Chat' }).click();
    await picker.getByPlaceholder('Search by name or username...').fill('Dana');
    await picker.getByText('Dana Okafor').click();
    await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await page.goBack();
    await page.waitForURL(`${APP_ORIGIN}/chat/`);
    assert.equal(await list().locator(`[data-chat-id="${first}"]`).count(), 1);

    // The create fails: a notice, and no chat the service does not know.
    const before = await list().locator('[data-chat-id]').count();
    const injected = await standin.call('POST', '/__test/inject', { body: { path: '/api/v1/channels', status: 404, count: 1 } });
    assert.equal(injected.status, 201, injected.text);
    await page.getByRole('button', { name: 'New Chat' }).click();
    await picker.getByPlaceholder('Search by name or username...').fill('Dana');
    await picker.getByText('Dana Okafor').click();
    await page.locator('[data-toast-type="error"]').getByText('Failed to open chat').waitFor();
    assert.equal(page.url(), `${APP_ORIGIN}/chat/`);
    assert.equal(await list().locator('[data-chat-id]').count(), before);
    assert.equal(await list().locator('[data-chat-id^="chat-"]').count(), 0, 'no local-only chat');
    assert.deepEqual(pageErrors, []);
  });

  it('offers the start-chat dialog on an empty list; a typed user name opens a chat with that person, an unknown one says so', async () => {
    await signInWithChats([]);
    await list().getByText('No conversations yet').waitFor();
    await search().fill('  ');
    await list().getByText('No results found').waitFor();
    await search().fill('');

    await list().getByRole('button', { name: 'Start a conversation' }).click();
    const dialog = page.getByRole('dialog', { name: 'New Chat' });
    await dialog.getByText('Enter a username or an e-mail address to start a conversation').waitFor();
    const field = dialog.getByPlaceholder('Username or e-mail address');
    await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'Username or e-mail address');
    const start = dialog.getByRole('button', { name: 'Start Chat' });
    assert.equal(await start.isDisabled(), true);
    await field.fill('   ');
    assert.equal(await start.isDisabled(), true, 'blanks do not start');
    await field.fill('first try');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await list().getByRole('button', { name: 'Start a conversation' }).click();
    assert.equal(await field.inputValue(), '', 'empty on every opening');
    await page.getByTestId('start-chat-backdrop').click({ position: { x: 10, y: 10 } });
    await dialog.waitFor({ state: 'detached' });

    // Nobody is called that: a notice, and no chat.
    await list().getByRole('button', { name: 'Start a conversation' }).click();
    await field.fill('  +15550100 ');
    await page.keyboard.press('Enter');
    await page.locator('[data-toast-type="error"]').getByText('No one found by that name: +15550100').waitFor();
    assert.equal((await requestsTo('/api/v1/channels', 'POST')).length, 0, 'no chat is made');
    assert.equal(await list().locator('[data-chat-id]').count(), 0);

    // A user name finds the person; the chat is the service's.
    await list().getByRole('button', { name: 'Start a conversation' }).click();
    await field.fill('@dana');
    await page.keyboard.press('Enter');
    await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await page.getByTestId('conversation-header').getByText('Dana Okafor').waitFor();
    const posts = await requestsTo('/api/v1/channels', 'POST');
    assert.deepEqual(posts.map((p) => p.body), [{ channel_type: 'dm', name: 'Dana Okafor', member_ids: ['u-dana'] }]);
    await page.goBack();
    await page.waitForURL(`${APP_ORIGIN}/chat/`);
    assert.equal(await list().locator('[data-chat-id]').count(), 1);
    assert.match(await list().locator('[data-chat-id]').getAttribute('data-chat-id'), /^c-/);
    assert.equal(await list().getByTestId('chat-name').textContent(), 'Dana Okafor');
    assert.deepEqual(pageErrors, []);
  });

  it('reads in Arabic with the Arabic texts', async () => {
    await signInWithChats(richList());
    await useLocaleOnNextLoad(page, 'ar');
    const items = richList();
    await standin.call('POST', '/__test/inject', { body: { path: '/api/v1/channels', status: 200, count: 1, body: { items } } });
    await page.reload();
    await waitForShell(page);
    await row('c-news').waitFor();
    await page.getByPlaceholder('ابحث في الرسائل وجهات الاتصال...').waitFor();
    await list().getByText('مثبتة', { exact: true }).waitFor();
    await list().getByText('كل المحادثات', { exact: true }).waitFor();
    assert.equal(await row('c-news').getByTestId('chat-time').textContent(), 'الآن');
    assert.equal(await row('c-family').getByTestId('chat-time').textContent(), 'أمس');
    assert.equal(await row('c-trip').getByTestId('chat-preview').textContent(), 'رسالة صوتية');
    await row('c-bob').click({ button: 'right' });
    assert.deepEqual(await page.getByTestId('chat-context-menu').getByRole('menuitem').allTextContents(), [
      'تثبيت',
      'كتم',
      'أرشفة',
      'حذف',
    ]);
    assert.deepEqual(pageErrors, []);
  });

  it('loads further pages as it is scrolled to its end, up to the last chat, and retries a failed page', async () => {
    const seeded = await standin.call('POST', '/__test/seed/chats', {
      body: { user_id: 'u-alice', count: 120, every_ms: DAY, name: 'Team' },
    });
    assert.equal(seeded.status, 201, seeded.text);
    await page.setViewportSize({ width: 1100, height: 800 });
    await signInKnown(page, standin);
    const rows = list().locator('[data-chat-id]');
    const loaded = () => sectionSize('others');
    const loadedAtLeast = (n) =>
      page.waitForFunction(
        (least) => Number(document.querySelector('[data-testid="chat-list"] li[aria-setsize]')?.getAttribute('aria-setsize')) >= least,
        n,
      );
    await loadedAtLeast(50);
    assert.equal(await loaded(), 50, 'the first page only, until the list is scrolled');

    // The next page fails once: the end of the list offers a retry, and scrolling does not ask again.
    const injected = await standin.call('POST', '/__test/inject', {
      body: { path: '/api/v1/channels', status: 500, count: 1, body: { error: 'boom' } },
    });
    assert.equal(injected.status, 201, injected.text);
    await list().hover();
    await page.mouse.wheel(0, 10_000);
    const failed = list().getByTestId('more-chats-failed');
    await failed.getByText("Couldn't load more chats.").waitFor();
    await list().evaluate(async (el) => {
      el.scrollTop = 0;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      el.scrollTop = el.scrollHeight;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    });
    assert.equal((await requestsTo('/api/v1/channels?', 'GET')).length, 1, 'only the failed page was asked for');
    await failed.getByRole('button', { name: 'Retry' }).click();
    await loadedAtLeast(100);

    // Scrolling on reaches the last of the 124 chats, each once, the most recently active first.
    for (let i = 0; i < 10 && (await row('c-bulk-120').count()) === 0; i += 1) {
      const before = await loaded();
      await page.mouse.wheel(0, 10_000);
      await page.waitForFunction(
        (n) =>
          Number(document.querySelector('[data-testid="chat-list"] li[aria-setsize]')?.getAttribute('aria-setsize')) > n ||
          !!document.querySelector('[data-chat-id="c-bulk-120"]'),
        before,
      );
    }
    await row('c-bulk-120').getByText('Team 120').waitFor();
    assert.ok((await rows.count()) < 124, 'only the rows near the view are drawn');
    const ids = await allRowIds();
    assert.equal(ids.length, 124);
    assert.equal(new Set(ids).size, 124, 'no chat twice');
    assert.equal(ids.at(-1), 'c-bulk-120');
    assert.equal(await failed.count(), 0);
    const pages = (await requestsTo('/api/v1/channels', 'GET')).filter((r) => /^\/api\/v1\/channels(\?|$)/.test(r.path));
    assert.deepEqual(
      pages.map((r) => r.path.startsWith('/api/v1/channels?cursor=')),
      [false, true, true, true],
      'the first page, the failed second, its retry and the third',
    );
    await list().evaluate((el) => {
      el.scrollTop = el.scrollHeight;
    });
    await row('c-bulk-120').click();
    await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await page.getByTestId('conversation-header').getByText('Team 120').waitFor();
    assert.deepEqual(pageErrors, []);
  });

  it('draws a long list a screen at a time; every row is reached by scrolling, search and the keyboard', async () => {
    const name = (i) => `Room ${String(i).padStart(3, '0')}`;
    const items = Array.from({ length: 300 }, (_, i) =>
      channel(`c-${i}`, name(i), { is_pinned: i < 3 }, { content: `note ${i}`, offset: -(i + 1) * MINUTE }),
    );
    await signInWithChats(items, { everyRead: true });
    assert.equal(await sectionSize('pinned'), 3);
    assert.equal(await sectionSize('others'), 297);
    const drawn = await rows().count();
    assert.ok(drawn < 100, `only the rows near the view are drawn: ${drawn}`);
    await list().getByText('Pinned', { exact: true }).waitFor();
    await list().locator('[data-section="others"]').getByText('All chats', { exact: true }).waitFor();

    // Scrolling: every row, once and in order, pinned first; the drawn rows stand edge to edge.
    assert.deepEqual(await allRowIds(), items.map((c) => c.id));
    const last = await list().evaluate(async (el, drawnSource) => {
      el.scrollTop = el.scrollHeight;
      await new Function(`return (${drawnSource})`)()(el);
      const boxes = [...el.querySelectorAll('[data-section="others"] li')].map((li) => li.getBoundingClientRect());
      const gaps = boxes.slice(1).map((b, i) => Math.round(b.top - boxes[i].bottom));
      const lastRow = el.querySelector('[data-chat-id="c-299"]')?.getBoundingClientRect();
      const view = el.getBoundingClientRect();
      return { gaps: [...new Set(gaps)], inView: !!lastRow && lastRow.bottom <= view.bottom && lastRow.top >= view.top };
    }, viewDrawn.toString());
    assert.deepEqual(last.gaps, [0], 'no gap or overlap between drawn rows');
    assert.ok(last.inView, 'the last row shows at the end of the list');

    // The context menu of a row far down: pinned, it moves up to the pinned rows.
    await row('c-290').click({ button: 'right' });
    await page.getByTestId('chat-context-menu').getByRole('menuitem', { name: 'Pin' }).click();
    await list().evaluate((el) => {
      el.scrollTop = 0;
    });
    await list().locator('[data-section="pinned"] [data-chat-id="c-290"]').waitFor();
    assert.equal(await sectionSize('pinned'), 4);

    // Search finds a row that is not drawn, and clearing it gives the whole list back.
    await search().fill('Room 250');
    assert.deepEqual(await rowIds(), ['c-250']);
    await page.getByRole('button', { name: 'Clear search' }).click();
    assert.equal(await sectionSize('others'), 296);

    // The keyboard: Tab walks the rows past the first screen, each scrolled into view; Enter opens.
    await row('c-0').focus();
    for (let i = 0; i < 40; i += 1) await page.keyboard.press('Tab');
    const focused = () =>
      page.evaluate(() => {
        const el = document.activeElement;
        const view = document.querySelector('[data-testid="chat-list"]').getBoundingClientRect();
        const box = el?.getBoundingClientRect();
        return { id: el?.dataset.chatId, inView: !!box && box.top >= view.top - 1 && box.bottom <= view.bottom + 1 };
      });
    // Pinned c-0, c-1, c-2, c-290, then the others from c-3 on.
    assert.deepEqual(await focused(), { id: 'c-39', inView: true });
    for (let i = 0; i < 5; i += 1) await page.keyboard.press('Shift+Tab');
    assert.deepEqual(await focused(), { id: 'c-34', inView: true });
    await page.keyboard.press('Enter');
    await page.waitForURL(`${APP_ORIGIN}/chat/_/`);
    await page.getByTestId('conversation-header').getByText(name(34)).waitFor();
    assert.deepEqual(pageErrors, []);
  });
});
