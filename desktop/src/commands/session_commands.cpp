#include "session_commands.hpp"

#include "vur_rovu/desktop/log.hpp"

namespace vur_rovu::desktop {

static_assert(kSessionProtocol.size() == 62);

asio::awaitable<CommandAnswer> session_status(CommandCall& call) {
  const auto state = call.state();
  const auto peer = call.text("peerDeviceId");
  if (!peer) co_return fail(peer.error());
  Json answer = Json::object();
  {
    auto sessions = co_await state->sessions.lock();
    const auto found = sessions->find(*peer);
    answer["exists"] = found != sessions->end();
    if (found != sessions->end()) {
      answer["messages_received"] = found->second.received_count();
      answer["messages_sent"] = found->second.sent_count();
      answer["protocol"] = kSessionProtocol;
    }
  }
  co_return answer;
}

asio::awaitable<CommandAnswer> list_sessions(CommandCall& call) {
  const auto state = call.state();
  Json answer = Json::array();
  {
    auto sessions = co_await state->sessions.lock();
    for (const auto& entry : *sessions) answer.push_back(entry.first);
  }
  co_return answer;
}

asio::awaitable<CommandAnswer> remove_session(CommandCall& call) {
  const auto state = call.state();
  const auto peer = call.text("peerDeviceId");
  if (!peer) co_return fail(peer.error());
  bool removed = false;
  {
    auto sessions = co_await state->sessions.lock();
    const auto found = sessions->find(*peer);
    if (found != sessions->end()) {
      sessions->erase(found);
      removed = true;
      log_info("Session removed", {{"peer", *peer}});
    }
  }
  co_return Json(removed);
}

}  // namespace vur_rovu::desktop
