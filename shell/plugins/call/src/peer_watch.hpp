#pragma once

// Whether the other side of a call is still there. The ICE agent keeps its pair "completed"
// after the peer has gone for good (a killed browser answers nothing, and the agent only sends
// keep-alives that need no answer), so the state it reports never ends such a call. What the
// peer sends does stop: its audio, and its RTCP reports, which keep coming while it is muted
// and while this side is (a receiver reports too). A linked call that has heard its peer and
// then hears nothing for kPeerQuiet is reported "disconnected", as a browser's connection says
// it; the page then gives it up after its own bound unless the peer is heard again.

#include <chrono>
#include <optional>
#include <string>

namespace vur_rovu::shell::call {

// Longer than the widest gap between two RTCP reports of a muted peer (the reports come every
// few seconds at random within 0.5 to 1.5 times their interval), far longer than a gap in a
// live peer's audio.
inline constexpr std::chrono::milliseconds kPeerQuiet{8000};

class PeerWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // The ICE state changed: answers the state to report, if any (a quiet peer stays
  // "disconnected" while the agent moves between its linked states).
  std::optional<std::string> ice_changed(std::string state) {
    ice_ = std::move(state);
    if (quiet_ && linked()) return std::nullopt;
    quiet_ = false;
    return ice_;
  }

  // A look at the time the peer was last heard (none: not yet): answers the state to report
  // when the peer fell quiet ("disconnected") or was heard again (the ICE state).
  std::optional<std::string> check(Clock::time_point now,
                                   std::optional<Clock::time_point> last_heard) {
    const bool quiet = linked() && last_heard && now - *last_heard >= kPeerQuiet;
    if (quiet == quiet_) return std::nullopt;
    quiet_ = quiet;
    return quiet ? std::string("disconnected") : ice_;
  }

 private:
  [[nodiscard]] bool linked() const { return ice_ == "connected" || ice_ == "completed"; }

  std::string ice_ = "new";
  bool quiet_ = false;
};

}  // namespace vur_rovu::shell::call
