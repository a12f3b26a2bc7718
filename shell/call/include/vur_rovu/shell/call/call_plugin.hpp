#pragma once

// The native call plug-in: peer connections for voice calls in a web view that has none of its
// own. The page drives each call with the usual offer/answer steps; the media never passes
// through the page (the microphone is captured and the remote voice played natively).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vur_rovu/shell/json.hpp"
#include "vur_rovu/shell/plugin.hpp"
#include "vur_rovu/shell/result.hpp"

namespace vur_rovu::shell::call {

inline constexpr std::string_view kPluginName = "call";

// The plug-in's commands, each called as "plugin:call|<name>".
inline constexpr std::string_view kCommands[] = {"check_microphone",
                                                 "create",
                                                 "create_offer",
                                                 "create_answer",
                                                 "set_local_description",
                                                 "set_remote_description",
                                                 "add_ice_candidate",
                                                 "set_muted",
                                                 "stats",
                                                 "close",
                                                 "close_all"};

// Events to the page; each payload carries the call's `id`.
inline constexpr std::string_view kCandidateEvent = "call://ice-candidate";
inline constexpr std::string_view kStateEvent = "call://state";
inline constexpr std::string_view kTrackEvent = "call://track";

// Limits on what the page may send.
inline constexpr std::size_t kMaxCalls = 4;
inline constexpr std::size_t kMaxIdLength = 64;
inline constexpr std::size_t kMaxSdpBytes = 64 * 1024;
inline constexpr std::size_t kMaxCandidateBytes = 1024;
inline constexpr std::size_t kMaxIceServers = 8;
inline constexpr std::size_t kMaxIceUrls = 8;
inline constexpr std::size_t kMaxIceFieldBytes = 512;
inline constexpr unsigned kMaxMLineIndex = 63;

struct IceServer {
  std::vector<std::string> urls;  // "stun:host[:port]", "turn:…" or "turns:…"
  std::string username;
  std::string credential;
};

enum class SdpType { kOffer, kAnswer };

// What the engine tells about one call; called on any thread.
struct CallEvents {
  std::function<void(unsigned mline_index, std::string candidate)> on_candidate;
  std::function<void(std::string ice_state)> on_state;
  std::function<void()> on_track;
};

struct CallStats {
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint64_t packets_sent = 0;
  std::uint64_t packets_received = 0;
};

template <class T>
using Done = std::function<void(Result<T>)>;

// The media side. Ids reaching it are valid and known; the plug-in checks every argument and
// the order of the steps first. Completion callbacks may run on any thread.
class CallEngine {
 public:
  virtual ~CallEngine() = default;
  // Opens the default capture device for a moment: fails when it is refused or absent.
  virtual Result<void> check_microphone() = 0;
  virtual Result<void> create(const std::string& id, const std::vector<IceServer>& servers,
                              CallEvents events) = 0;
  virtual void create_offer(const std::string& id, Done<std::string> done) = 0;
  virtual void create_answer(const std::string& id, Done<std::string> done) = 0;
  virtual void set_description(const std::string& id, bool local, SdpType type,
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

// The GStreamer engine, or nullptr when this build has none. `test_devices` puts a test tone
// in place of the microphone and a silent sink in place of the speaker.
[[nodiscard]] std::shared_ptr<CallEngine> make_native_engine(bool test_devices);

// Argument checks, usable on their own. Each answers the error text or nothing.
[[nodiscard]] Result<std::string> read_id(const Json* args);
[[nodiscard]] Result<std::vector<IceServer>> read_ice_servers(const Json* args);
[[nodiscard]] Result<SdpType> read_sdp_type(const Json* args);
[[nodiscard]] Result<std::string> read_sdp(const Json* args);
// An empty candidate (the end of the other side's candidates) reads as "".
[[nodiscard]] Result<std::string> read_candidate(const Json* args);
[[nodiscard]] Result<unsigned> read_mline_index(const Json* args);

// The engine is made by the plug-in's set-up step (it needs the automation switch), unless
// `engine` is given (tests).
using EngineFactory = std::function<std::shared_ptr<CallEngine>(bool automation)>;
[[nodiscard]] Plugin call_plugin(EngineFactory factory);

}  // namespace vur_rovu::shell::call
