#include "vur_rovu/desktop/command_router.hpp"

#include <cstring>

#include "../commands/command_table.hpp"
#include "vur_rovu/shell/runtime.hpp"

namespace vur_rovu::desktop {
namespace {

constexpr std::size_t kCommandCount = kCommandTable.size();

constexpr std::size_t longest_name() {
  std::size_t longest = 0;
  for (const auto& entry : kCommandTable) longest = std::max(longest, entry.name.size());
  return longest;
}
constexpr std::size_t kLongestName = longest_name();

// The table's rows ordered by name length, and where each length's rows begin, so a lookup
// compares only names of the caller's length.
struct LengthIndex {
  std::array<std::size_t, kCommandCount> rows{};
  std::array<std::size_t, kLongestName + 2> first{};
};

constexpr LengthIndex make_length_index() {
  LengthIndex index;
  std::size_t next = 0;
  for (std::size_t len = 0; len <= kLongestName; ++len) {
    index.first[len] = next;
    for (std::size_t i = 0; i < kCommandCount; ++i) {
      if (kCommandTable[i].name.size() == len) index.rows[next++] = i;
    }
  }
  index.first[kLongestName + 1] = next;
  return index;
}
constexpr LengthIndex kLengthIndex = make_length_index();

}  // namespace

const CommandEntry* find_command(std::string_view name) noexcept {
  const std::size_t len = name.size();
  if (len > kLongestName) return nullptr;
  for (std::size_t k = kLengthIndex.first[len]; k < kLengthIndex.first[len + 1]; ++k) {
    const CommandEntry& entry = kCommandTable[kLengthIndex.rows[k]];
    if (std::memcmp(entry.name.data(), name.data(), len) == 0) return &entry;
  }
  return nullptr;
}

namespace {

// The claim a task takes on the member it will lock, so that an inline body that tries the
// member on the spot never overtakes it.
shell::AsyncLock::Claim claim_member(StateMember member, const shell::Invocation& invocation) {
  if (member == StateMember::kNone || !invocation.app) return {};
  const std::shared_ptr<AppState> state = invocation.app.states().get<AppState>();
  if (!state) return {};
  return member == StateMember::kSessions ? state->sessions.claim() : state->identity.claim();
}

}  // namespace

bool command_router(shell::Invocation&& invocation) {
  const CommandEntry* entry = find_command(invocation.command);
  if (entry == nullptr) return false;
  if (entry->at_once != nullptr) {
    const shell::StateRegistry* states = invocation.app ? &invocation.app.states() : nullptr;
    CommandCall call(invocation.command, invocation.body, states);
    if (std::optional<CommandAnswer> answer = entry->at_once(call)) {
      deliver_answer(invocation.responder, std::move(*answer));
      return true;
    }
  }
  shell::AsyncLock::Claim claim = claim_member(entry->uses, invocation);
  shell::shared_runtime().spawn(run_command(entry->body, std::move(invocation), std::move(claim)));
  return true;
}

}  // namespace vur_rovu::desktop
