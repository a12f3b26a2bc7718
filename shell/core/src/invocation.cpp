/*
 * A Responder carries one call's answer to a reply sink through shared state. An atomic flag lets
 * only the first resolve or reject through, so the call is answered at most once. A responder
 * still holding unanswered state when destroyed rejects with a message naming the command.
 */
#include "vur_rovu/shell/invocation.hpp"

#include "vur_rovu/shell/caller_text.hpp"

namespace vur_rovu::shell {

struct Responder::Shared {
  std::string command;
  std::shared_ptr<ReplySink> sink;
  std::atomic<bool> answered{false};

  void answer(bool ok, Json value) {
    if (answered.exchange(true)) return;
    if (sink) sink->deliver(ok, std::move(value));
  }
};

Responder::Responder(std::string command, std::shared_ptr<ReplySink> sink)
    : shared_(std::make_shared<Shared>()) {
  shared_->command = std::move(command);
  shared_->sink = std::move(sink);
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The old state moves into a temporary whose destructor rejects a still-unanswered previous
    // call before this responder takes over the new one.
    Responder old(std::move(*this));
    shared_ = std::move(other.shared_);
  }
  return *this;
}

Responder::~Responder() {
  if (shared_ && !shared_->answered.load()) {
    shared_->answer(false, Json("Command " + quoted_caller_text(shared_->command) +
                                " ended without an answer"));
  }
}

void Responder::resolve(Json value) {
  if (shared_) shared_->answer(true, std::move(value));
}

void Responder::reject(Json error) {
  if (shared_) shared_->answer(false, std::move(error));
}

// A moved-from responder, having no state, reports itself answered.
bool Responder::answered() const noexcept { return !shared_ || shared_->answered.load(); }

}  // namespace vur_rovu::shell
