/*
 * Answers status, listing and removal for the session store. Status and removal each have two
 * forms: one waits for the store lock, and one uses try_lock and returns nullopt when the store is
 * busy. Both forms share status_of and remove_from, so their answers match. The peer id is checked
 * by peer_device_id before any lock is taken.
 */
#include "session_commands.hpp"

#include "ratchet_commands.hpp"
#include "vur_rovu/desktop/log.hpp"

namespace vur_rovu::desktop {
namespace {

// Guards the byte count of the protocol text, whose em dash takes three UTF-8 bytes. Editing the
// text means updating this number.
static_assert(kSessionProtocol.size() == 62);

// A missing peer answers only {"exists": false}. A present one adds both counters and the protocol
// text.
Json status_of(const SessionMap& sessions, const std::string& peer) {
  Json answer = Json::object();
  const auto found = sessions.find(peer);
  answer["exists"] = found != sessions.end();
  if (found != sessions.end()) {
    answer["messages_received"] = found->second.received_count();
    answer["messages_sent"] = found->second.sent_count();
    answer["protocol"] = kSessionProtocol;
  }
  return answer;
}

Json remove_from(SessionMap& sessions, const std::string& peer) {
  const auto found = sessions.find(peer);
  // Removing the same peer twice answers true and then false.
  if (found == sessions.end()) return Json(false);
  sessions.erase(found);
  log_info("Session removed", {{"peer", peer}});
  return Json(true);
}

// The session store's one-peer commands: the peer's id read, then `work` on the locked store.
template <class Work>
asio::awaitable<CommandAnswer> with_peer_session(CommandCall& call, Work work) {
  const auto state = call.state();
  const auto peer = peer_device_id(call);
  if (!peer) co_return fail(peer.error());
  auto sessions = co_await state->sessions.lock();
  co_return work(*sessions, *peer);
}

// The same, on the spot: nothing when the store is not free at once.
template <class Work>
std::optional<CommandAnswer> with_peer_session_now(CommandCall& call, Work work) {
  const auto state = call.state();
  const auto peer = peer_device_id(call);
  if (!peer) return fail(peer.error());
  // A bad peer id is still answered on the spot even when the store is busy; only a valid id falls
  // back to nullopt.
  auto sessions = state->sessions.try_lock();
  if (!sessions) return std::nullopt;
  return work(**sessions, *peer);
}

}  // namespace

asio::awaitable<CommandAnswer> session_status(CommandCall& call) {
  return with_peer_session(call, &status_of);
}

std::optional<CommandAnswer> session_status_now(CommandCall& call) {
  return with_peer_session_now(call, &status_of);
}

asio::awaitable<CommandAnswer> list_sessions(CommandCall& call) {
  const auto state = call.state();
  Json answer = Json::array();
  {
    auto sessions = co_await state->sessions.lock();
    // The listing follows SessionMap's iteration order, and an empty store answers [].
    for (const auto& entry : *sessions) answer.push_back(entry.first);
  }
  co_return answer;
}

asio::awaitable<CommandAnswer> remove_session(CommandCall& call) {
  return with_peer_session(call, &remove_from);
}

std::optional<CommandAnswer> remove_session_now(CommandCall& call) {
  return with_peer_session_now(call, &remove_from);
}

}  // namespace vur_rovu::desktop
