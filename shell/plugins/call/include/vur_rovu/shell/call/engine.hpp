#pragma once

// The media side of the call plug-in: one peer connection per call, the microphone captured
// and the remote voice played natively.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vur_rovu/shell/result.hpp"

namespace vur_rovu::shell::call {

struct IceServer {
  std::vector<std::string> urls;  // "stun:host[:port]", "turn:…" or "turns:…"
  std::string username;
  std::string credential;
};

enum class SdpType { kOffer, kAnswer };

// Whose description a step sets: this side's own, or the one the other side sent.
enum class Side { kLocal, kRemote };

// What the engine tells about one call; called on any thread.
struct CallEvents {
  std::function<void(unsigned mline_index, std::string candidate)> on_candidate;
  std::function<void(std::string ice_state)> on_state;
};

struct CallStats {
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint64_t packets_sent = 0;
  std::uint64_t packets_received = 0;
  // The energy of the decoded audio received so far, as a browser's "totalAudioEnergy": the
  // mean square of the samples (full scale 1) times their duration in seconds.
  double audio_energy_received = 0;
};

template <class T>
using Done = std::function<void(Result<T>)>;

// Ids reaching the engine are valid and known; the plug-in checks every argument and the order
// of the steps first, and calls the engine from one thread at a time (never the main thread:
// opening devices may take a while). Completion callbacks may run on any thread.
class CallEngine {
 public:
  virtual ~CallEngine() = default;
  // Opens the default capture device for a moment: fails when it is refused or absent.
  virtual Result<void> check_microphone() = 0;
  virtual Result<void> create(const std::string& id, const std::vector<IceServer>& servers,
                              CallEvents events) = 0;
  virtual void create_offer(const std::string& id, Done<std::string> done) = 0;
  virtual void create_answer(const std::string& id, Done<std::string> done) = 0;
  virtual void set_description(const std::string& id, Side side, SdpType type,
                               const std::string& sdp, Done<void> done) = 0;
  virtual Result<void> add_candidate(const std::string& id, unsigned mline_index,
                                     const std::string& candidate) = 0;
  virtual Result<void> set_muted(const std::string& id, bool muted) = 0;
  virtual void stats(const std::string& id, Done<CallStats> done) = 0;
  // Ends the call and frees its devices; returns once its media threads are gone.
  virtual void close(const std::string& id) = 0;
  // How many pipelines are alive (for checks that nothing is left behind).
  [[nodiscard]] virtual std::size_t live_calls() const = 0;
};

// The GStreamer engine, or nullptr when this build or this machine has none. It loads and
// initialises GStreamer, so it is made at the first call, not at start. `test_devices` puts a
// test tone in place of the microphone and a silent sink in place of the speaker.
[[nodiscard]] std::shared_ptr<CallEngine> make_native_engine(bool test_devices);

}  // namespace vur_rovu::shell::call
