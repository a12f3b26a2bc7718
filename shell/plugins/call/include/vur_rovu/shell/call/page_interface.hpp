#pragma once

// What a page sees of the call plug-in: its commands and its events, the one list of their
// names. The plug-in's dispatch and page script and the permission set of window "main"
// (context/) are all made from it, and the web interface's list is held to it by a test. No
// dependency beyond the standard library, so that the configuration can include it.

#include <array>
#include <cstddef>
#include <string_view>

namespace vur_rovu::shell::call {

inline constexpr std::string_view kPluginName = "call";
inline constexpr std::string_view kCommandKeyPrefix = "plugin:call|";

// One per command; the plug-in's dispatch answers each with its handler.
enum class Command {
  kCheckMicrophone,
  kCreate,
  kCreateOffer,
  kCreateAnswer,
  kSetLocalDescription,
  kSetRemoteDescription,
  kAddIceCandidate,
  kSetMuted,
  kStats,
  kClose,
  kCloseAll,
};

struct CommandName {
  Command command;
  std::string_view key;        // "plugin:call|<name>": what the page invokes and what is granted
  std::string_view page_name;  // its function in the page's `call` namespace; empty: none
  [[nodiscard]] constexpr std::string_view name() const {
    return key.substr(kCommandKeyPrefix.size());
  }
};

// In the order of `Command`.
inline constexpr std::array kCommands = {
    CommandName{Command::kCheckMicrophone, "plugin:call|check_microphone", "checkMicrophone"},
    CommandName{Command::kCreate, "plugin:call|create", "create"},
    CommandName{Command::kCreateOffer, "plugin:call|create_offer", "createOffer"},
    CommandName{Command::kCreateAnswer, "plugin:call|create_answer", "createAnswer"},
    CommandName{Command::kSetLocalDescription, "plugin:call|set_local_description",
                "setLocalDescription"},
    CommandName{Command::kSetRemoteDescription, "plugin:call|set_remote_description",
                "setRemoteDescription"},
    CommandName{Command::kAddIceCandidate, "plugin:call|add_ice_candidate", "addIceCandidate"},
    CommandName{Command::kSetMuted, "plugin:call|set_muted", "setMuted"},
    CommandName{Command::kStats, "plugin:call|stats", "stats"},
    CommandName{Command::kClose, "plugin:call|close", "close"},
    // Called by the page script itself as each page loads: a page ends the calls an earlier
    // page left behind.
    CommandName{Command::kCloseAll, "plugin:call|close_all", ""},
};

// Events to the page; each payload carries the call's `id`.
// {id, candidate, sdpMLineIndex, sdpMid: null}; an empty candidate ends the list.
inline constexpr std::string_view kCandidateEvent = "call://ice-candidate";
// {id, state}: the connection's ICE state ("new", "checking", "connected", ...).
inline constexpr std::string_view kStateEvent = "call://state";
// {id, reason}: the application is about to end ("quit") or window "main" to close ("closed")
// while the call runs. The page ends the call at the service and then closes it; the
// application waits for that at most kEndingGrace (shell/plugin.hpp), then ends the call itself.
inline constexpr std::string_view kEndingEvent = "call://ending";

namespace detail {
constexpr bool well_formed() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    if (static_cast<std::size_t>(kCommands[i].command) != i) return false;
    if (!kCommands[i].key.starts_with(kCommandKeyPrefix) || kCommands[i].name().empty()) {
      return false;
    }
    for (std::size_t j = i + 1; j < kCommands.size(); ++j) {
      if (kCommands[i].key == kCommands[j].key) return false;
      if (!kCommands[i].page_name.empty() && kCommands[i].page_name == kCommands[j].page_name) {
        return false;
      }
    }
  }
  return true;
}
}  // namespace detail
static_assert(detail::well_formed(),
              "each call command: in the order of Command, a key \"plugin:call|<name>\", "
              "distinct names");

[[nodiscard]] constexpr const CommandName& name_of(Command command) {
  return kCommands[static_cast<std::size_t>(command)];
}

}  // namespace vur_rovu::shell::call
