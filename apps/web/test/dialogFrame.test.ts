// @vitest-environment jsdom
import { act, createElement, Fragment, type ReactElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ConfirmDialog } from '@/components/ConfirmDialog';
import { ContactPicker } from '@/components/ContactPicker';
import { DialogFrame } from '@/components/DialogFrame';
import { StartChatDialog } from '@/components/chats/StartChatDialog';
import { CreateChannelDialog } from '@/components/channels/ChannelDialogs';
import { CallScreen } from '@/components/calls/CallScreen';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Kind = 'confirm' | 'picker' | 'start chat' | 'channel';

/** One dialog of each kind, closed through `onClose` like its callers do. */
function dialog(kind: Kind, onClose: () => void): ReactElement {
  const noop = () => {};
  switch (kind) {
    case 'confirm':
      return createElement(ConfirmDialog, {
        open: true,
        title: 'Delete this chat?',
        description: 'Gone for good.',
        confirmLabel: 'Delete',
        cancelLabel: 'Cancel',
        onConfirm: noop,
        onCancel: onClose,
      });
    case 'picker':
      return createElement(ContactPicker, { isOpen: true, onClose, onSelect: noop });
    case 'start chat':
      return createElement(StartChatDialog, { locale: 'en', onClose, onStart: noop });
    case 'channel':
      return createElement(CreateChannelDialog, { open: true, locale: 'en', busy: false, onCreate: noop, onClose });
  }
}

const KINDS: Kind[] = ['confirm', 'picker', 'start chat', 'channel'];

describe('stacked dialog frames', () => {
  let host: HTMLElement;
  let root: Root;
  let open: Kind[];

  // The stack as the page holds it: each open kind above the ones opened before it.
  function render() {
    const frames = open.map((kind) =>
      createElement(
        Fragment,
        { key: kind },
        dialog(kind, () => {
          open = open.filter((k) => k !== kind);
          render();
        }),
      ),
    );
    act(() => root.render(createElement(Fragment, null, ...frames)));
  }

  function openAbove(kind: Kind) {
    open = [...open, kind];
    render();
  }

  function pressEscape(target: Element = document.body) {
    const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    act(() => {
      target.dispatchEvent(event);
    });
    return event;
  }

  const shownModals = () => document.querySelectorAll('[aria-modal="true"]').length;

  beforeEach(() => {
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    open = [];
  });

  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  for (const lower of KINDS) {
    for (const upper of KINDS.filter((k) => k !== lower)) {
      it(`Escape closes the ${upper} above the ${lower}, then the ${lower}`, () => {
        openAbove(lower);
        openAbove(upper);
        expect(shownModals()).toBe(2);

        // Sent from a field of the stack (the lower frame's where it has one), not the top panel.
        const field = host.querySelector('input');
        const escape = pressEscape(field ?? document.body);
        expect(escape.defaultPrevented).toBe(true);
        expect(open).toEqual([lower]);
        expect(shownModals()).toBe(1);

        pressEscape();
        expect(open).toEqual([]);
        expect(shownModals()).toBe(0);

        // Nothing open: Escape is left to the page.
        expect(pressEscape().defaultPrevented).toBe(false);
      });
    }
  }

  it('a locked top frame keeps Escape from the frames below it; a hidden one gives way', () => {
    const closed: string[] = [];
    const frame = (name: string, props: { locked?: boolean; hidden?: boolean }) =>
      createElement(DialogFrame, { key: name, label: name, onClose: () => closed.push(name), children: name, ...props });
    act(() => root.render(createElement(Fragment, null, frame('panel', {}), frame('question', { locked: true }))));
    pressEscape();
    expect(closed).toEqual([]);

    act(() => root.render(createElement(Fragment, null, frame('panel', {}), frame('question', { hidden: true }))));
    pressEscape();
    expect(closed).toEqual(['panel']);
  });

  it('the call screen, on top during a call, keeps Escape from a dialog below it', () => {
    openAbove('confirm');
    const noop = () => {};
    const screen = createElement(CallScreen, {
      key: 'call',
      peerName: 'Dana',
      status: 'connected',
      quality: null,
      isMuted: false,
      isSpeaker: false,
      startTime: 0,
      onEndCall: noop,
      onToggleMute: noop,
    });
    const confirm = dialog('confirm', () => {
      open = [];
    });
    act(() => root.render(createElement(Fragment, null, createElement(Fragment, { key: 'confirm' }, confirm), screen)));
    expect(shownModals()).toBe(2);
    expect(pressEscape().defaultPrevented).toBe(true);
    expect(open).toEqual(['confirm']);
    expect(shownModals()).toBe(2);
  });

  it('leaves an Escape that a field above the frames took already', () => {
    openAbove('confirm');
    const field = document.createElement('input');
    field.addEventListener('keydown', (event) => event.preventDefault());
    document.body.append(field);
    pressEscape(field);
    expect(open).toEqual(['confirm']);
    field.remove();
    pressEscape();
    expect(open).toEqual([]);
  });
});
