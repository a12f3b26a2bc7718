// Runs before the page's first paint (the export puts it inline at the start of every page's
// head, scripts/first-load.mjs; in development it is a plain script in the head): the
// document takes the stored theme at once, so a light-theme user never sees the prerendered
// dark page, and the theme colour the desktop shell remembers for its next first frame
// follows it.
// On the start page it also sends a visitor who is not signed in straight on to the sign-in
// page's own prerendered document, before the start page's scripts load: the e-mail field is
// then painted with that document's first layout instead of after the start page has run,
// hydrated and rendered the sign-in page in its place. Only a stored signed-in state stays for
// the start page to send on to the chats.
(function () {
  'use strict';
  var state = null;
  try {
    var stored = JSON.parse(window.localStorage.getItem('vur-link-state') || 'null');
    if (stored && typeof stored.state === 'object') state = stored.state;
  } catch (e) {
    // No storage or no stored state: the prerendered dark theme stays.
  }
  var theme = state && state.theme === 'light' ? 'light' : 'dark';
  var root = document.documentElement;
  root.setAttribute('data-theme', theme);
  // At the head's start the theme colour's element is not parsed yet: it takes the colour
  // once the document is.
  var themeColor = function () {
    var meta = document.querySelector('meta[name="theme-color"]');
    if (meta) meta.setAttribute('content', theme === 'light' ? '#fafafa' : '#0a1420');
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', themeColor);
  else themeColor();

  var path = window.location.pathname;
  var signedIn = !!(state && state.isOnboarded === true);
  var next = null;
  if ((path === '/' || path === '/index.html') && !signedIn) next = '/onboarding/';
  // The desktop client opens the sign-in page directly in a new profile and where it was signed
  // out as it last ran (its bridge is on the page before the page's own scripts; lib/bridge.ts
  // cannot run this early): a client signed in all the same goes on to the chats, as the start
  // page would send it.
  if ((path === '/onboarding/' || path === '/onboarding/index.html') && signedIn &&
      typeof window.__VUR_ROVU__ === 'object' && window.__VUR_ROVU__ !== null) next = '/chat/';
  if (next !== null) {
    // Nothing of this document is needed any more: its scripts are not fetched or run.
    window.stop();
    window.location.replace(next);
  }
})();
