/*
 * Checks the page's arguments for the call commands, tracks each call's offer/answer state, and
 * hands the work to a CallEngine. call_plugin builds one shared Calls object: its page script
 * exposes the API under the bridge global and ends calls an earlier page left behind, its commands
 * go to Calls::handle, and its set-up step runs Calls::start, which makes the engine and listens
 * for shutdown and page-gone events. Each command has its arguments read first and its call entry
 * checked under mutex_, and only then reaches the engine. A description step marks the entry busy,
 * and the engine's completion calls finish to clear that flag and move the state. Engine events
 * become page events through emit, which uses the handle stored under app_mutex_ until shutdown
 * drops it.
 */
#include "vur_rovu/shell/call/call_plugin.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/config.hpp"

namespace vur_rovu::shell::call {
namespace {

// The page's side of the namespace; it only forwards. Every page that loads in the window
// first ends the calls an earlier page left behind (a reload or a crashed page cannot
// end them itself).
constexpr std::string_view kNamespaceScript = R"JS((function () {
  'use strict';
  var root = window.@GLOBAL@;
  if (!root || typeof root !== 'object' || !root.core) return;
  if (Object.prototype.hasOwnProperty.call(root, 'call')) return;
  var invoke = root.core.invoke;
  function command(name) {
    return function (args) { return invoke('plugin:call|' + name, args || {}); };
  }
  var api = {
    checkMicrophone: command('check_microphone'),
    create: command('create'),
    createOffer: command('create_offer'),
    createAnswer: command('create_answer'),
    setLocalDescription: command('set_local_description'),
    setRemoteDescription: command('set_remote_description'),
    addIceCandidate: command('add_ice_candidate'),
    setMuted: command('set_muted'),
    stats: command('stats'),
    close: command('close')
  };
  Object.defineProperty(root, 'call', { value: Object.freeze(api), enumerable: true });
  invoke('plugin:call|close_all', {}).catch(function () {});
})();
)JS";

// kStable takes a new offer, kHaveLocalOffer waits for the remote answer, and kHaveRemoteOffer
// waits for the local answer.
enum class Signaling { kStable, kHaveLocalOffer, kHaveRemoteOffer };

struct CallEntry {
  Signaling signaling = Signaling::kStable;
  // Set only by finish after a remote description succeeds; add_ice_candidate refuses the call
  // until then.
  bool has_remote = false;
  // Set and checked under mutex_ and cleared by finish, so at most one create or set step runs per
  // call.
  bool busy = false;  // a description step is under way
};

