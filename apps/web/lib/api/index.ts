// REST client of the messaging service: the transport (browser fetch, or the shell's
// api_proxy command) in transport.ts, the stored tokens in tokens.ts, the shared request
// policy in policy.ts, the records in types.ts, and one file per area of operations.

import { account, presence, profile, push, settings } from './account';
import { auth } from './auth';
import { bots } from './bots';
import { calls } from './calls';
import { channels, readReceipts } from './channels';
import { contacts, discover } from './contacts';
import { media, messages, reactions } from './messages';
import { orgs } from './orgs';

export {
  ApiError,
  apiFetchWithSession,
  apiRequest,
  onSessionExpired,
  refreshSession,
  renewSession,
  type ApiRequestOptions,
} from './policy';
export { setTokens } from './tokens';
export { apiFetch, buildResponse, proxyFetch } from './transport';
export type * from './types';

export const api = {
  auth,
  channels,
  messages,
  media,
  reactions,
  readReceipts,
  profile,
  account,
  presence,
  settings,
  push,
  calls,
  contacts,
  discover,
  orgs,
  bots,
};
