// The records the service sends and takes, as the operations hand them over.

export interface ApiUser {
  id: string;
  email: string;
  display_name: string | null;
  avatar_url: string | null;
  work_name: string | null;
  personal_name: string | null;
}

export interface VerifyResult {
  access_token: string;
  refresh_token: string;
  user: ApiUser;
  is_new_user: boolean;
}

export interface TokenPair {
  access_token: string;
  refresh_token: string;
  [field: string]: unknown;
}

export interface ApiLastMessage {
  id: string;
  channel_id: string;
  sender_id: string;
  content: string;
  type: string;
  created_at: string;
  status?: string;
}

export interface ApiChannel {
  id: string;
  name: string;
  type: 'dm' | 'group' | 'channel' | string;
  avatar_url?: string | null;
  unread_count?: number;
  persona?: string | null;
  is_muted?: boolean;
  is_pinned?: boolean;
  member_count?: number;
  members_count?: number;
  description?: string | null;
  icon_emoji?: string | null;
  last_message?: ApiLastMessage | null;
  [field: string]: unknown;
}

export interface ChannelPage {
  items: ApiChannel[];
  cursor?: string;
  has_more?: boolean;
}

export interface OutgoingMessage {
  content: string;
  type?: string;
  reply_to?: string;
  voice_metadata?: { duration: number; waveform: number[] };
  [field: string]: unknown;
}

export interface ApiReaction {
  emoji: string;
  count: number;
  user_ids: string[];
}

/** A contact as the service sends it; the store keeps these records unchanged. */
export interface ApiContact {
  contact_id: string;
  display_name: string;
  username?: string | null;
  avatar_url?: string | null;
  persona: string;
  added_via?: string | null;
  is_online?: boolean;
  [extra: string]: unknown;
}

export interface ApiUserHit {
  id: string;
  display_name: string;
  username?: string | null;
  avatar_url?: string | null;
  is_contact?: boolean;
  is_online?: boolean;
}

export interface ApiCallRecord {
  id: string;
  peer_id: string;
  peer_name: string;
  peer_avatar?: string | null;
  direction: string;
  duration: number;
  timestamp: string;
  is_video: boolean;
  /** When the call was answered; null for a call nobody answered. */
  answered_at?: string | null;
}

export interface ApiIceCandidate {
  candidate: string;
  sdp_mid?: string | null;
  sdp_m_line_index?: number | null;
}

export interface ApiCallState {
  status: string;
  /** When the callee answered; null while nobody has. */
  answered_at?: string | null;
  sdp_offer?: string | null;
  sdp_answer?: string | null;
  ice_candidates?: ApiIceCandidate[];
}
