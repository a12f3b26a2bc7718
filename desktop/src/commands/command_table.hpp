#pragma once

// The one registration table of native commands. Only this file and the command groups'
// files know the command names.

#include <algorithm>
#include <array>
#include <string_view>

#include "agreement_commands.hpp"
#include "http_commands.hpp"
#include "identity_commands.hpp"
#include "ratchet_commands.hpp"
#include "session_commands.hpp"
#include "version_commands.hpp"
#include "voice_commands.hpp"
#include "vur_rovu/desktop/command_frame.hpp"

namespace vur_rovu::desktop {

// Every name the desktop application answers once all command groups exist. A command joins
// kCommandTable when its body is written; until then its name is answered by the framework's
// "Command {} not found" like any other unknown name.
inline constexpr std::array<std::string_view, 19> kCommandNames = {
    "api_proxy",
    "generate_keypair",
    "generate_signed_prekey",
    "vpqx3dh_initiate",
    "init_ratchet_alice",
    "init_ratchet_bob",
    "encrypt_message",
    "decrypt_message",
    "session_status",
    "list_sessions",
    "remove_session",
    "negotiate_version",
    "wrap_versioned_message",
    "parse_versioned_message",
    "get_crypto_version",
    "is_post_quantum",
    "start_voice_call",
    "end_voice_call",
    "toggle_mute",
};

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

constexpr bool every_command_is_known() {
  for (const auto& entry : kCommandTable) {
    if (std::find(kCommandNames.begin(), kCommandNames.end(), entry.name) == kCommandNames.end()) {
      return false;
    }
  }
  return true;
}
static_assert(every_command_is_known(), "a registered command is not one of the 19 names");

}  // namespace vur_rovu::desktop