// For example, ("create", "id", "missing or not a string") gives "invalid args `id` for command
// `create`: missing or not a string".
std::string invalid(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

// Null args, non-object args and an absent key all return nullptr, so every reader reports them as
// missing.
const Json* member(const Json* args, std::string_view key) {
  if (args == nullptr || !args->is_object()) return nullptr;
  auto it = args->find(key);
  return it == args->end() ? nullptr : &*it;
}

// Tab, newline and every byte above 0x7e fail too, so any UTF-8 beyond ASCII is refused.
bool printable_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// Errors of the readers name only the key and the reason; the command is added by the caller.
struct ArgError {
  std::string key;
  std::string reason;
};
template <class T>
using Read = tl::expected<T, ArgError>;
tl::unexpected<ArgError> bad(std::string key, std::string reason) {
  return tl::unexpected<ArgError>(ArgError{std::move(key), std::move(reason)});
}

// Ids of 1 to 64 letters, digits, '-' or '_' pass: "call-1" passes, while "call 1" fails on the
// space and "" fails on length.
Read<std::string> id_of(const Json* args) {
  const Json* id = member(args, "id");
  if (id == nullptr || !id->is_string()) return bad("id", "missing or not a string");
  const auto& text = id->get_ref<const std::string&>();
  if (text.empty() || text.size() > kMaxIdLength) return bad("id", "must be 1 to 64 characters");
  for (unsigned char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return bad("id", "only letters, digits, \"-\" and \"_\"");
  }
  return text;
}

// An absent or null field reads as "", so a STUN server without username or credential is
// accepted.
Read<std::string> ice_field(const Json& server, std::string_view key) {
  auto it = server.find(key);
  if (it == server.end() || it->is_null()) return std::string();
  if (!it->is_string()) return bad("iceServers", std::string(key) + " is not a string");
  const auto& text = it->get_ref<const std::string&>();
  if (text.size() > kMaxIceFieldBytes || !printable_ascii(text)) {
    return bad("iceServers", std::string(key) + " is too long or not printable");
  }
  return text;
}

// An absent or null iceServers gives an empty list, not an error; urls may be a single string or a
// list of 1 to 8 strings.
Read<std::vector<IceServer>> ice_servers_of(const Json* args) {
  std::vector<IceServer> out;
  const Json* list = member(args, "iceServers");
  if (list == nullptr || list->is_null()) return out;
  if (!list->is_array()) return bad("iceServers", "not a list");
  if (list->size() > kMaxIceServers) return bad("iceServers", "more than 8 servers");
  for (const Json& server : *list) {
    if (!server.is_object()) return bad("iceServers", "a server is not an object");
    IceServer entry;
    auto urls = server.find("urls");
    if (urls == server.end()) return bad("iceServers", "a server has no urls");
    std::vector<const Json*> texts;
    if (urls->is_string()) {
      texts.push_back(&*urls);
    } else if (urls->is_array() && !urls->empty() && urls->size() <= kMaxIceUrls) {
      for (const Json& url : *urls) texts.push_back(&url);
    } else {
      return bad("iceServers", "urls must be a text or a list of 1 to 8 texts");
    }
    for (const Json* url : texts) {
      if (!url->is_string()) return bad("iceServers", "a url is not a string");
      const auto& text = url->get_ref<const std::string&>();
      const bool scheme =
          text.starts_with("stun:") || text.starts_with("turn:") || text.starts_with("turns:");
      // "turn:host:3478" passes, while "turn:user@host" fails on '@'; the error quotes at most 80
      // characters of the url.
      if (!scheme || text.size() > kMaxIceFieldBytes || !printable_ascii(text) ||
          text.find_first_of(" @/") != std::string::npos) {
        return bad("iceServers", "not a stun:, turn: or turns: address: " +
                                     text.substr(0, std::min<std::size_t>(text.size(), 80)));
      }
      entry.urls.push_back(text);
    }
    // Read after every url has passed, so the first failing field in the server's order decides
    // the error.
    auto username = ice_field(server, "username");
    if (!username) return tl::unexpected(username.error());
    auto credential = ice_field(server, "credential");
    if (!credential) return tl::unexpected(credential.error());
    entry.username = std::move(*username);
    entry.credential = std::move(*credential);
    out.push_back(std::move(entry));
  }
  return out;
}

Read<SdpType> sdp_type_of(const Json* args) {
  const Json* type = member(args, "type");
  if (type == nullptr || !type->is_string()) return bad("type", "missing or not a string");
  if (*type == "offer") return SdpType::kOffer;
  if (*type == "answer") return SdpType::kAnswer;
  return bad("type", "must be \"offer\" or \"answer\"");
}

// Up to 65536 bytes starting with "v=0", and only printable ASCII plus CR, LF and tab, which the
// line breaks of a session description need.
Read<std::string> sdp_of(const Json* args) {
  const Json* sdp = member(args, "sdp");
  if (sdp == nullptr || !sdp->is_string()) return bad("sdp", "missing or not a string");
  const auto& text = sdp->get_ref<const std::string&>();
  if (text.size() > kMaxSdpBytes) return bad("sdp", "larger than 65536 bytes");
  if (!text.starts_with("v=0")) return bad("sdp", "not a session description");
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c > 0x7e) {
      return bad("sdp", "holds a character outside printable ASCII");
    }
  }
  return text;
}

