// The rule that turns a call's silent peer into "disconnected": steps of ICE states, packets
// heard and looks at the clock, each with the state it must report (or none).

#include "../src/peer_watch.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vur_rovu::shell::call {
namespace {

using Clock = PeerWatch::Clock;
using std::chrono::milliseconds;

struct Step {
  enum Kind { kIce, kHeard, kCheck } kind;
  milliseconds at;       // since the start
  std::string ice;       // kIce: the agent's new state
  std::string reported;  // what must be reported; empty: nothing
};

Step ice(milliseconds at, std::string state, std::string reported) {
  return {Step::kIce, at, std::move(state), std::move(reported)};
}
Step heard(milliseconds at) { return {Step::kHeard, at, {}, {}}; }
Step check(milliseconds at, std::string reported = {}) {
  return {Step::kCheck, at, {}, std::move(reported)};
}

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Listed by name: gtest would print the case's bytes, which change from one run to the next.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr milliseconds kQuiet = kPeerQuiet;
constexpr milliseconds kJust = kPeerQuiet - milliseconds(1);

class PeerWatchRule : public testing::TestWithParam<Case> {};

TEST_P(PeerWatchRule, ReportsWhatTheStepsCallFor) {
  PeerWatch watch;
  const Clock::time_point start{};
  std::optional<Clock::time_point> last_heard;
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    std::optional<std::string> out;
    switch (step.kind) {
      case Step::kIce:
        out = watch.ice_changed(step.ice);
        break;
      case Step::kHeard:
        last_heard = start + step.at;
        break;
      case Step::kCheck:
        out = watch.check(start + step.at, last_heard);
        break;
    }
    EXPECT_EQ(out.value_or(""), step.reported) << "step " << i;
  }
}

const milliseconds k0{0};

INSTANTIATE_TEST_SUITE_P(
    Steps, PeerWatchRule,
    testing::Values(
        // The agent's own states pass through as they come.
        Case{"IceStatesPassThrough",
             {ice(k0, "checking", "checking"), ice(k0, "connected", "connected"),
              ice(k0, "completed", "completed"), ice(k0, "failed", "failed")}},
        // A peer that has not been heard yet is not judged: the page's connect time-out is.
        Case{"NothingHeardYetIsNotQuiet", {ice(k0, "connected", "connected"), check(kQuiet * 3)}},
        // Heard now and then, a gap under the bound keeps the call quietly.
        Case{"GapsUnderTheBoundSayNothing",
             {ice(k0, "completed", "completed"), heard(k0), check(kJust), heard(kJust),
              check(kJust * 2), heard(kJust * 2), check(kJust * 3)}},
        // A silent peer is reported once, then heard again brings the agent's state back.
        Case{"QuietPastTheBoundIsDisconnectedUntilHeardAgain",
             {ice(k0, "completed", "completed"), heard(k0), check(kQuiet, "disconnected"),
              check(kQuiet * 2), heard(kQuiet * 2), check(kQuiet * 2, "completed"),
              check(kQuiet * 2 + kJust)}},
        // While the peer is quiet the agent moving between its linked states changes nothing;
        // a state of its own that is not linked is told at once.
        Case{"TheAgentsLinkedStatesDoNotHideAQuietPeer",
             {ice(k0, "connected", "connected"), heard(k0), check(kQuiet, "disconnected"),
              ice(kQuiet, "completed", ""), check(kQuiet * 2), ice(kQuiet * 2, "failed", "failed"),
              check(kQuiet * 3)}},
        // The agent's own "disconnected" is its own: the watch adds nothing, and when the
        // agent links again a peer still quiet is reported at the next look.
        Case{"TheAgentsOwnDisconnectedIsNotRepeated",
             {ice(k0, "completed", "completed"), heard(k0),
              ice(milliseconds(100), "disconnected", "disconnected"), check(kQuiet),
              ice(kQuiet, "connected", "connected"), check(kQuiet, "disconnected")}}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vur_rovu::shell::call
