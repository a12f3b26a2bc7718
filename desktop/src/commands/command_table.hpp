#pragma once

// The one registration table of native commands. Only this file and the command groups'
// files know the command names.

#include <array>
#include <cstddef>

#include "agreement_commands.hpp"
#include "http_commands.hpp"
#include "identity_commands.hpp"
#include "ratchet_commands.hpp"
#include "session_commands.hpp"
#include "version_commands.hpp"
#include "voice_commands.hpp"
#include "vur_rovu/desktop/command_frame.hpp"

namespace vur_rovu::desktop {

// The 19 commands the desktop application answers, each with its body, the state member it
// locks, and for the cheap ones an inline body (see InlineBody). A name not listed here is
// answered by the framework's "Command {} not found" like any other unknown name.
inline constexpr std::array kCommandTable = {
    CommandEntry{"api_proxy", &api_proxy},
    CommandEntry{"generate_keypair", &generate_keypair, StateMember::kIdentity},
    CommandEntry{"generate_signed_prekey", &generate_signed_prekey, StateMember::kIdentity},
    CommandEntry{"vpqx3dh_initiate", &vpqx3dh_initiate, StateMember::kIdentity},
    CommandEntry{"init_ratchet_alice", &init_ratchet_alice, StateMember::kSessions},
    CommandEntry{"init_ratchet_bob", &init_ratchet_bob, StateMember::kSessions},
    CommandEntry{"encrypt_message", &encrypt_message, StateMember::kSessions},
    CommandEntry{"decrypt_message", &decrypt_message, StateMember::kSessions},
    CommandEntry{"session_status", &session_status, StateMember::kSessions, &session_status_now},
    CommandEntry{"list_sessions", &list_sessions, StateMember::kSessions},
    CommandEntry{"remove_session", &remove_session, StateMember::kSessions, &remove_session_now},
    CommandEntry{"negotiate_version", &negotiate_version},
    CommandEntry{"wrap_versioned_message", &wrap_versioned_message},
    CommandEntry{"parse_versioned_message", &parse_versioned_message},
    CommandEntry{"get_crypto_version", &on_runtime<&get_crypto_version>, StateMember::kNone,
                 &at_once<&get_crypto_version>},
    CommandEntry{"is_post_quantum", &on_runtime<&is_post_quantum>, StateMember::kNone,
                 &at_once<&is_post_quantum>},
    CommandEntry{"start_voice_call", &on_runtime<&start_voice_call>, StateMember::kNone,
                 &at_once<&start_voice_call>},
    CommandEntry{"end_voice_call", &on_runtime<&end_voice_call>, StateMember::kNone,
                 &at_once<&end_voice_call>},
    CommandEntry{"toggle_mute", &on_runtime<&toggle_mute>, StateMember::kNone,
                 &at_once<&toggle_mute>},
};

constexpr bool every_name_is_distinct() {
  for (std::size_t i = 0; i < kCommandTable.size(); ++i) {
    for (std::size_t j = i + 1; j < kCommandTable.size(); ++j) {
      if (kCommandTable[i].name == kCommandTable[j].name) return false;
    }
  }
  return true;
}
static_assert(kCommandTable.size() == 19, "the application answers exactly 19 commands");
static_assert(every_name_is_distinct(), "a command name is registered twice");

}  // namespace vur_rovu::desktop