Read<std::string> candidate_of(const Json* args) {
  const Json* candidate = member(args, "candidate");
  if (candidate == nullptr || !candidate->is_string()) {
    return bad("candidate", "missing or not a string");
  }
  std::string text = candidate->get<std::string>();
  // The "a=" prefix is dropped before any check, so "a=candidate:1 ..." and "candidate:1 ..." read
  // the same, and "a=" alone reads as the empty end marker.
  if (text.starts_with("a=")) text.erase(0, 2);
  if (text.empty()) return text;
  // Measured after the prefix is dropped, so the page may send up to 1026 bytes with "a=".
  if (text.size() > kMaxCandidateBytes) return bad("candidate", "longer than 1024 bytes");
  if (!text.starts_with("candidate:") || !printable_ascii(text)) {
    return bad("candidate", "not an ICE candidate line");
  }
  return text;
}

Read<unsigned> mline_of(const Json* args) {
  const Json* index = member(args, "sdpMLineIndex");
  // Negative numbers and fractions fail is_number_unsigned; 63 passes and 64 fails.
  if (index == nullptr || !index->is_number_unsigned() ||
      index->get<std::uint64_t>() > kMaxMLineIndex) {
    return bad("sdpMLineIndex", "missing or not a whole number from 0 to 63");
  }
  return static_cast<unsigned>(index->get<std::uint64_t>());
}

// Flattens the error to "key: reason", e.g. "sdp: not a session description"; the public read_*
// functions return this text.
template <class T>
Result<T> as_result(Read<T> read) {
  if (read) return std::move(*read);
  return fail(read.error().key + ": " + read.error().reason);
}

// Renames the counters to the page's camelCase keys.
Json stats_json(const CallStats& stats) {
  Json out = Json::object();
  out["bytesSent"] = stats.bytes_sent;
  out["bytesReceived"] = stats.bytes_received;
  out["packetsSent"] = stats.packets_sent;
  out["packetsReceived"] = stats.packets_received;
  return out;
}

// The calls of the running application and the order of their steps.
class Calls : public std::enable_shared_from_this<Calls> {
 public:
  // A single Calls is shared by the plug-in's command and set-up closures.
  explicit Calls(EngineFactory factory) : factory_(std::move(factory)) {}
  ~Calls() { close_all(); }

  // The handle is stored before the engine is made. A missing factory, or one that returns null,
  // leaves engine_ null, so handle refuses every known command.
  Result<void> start(AppHandle& app) {
    {
      std::lock_guard lock(app_mutex_);
      app_ = app;
    }
    engine_ = factory_ ? factory_(app.config().automation) : nullptr;
    // The application owns this object through its plug-ins, so holding its handle would keep
    // both alive for ever. The handle is let go when the application shuts down, which drops
    // its native listeners (and with them this guard); once the application goes, so do the
    // calls and their devices.
    struct Release {
      std::weak_ptr<Calls> calls;
      Release(const Release&) = delete;
      Release& operator=(const Release&) = delete;
      explicit Release(std::weak_ptr<Calls> c) : calls(std::move(c)) {}
      ~Release() {
        if (auto self = calls.lock()) self->forget_app();
      }
    };
    auto release = std::make_shared<Release>(weak_from_this());
    // The listener does nothing when the event arrives; only the lifetime of its captured guard
    // matters.
    app.listen("call://shutdown", [release](const Json&) {});
    // A page that crashed or whose window closed cannot end its calls; the next page would, but
    // until then the microphone stays open.
    std::weak_ptr<Calls> weak = weak_from_this();
    app.listen(std::string(kPageGoneEvent), [weak](const Json& payload) {
      auto self = weak.lock();
      // Only page-gone events naming window "main" end the calls; a payload that is not an object,
      // or names another window, is ignored.
      if (self && payload.is_object() && payload.value("window", "") == "main") self->close_all();
    });
    return {};
  }

  // gone is declared before the lock, so the old handle is destroyed after the lock is released,
  // outside app_mutex_.
  void forget_app() {
    AppHandle gone;
    std::lock_guard lock(app_mutex_);
    std::swap(gone, app_);
  }

