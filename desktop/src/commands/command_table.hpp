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

// The 19 commands the desktop application answers, each with its body. A name not listed here
// is answered by the framework's "Command {} not found" like any other unknown name.
inline constexpr std::array kCommandTable = {
    CommandEntry{"api_proxy", &api_proxy},
    CommandEntry{"generate_keypair", &generate_keypair},
    CommandEntry{"generate_signed_prekey", &generate_signed_prekey},
    CommandEntry{"vpqx3dh_initiate", &vpqx3dh_initiate},
    CommandEntry{"init_ratchet_alice", &init_ratchet_alice},
    CommandEntry{"init_ratchet_bob", &init_ratchet_bob},
    CommandEntry{"encrypt_message", &encrypt_message},
    CommandEntry{"decrypt_message", &decrypt_message},
    CommandEntry{"session_status", &session_status},
    CommandEntry{"list_sessions", &list_sessions},
    CommandEntry{"remove_session", &remove_session},
    CommandEntry{"negotiate_version", &negotiate_version},
    CommandEntry{"wrap_versioned_message", &wrap_versioned_message},
    CommandEntry{"parse_versioned_message", &parse_versioned_message},
    CommandEntry{"get_crypto_version", &get_crypto_version},
    CommandEntry{"is_post_quantum", &is_post_quantum},
    CommandEntry{"start_voice_call", &start_voice_call},
    CommandEntry{"end_voice_call", &end_voice_call},
    CommandEntry{"toggle_mute", &toggle_mute},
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
