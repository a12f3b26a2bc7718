// Route groups of the API, each registering its routes on the router.
export * as auth from './auth.mjs';
export * as profile from './profile.mjs';
export * as channels from './channels.mjs';
export * as messages from './messages.mjs';
export * as reactions from './reactions.mjs';
export * as media from './media.mjs';
export * as contacts from './contacts.mjs';
export * as presence from './presence.mjs';
export * as settings from './settings.mjs';
export * as calls from './calls.mjs';
export * as push from './push.mjs';
export * as bots from './bots.mjs';
export * as update from './update.mjs';
export * as orgs from './orgs.mjs';
export * as keys from './keys.mjs';