  // Commands outside kCommands return false for the caller to route elsewhere. For known ones the
  // responder is taken over, and a body that is not a JSON object is passed on as null, which the
  // readers report as missing.
  bool handle(std::string_view command, Invocation&& invocation) {
    bool known = false;
    for (std::string_view name : kCommands) known = known || name == command;
    if (!known) return false;
    Responder responder = std::move(invocation.responder);
    if (!engine_) {
      responder.reject(Json("calls are not available in this window"));
      return true;
    }
    const Json* args = std::get_if<Json>(&invocation.body);
    if (args != nullptr && !args->is_object()) args = nullptr;
    dispatch(command, args, std::move(responder));
    return true;
  }

  // Ids are collected and the map cleared under the lock, while the engine closes them outside it,
  // since close waits for media threads. A finish still pending for these ids then finds nothing.
  void close_all() {
    std::vector<std::string> ids;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, entry] : calls_) ids.push_back(id);
      calls_.clear();
    }
    if (engine_) {
      for (const auto& id : ids) engine_->close(id);
    }
  }

 private:
  // close_all and check_microphone need no id. Every other command has its id read first, and the
  // commands not matched by name fall through to the four description steps.
  void dispatch(std::string_view command, const Json* args, Responder responder) {
    auto reject = [&](const ArgError& error) {
      responder.reject(Json(invalid(command, error.key, error.reason)));
    };
    if (command == "close_all") {
      close_all();
      responder.resolve(Json(nullptr));
      return;
    }
    if (command == "check_microphone") {
      auto checked = engine_->check_microphone();
      if (checked) {
        responder.resolve(Json(nullptr));
      } else {
        responder.reject(Json(checked.error()));
      }
      return;
    }
    auto id = id_of(args);
    if (!id) return reject(id.error());

    if (command == "create") {
      auto servers = ice_servers_of(args);
      if (!servers) return reject(servers.error());
      {
        std::lock_guard lock(mutex_);
        // The duplicate check, the limit and the insertion share one lock, so two creates for one
        // id cannot both pass, and a fifth call is refused. The slot is taken before the engine
        // runs and erased if it fails.
        if (calls_.contains(*id)) return responder.reject(Json("call `" + *id + "` exists"));
        if (calls_.size() >= kMaxCalls) return responder.reject(Json("too many calls"));
        calls_.emplace(*id, CallEntry{});
      }
      auto created = engine_->create(*id, *servers, events_for(*id));
      if (!created) {
        std::lock_guard lock(mutex_);
        calls_.erase(*id);
        return responder.reject(Json(created.error()));
      }
      return responder.resolve(Json(nullptr));
    }

    if (command == "close") {
      {
        std::lock_guard lock(mutex_);
        // The entry is erased before the engine closes, so a step arriving meanwhile finds no
        // call.
        if (calls_.erase(*id) == 0) return responder.reject(Json(unknown(*id)));
      }
      engine_->close(*id);
      return responder.resolve(Json(nullptr));
    }

    if (command == "set_muted") {
      const Json* muted = member(args, "muted");
      if (muted == nullptr || !muted->is_boolean()) {
        return reject({"muted", "missing or not a boolean"});
      }
      if (!known(*id)) return responder.reject(Json(unknown(*id)));
      auto set = engine_->set_muted(*id, muted->get<bool>());
      return set ? responder.resolve(Json(nullptr)) : responder.reject(Json(set.error()));
    }

    if (command == "stats") {
      if (!known(*id)) return responder.reject(Json(unknown(*id)));
      // The responder sits in a shared_ptr to keep the lambda copyable, as std::function requires.
      auto shared = std::make_shared<Responder>(std::move(responder));
      engine_->stats(*id, [shared](Result<CallStats> stats) {
        if (stats) {
          shared->resolve(stats_json(*stats));
        } else {
          shared->reject(Json(stats.error()));
        }
      });
      return;
    }

    if (command == "add_ice_candidate") {
      auto candidate = candidate_of(args);
      if (!candidate) return reject(candidate.error());
      auto mline = mline_of(args);
      if (!mline) return reject(mline.error());
      {
        std::lock_guard lock(mutex_);
        auto it = calls_.find(*id);
        if (it == calls_.end()) return responder.reject(Json(unknown(*id)));
        if (!it->second.has_remote) {
          return responder.reject(Json("call `" + *id + "` has no remote description yet"));
        }
      }
      // The end of the other side's candidates needs nothing from this side.
      if (candidate->empty()) return responder.resolve(Json(nullptr));
      // The lock is released before the engine call, so mutex_ is never held across an engine
      // method.
      auto added = engine_->add_candidate(*id, *mline, *candidate);
      return added ? responder.resolve(Json(nullptr)) : responder.reject(Json(added.error()));
    }

    // create_offer and create_answer take only an id; the set_* commands also read type and sdp.
    const bool make = command == "create_offer" || command == "create_answer";
    std::optional<SdpType> type;
    std::string sdp;
    if (make) {
      type = command == "create_offer" ? SdpType::kOffer : SdpType::kAnswer;
    } else {
      auto read_type = sdp_type_of(args);
      if (!read_type) return reject(read_type.error());
      auto read_sdp = sdp_of(args);
      if (!read_sdp) return reject(read_sdp.error());
      type = *read_type;
      sdp = std::move(*read_sdp);
    }
    const bool local = command == "set_local_description";
    {
      std::lock_guard lock(mutex_);
      auto it = calls_.find(*id);
      if (it == calls_.end()) return responder.reject(Json(unknown(*id)));
      CallEntry& entry = it->second;
      if (entry.busy) return responder.reject(Json("call `" + *id + "` is busy with another step"));
      // An offer of any kind needs kStable, a local answer or create_answer needs
      // kHaveRemoteOffer, and a remote answer needs kHaveLocalOffer. After a remote offer, for
      // example, create_answer passes and create_offer is refused.
      const Signaling need =
          (make || local)
              ? (*type == SdpType::kOffer ? Signaling::kStable : Signaling::kHaveRemoteOffer)
              : (*type == SdpType::kOffer ? Signaling::kStable : Signaling::kHaveLocalOffer);
      if (entry.signaling != need) {
        return responder.reject(Json(std::string("call `") + *id + "` cannot take " +
                                     (*type == SdpType::kOffer ? "an offer" : "an answer") +
                                     " in this state"));
      }
      // Marked under the same lock as the state check, so a second step sent while the engine
      // works is refused as busy.
      entry.busy = true;
    }
    auto shared = std::make_shared<Responder>(std::move(responder));
    std::weak_ptr<Calls> weak = weak_from_this();
    const std::string call_id = *id;
    if (make) {
      auto done = [weak, call_id, shared](Result<std::string> made) {
        // Making a description only clears busy; the state moves when the page sets it through
        // set_local_description.
        if (auto self = weak.lock()) self->finish(call_id, std::nullopt, false, false);
        if (made) {
          shared->resolve(Json(std::move(*made)));
        } else {
          shared->reject(Json(made.error()));
        }
      };
      if (*type == SdpType::kOffer) {
        engine_->create_offer(call_id, std::move(done));
      } else {
        engine_->create_answer(call_id, std::move(done));
      }
      return;
    }
    // An answer returns to kStable, a local offer leads to kHaveLocalOffer, and a remote offer
    // leads to kHaveRemoteOffer.
    const Signaling after = *type == SdpType::kAnswer ? Signaling::kStable
                            : local                   ? Signaling::kHaveLocalOffer
                                                      : Signaling::kHaveRemoteOffer;
    engine_->set_description(
        call_id, local, *type, sdp, [weak, call_id, shared, after, local](Result<void> set) {
          if (auto self = weak.lock()) {
            // On failure the state stays as it was and only busy is cleared. If Calls is already
            // gone, the page is still answered below.
            self->finish(call_id, set ? std::optional<Signaling>(after) : std::nullopt, !local,
                         static_cast<bool>(set));
          }
          if (set) {
            shared->resolve(Json(nullptr));
          } else {
            shared->reject(Json(set.error()));
          }
        });
  }

  // Ids closed while their step ran are no longer in the map and are ignored.
  void finish(const std::string& id, std::optional<Signaling> after, bool remote, bool ok) {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    it->second.busy = false;
    if (after) it->second.signaling = *after;
    if (remote && ok) it->second.has_remote = true;
  }

  bool known(const std::string& id) {
    std::lock_guard lock(mutex_);
    return calls_.contains(id);
  }

  static std::string unknown(const std::string& id) { return "no call `" + id + "`"; }

  // Copies the handle out first: emitting takes the application's own locks.
  void emit(std::string_view event, Json payload) {
    // Empty once forget_app has run, so events arriving after shutdown are dropped.
    AppHandle app;
    {
      std::lock_guard lock(app_mutex_);
      app = app_;
    }
    if (app) (void)app.emit(event, std::move(payload));
  }

  // Each callback holds only a weak pointer to Calls and the call's id, so engine events arriving
  // after Calls is destroyed are dropped.
  CallEvents events_for(const std::string& id) {
    CallEvents events;
    std::weak_ptr<Calls> weak = weak_from_this();
    events.on_candidate = [weak, id](unsigned mline, std::string candidate) {
      Json payload = Json::object();
      payload["id"] = id;
      payload["candidate"] = std::move(candidate);
      payload["sdpMLineIndex"] = mline;
      // Always null; the page gets only the line index to place the candidate.
      payload["sdpMid"] = nullptr;
      if (auto self = weak.lock()) self->emit(kCandidateEvent, std::move(payload));
    };
    events.on_state = [weak, id](std::string state) {
      Json payload = Json::object();
      payload["id"] = id;
      payload["state"] = std::move(state);
      if (auto self = weak.lock()) self->emit(kStateEvent, std::move(payload));
    };
    events.on_track = [weak, id]() {
      Json payload = Json::object();
      payload["id"] = id;
      if (auto self = weak.lock()) self->emit(kTrackEvent, std::move(payload));
    };
    return events;
  }

  EngineFactory factory_;
  // Guards app_ alone.
  std::mutex app_mutex_;
  AppHandle app_;
  // Set once in start and read afterwards without a lock.
  std::shared_ptr<CallEngine> engine_;
  // Guards calls_ alone and is held only around map access, so an engine completion that runs
  // inline can still take it in finish.
  std::mutex mutex_;
  // Holds at most kMaxCalls entries, keyed by id.
  std::map<std::string, CallEntry, std::less<>> calls_;
};

}  // namespace

// The public readers give the same checks as the dispatcher, with errors flattened to text by
// as_result.
Result<std::string> read_id(const Json* args) { return as_result(id_of(args)); }
Result<std::vector<IceServer>> read_ice_servers(const Json* args) {
  return as_result(ice_servers_of(args));
}
Result<SdpType> read_sdp_type(const Json* args) { return as_result(sdp_type_of(args)); }
Result<std::string> read_sdp(const Json* args) { return as_result(sdp_of(args)); }
Result<std::string> read_candidate(const Json* args) { return as_result(candidate_of(args)); }
Result<unsigned> read_mline_index(const Json* args) { return as_result(mline_of(args)); }

Plugin call_plugin(EngineFactory factory) {
  auto calls = std::make_shared<Calls>(std::move(factory));
  Plugin plugin;
  plugin.name = std::string(kPluginName);
  std::string script(kNamespaceScript);
  // 8 is the length of "@GLOBAL@", which appears once in the script.
  script.replace(script.find("@GLOBAL@"), 8, kBridgeGlobalName);
  plugin.page_scripts = {std::move(script)};
  plugin.commands = [calls](std::string_view command, Invocation&& invocation) {
    return calls->handle(command, std::move(invocation));
  };
  plugin.setup = [calls](AppHandle& app) { return calls->start(app); };
  return plugin;
}

}  // namespace vur_rovu::shell::call
