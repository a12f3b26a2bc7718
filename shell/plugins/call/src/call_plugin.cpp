#include "vur_rovu/shell/call/call_plugin.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "call_args.hpp"
#include "vur_rovu/shell/args.hpp"
#include "vur_rovu/shell/async_mutex.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/config.hpp"
#include "vur_rovu/shell/window_label.hpp"

namespace vur_rovu::shell::call {
namespace {

// The page's `call` namespace only forwards, one function per command that has a page name.
// Every page that loads in the window first ends the calls an earlier page left behind (a
// reload or a crashed page cannot end them itself).
std::string page_script() {
  std::string body =
      "  function command(key) {\n"
      "    return function (args) { return invoke(key, args || {}); };\n"
      "  }\n";
  for (const CommandName& command : kCommands) {
    if (command.page_name.empty()) continue;
    body += "  api.";
    body += command.page_name;
    body += " = command('";
    body += command.key;
    body += "');\n";
  }
  body += "  invoke('";
  body += name_of(Command::kCloseAll).key;
  body += "', {}).catch(function () {});";
  return namespace_script(kPluginName, body);
}

// Where a call is in its offer/answer exchange. The caller goes from stable to
// have-local-offer (its offer set) and back to stable (the answer set); the answerer from
// stable to have-remote-offer and back.
enum class Signaling { kStable, kHaveLocalOffer, kHaveRemoteOffer };

// Whether a step gives the call the other side's description (its candidates can be taken
// after it).
enum class RemoteDescription { kUnchanged, kSet };

// One description step: where the call must be for it, and where it is after a success.
struct Step {
  SdpType type;
  Signaling from;
  Signaling to;
  RemoteDescription remote = RemoteDescription::kUnchanged;
};

// How a step ended: a failed one leaves the call where it was.
enum class StepEnd { kStayed, kMoved };

constexpr Step make_step(SdpType type) {
  return type == SdpType::kOffer
             ? Step{type, Signaling::kStable, Signaling::kStable}
             : Step{type, Signaling::kHaveRemoteOffer, Signaling::kHaveRemoteOffer};
}

constexpr Step set_step(Side side, SdpType type) {
  if (side == Side::kLocal) {
    return type == SdpType::kOffer ? Step{type, Signaling::kStable, Signaling::kHaveLocalOffer}
                                   : Step{type, Signaling::kHaveRemoteOffer, Signaling::kStable};
  }
  return type == SdpType::kOffer
             ? Step{type, Signaling::kStable, Signaling::kHaveRemoteOffer, RemoteDescription::kSet}
             : Step{type, Signaling::kHaveLocalOffer, Signaling::kStable, RemoteDescription::kSet};
}

struct CallEntry {
  Signaling signaling = Signaling::kStable;
  bool has_remote = false;  // candidates of the other side can be taken
  bool in_step = false;     // a description step is under way
};

Json stats_json(const CallStats& stats) {
  Json out = Json::object();
  out["bytesSent"] = stats.bytes_sent;
  out["bytesReceived"] = stats.bytes_received;
  out["packetsSent"] = stats.packets_sent;
  out["packetsReceived"] = stats.packets_received;
  out["totalAudioEnergy"] = stats.audio_energy_received;
  return out;
}

std::string unknown(const std::string& id) { return "no call `" + id + "`"; }

const CommandName* find_command(std::string_view name) {
  for (const CommandName& command : kCommands) {
    if (command.name() == name) return &command;
  }
  return nullptr;
}

// The plug-in's turn: commands run one at a time on a worker, in the order they arrived, and
// the next starts once this one is answered (an engine step that answers later takes the turn
// with it). So opening devices never holds the main thread, and answers keep their order.
struct Turn {
  std::shared_ptr<AsyncLock> lock;  // outlives the guard
  AsyncLock::Guard guard;
};

// One command on its turn.
struct Request {
  const CommandName& command;
  Json body;
  Responder responder;
  std::shared_ptr<Turn> turn;

  // The arguments when they are an object, else nullptr.
  [[nodiscard]] const Json* args() const { return body.is_object() ? &body : nullptr; }

  void resolve(Json value) { responder.resolve(std::move(value)); }
  void reject(std::string text) { responder.reject(Json(std::move(text))); }
  void reject(const ArgError& error) {
    reject(invalid_args_text(error.key, command.name(), error.reason));
  }
};

// The calls of the running application and the order of their steps.
class Calls : public std::enable_shared_from_this<Calls> {
 public:
  explicit Calls(EngineFactory factory) : factory_(std::move(factory)) {}
  ~Calls() {
    end_every_call();
    release_when_none();
  }
  Calls(const Calls&) = delete;
  Calls& operator=(const Calls&) = delete;

  Result<void> start(AppHandle& app) {
    {
      std::lock_guard lock(app_mutex_);
      app_ = app;
    }
    automation_ = app.config().automation;
    // The application owns this object through its plug-ins, so holding its handle would keep
    // both alive for ever. The handle is let go when the application shuts down and drops its
    // native listeners, and with them this guard.
    struct Release {
      std::weak_ptr<Calls> calls;
      explicit Release(std::weak_ptr<Calls> c) : calls(std::move(c)) {}
      Release(const Release&) = delete;
      Release& operator=(const Release&) = delete;
      ~Release() {
        if (auto self = calls.lock()) self->forget_app();
      }
    };
    auto release = std::make_shared<Release>(weak_from_this());
    // A page that crashed or whose window closed cannot end its calls; the next page would, but
    // until then the microphone stays open.
    app.listen(std::string(kPageGoneEvent), [release](const Json& payload) {
      auto self = release->calls.lock();
      if (self && payload.is_object() && payload.value("window", "") == kMainWindowLabel) {
        self->queue(name_of(Command::kCloseAll), Json::object(), Responder());
      }
    });
    return {};
  }

  bool handle(std::string_view name, Invocation&& invocation) {
    const CommandName* command = find_command(name);
    if (command == nullptr) return false;
    Json* body = std::get_if<Json>(&invocation.body);
    queue(*command, body != nullptr && body->is_object() ? std::move(*body) : Json(nullptr),
          std::move(invocation.responder));
    return true;
  }

  // The application is about to end, or window "main" to close: the page is asked to end its
  // calls at the service and to close them, and `ready` runs once none is left.
  void prepare_end(std::string_view reason, UniqueFunction ready) {
    std::vector<std::string> ids;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, entry] : calls_) ids.push_back(id);
      if (!ids.empty()) {
        ready_when_none_.push_back(std::move(ready));
      }
    }
    if (ids.empty()) return ready();
    for (const std::string& id : ids) {
      Json payload = Json::object();
      payload["id"] = id;
      payload["reason"] = reason;
      emit(kEndingEvent, std::move(payload));
    }
  }

 private:
  using Handler = void (Calls::*)(Request&);

  static constexpr Handler handler_of(Command command) {
    switch (command) {
      case Command::kCheckMicrophone:
        return &Calls::check_microphone;
      case Command::kCreate:
        return &Calls::create;
      case Command::kCreateOffer:
        return &Calls::create_offer;
      case Command::kCreateAnswer:
        return &Calls::create_answer;
      case Command::kSetLocalDescription:
        return &Calls::set_local_description;
      case Command::kSetRemoteDescription:
        return &Calls::set_remote_description;
      case Command::kAddIceCandidate:
        return &Calls::add_ice_candidate;
      case Command::kSetMuted:
        return &Calls::set_muted;
      case Command::kStats:
        return &Calls::stats;
      case Command::kClose:
        return &Calls::close;
      case Command::kCloseAll:
        return &Calls::close_all;
    }
    return nullptr;
  }

  void queue(const CommandName& command, Json args, Responder responder) {
    auto job =
        std::make_shared<Request>(Request{command, std::move(args), std::move(responder), {}});
    std::weak_ptr<Calls> weak = weak_from_this();
    order_->lock_then(shared_runtime().executor(),
                      [weak, job, lock = order_](AsyncLock::Guard guard) {
                        Request request = std::move(*job);
                        request.turn = std::make_shared<Turn>(Turn{lock, std::move(guard)});
                        auto self = weak.lock();
                        if (!self) return request.reject("the application is ending");
                        (self.get()->*handler_of(request.command.command))(request);
                      });
  }

  // The engine, made at the first command that needs one (on the turn's worker: it loads the
  // media framework). Nothing means this window has no calls.
  CallEngine* engine(Request& request) {
    if (!engine_made_) {
      engine_made_ = true;
      auto made = factory_ ? factory_(automation_) : nullptr;
      std::lock_guard lock(mutex_);
      engine_ = std::move(made);
    }
    if (!engine_) request.reject("calls are not available in this window");
    return engine_.get();
  }

  void check_microphone(Request& request) {
    CallEngine* media = engine(request);
    if (media == nullptr) return;
    auto checked = media->check_microphone();
    checked ? request.resolve(Json(nullptr)) : request.reject(checked.error());
  }

  void create(Request& request) {
    auto id = read_id(request.args());
    if (!id) return request.reject(id.error());
    auto servers = read_ice_servers(request.args());
    if (!servers) return request.reject(servers.error());
    {
      std::lock_guard lock(mutex_);
      if (calls_.contains(*id)) return request.reject("call `" + *id + "` exists");
      if (calls_.size() >= kMaxCalls) return request.reject("too many calls");
    }
    CallEngine* media = engine(request);
    if (media == nullptr) return;
    {
      std::lock_guard lock(mutex_);
      calls_.emplace(*id, CallEntry{});
    }
    auto created = media->create(*id, *servers, events_for(*id));
    if (!created) {
      forget_calls({*id});
      request.reject(created.error());
      return release_when_none();
    }
    request.resolve(Json(nullptr));
  }

  void create_offer(Request& request) { make_description(request, SdpType::kOffer); }
  void create_answer(Request& request) { make_description(request, SdpType::kAnswer); }
  void set_local_description(Request& request) { set_description(request, Side::kLocal); }
  void set_remote_description(Request& request) { set_description(request, Side::kRemote); }

  void make_description(Request& request, SdpType type) {
    auto id = read_id(request.args());
    if (!id) return request.reject(id.error());
    const Step step = make_step(type);
    if (auto refused = begin_step(*id, step)) return request.reject(std::move(*refused));
    auto done = [weak = weak_from_this(), id = *id, step,
                 request =
                     std::make_shared<Request>(std::move(request))](Result<std::string> made) {
      if (auto self = weak.lock()) self->end_step(id, step, StepEnd::kStayed);
      made ? request->resolve(Json(std::move(*made))) : request->reject(made.error());
    };
    if (type == SdpType::kOffer) {
      engine_->create_offer(*id, std::move(done));
    } else {
      engine_->create_answer(*id, std::move(done));
    }
  }

  void set_description(Request& request, Side side) {
    auto id = read_id(request.args());
    if (!id) return request.reject(id.error());
    auto type = read_sdp_type(request.args());
    if (!type) return request.reject(type.error());
    auto sdp = read_sdp(request.args());
    if (!sdp) return request.reject(sdp.error());
    const Step step = set_step(side, *type);
    if (auto refused = begin_step(*id, step)) return request.reject(std::move(*refused));
    engine_->set_description(
        *id, side, *type, *sdp,
        [weak = weak_from_this(), id = *id, step,
         request = std::make_shared<Request>(std::move(request))](Result<void> set) {
          if (auto self = weak.lock())
            self->end_step(id, step, set ? StepEnd::kMoved : StepEnd::kStayed);
          set ? request->resolve(Json(nullptr)) : request->reject(set.error());
        });
  }

  void add_ice_candidate(Request& request) {
    auto id = read_id(request.args());
    if (!id) return request.reject(id.error());
    auto candidate = read_candidate(request.args());
    if (!candidate) return request.reject(candidate.error());
    auto mline = read_mline_index(request.args());
    if (!mline) return request.reject(mline.error());
    {
      std::lock_guard lock(mutex_);
      auto it = calls_.find(*id);
      if (it == calls_.end()) return request.reject(unknown(*id));
      if (!it->second.has_remote) {
        return request.reject("call `" + *id + "` has no remote description yet");
      }
    }
    // The end of the other side's candidates needs nothing from this side.
    if (candidate->empty()) return request.resolve(Json(nullptr));
    auto added = engine_->add_candidate(*id, *mline, *candidate);
    added ? request.resolve(Json(nullptr)) : request.reject(added.error());
  }

  void set_muted(Request& request) {
    auto id = read_id(request.args());
    if (!id) return request.reject(id.error());
    auto muted = read_muted(request.args());
    if (!muted) return request.reject(muted.error());
    if (!known(*id)) return request.reject(unknown(*id));
    auto set = engine_->set_muted(*id, *muted);
    set ? request.resolve(Json(nullptr)) : request.reject(set.error());
  }

  void stats(Request& request) {
    auto id = read_id(request.args());
    if (!id) return request.reject(id.error());
    if (!known(*id)) return request.reject(unknown(*id));
    engine_->stats(
        *id, [request = std::make_shared<Request>(std::move(request))](Result<CallStats> stats) {
          stats ? request->resolve(stats_json(*stats)) : request->reject(stats.error());
        });
  }

  void close(Request& request) {
    auto id = read_id(request.args());
    if (!id) return request.reject(id.error());
    if (!known(*id)) return request.reject(unknown(*id));
    forget_calls({*id});
    engine_->close(*id);
    request.resolve(Json(nullptr));
    release_when_none();
  }

  void close_all(Request& request) {
    end_every_call();
    request.resolve(Json(nullptr));
    release_when_none();
  }

  void end_every_call() {
    std::vector<std::string> ids;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, entry] : calls_) ids.push_back(id);
    }
    forget_calls(ids);
    // Without calls there is no engine to ask: a page loading never starts the media framework.
    if (engine_) {
      for (const auto& id : ids) engine_->close(id);
    }
  }

  void forget_calls(const std::vector<std::string>& ids) {
    std::lock_guard lock(mutex_);
    for (const auto& id : ids) calls_.erase(id);
  }

  // Once no call is left, whoever waits for that (prepare_end) may go; after the page had its
  // answer, so that the answer is not lost as the application ends.
  void release_when_none() {
    std::vector<UniqueFunction> ready;
    {
      std::lock_guard lock(mutex_);
      if (calls_.empty()) ready.swap(ready_when_none_);
    }
    for (auto& go : ready) go();
  }

  // The refusal of a step the call is not ready for, or nothing (the call is then in the step).
  std::optional<std::string> begin_step(const std::string& id, const Step& step) {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(id);
    if (it == calls_.end()) return unknown(id);
    CallEntry& entry = it->second;
    if (entry.in_step) return "call `" + id + "` is busy with another step";
    if (entry.signaling != step.from) {
      return "call `" + id + "` cannot take " +
             (step.type == SdpType::kOffer ? "an offer" : "an answer") + " in this state";
    }
    entry.in_step = true;
    return std::nullopt;
  }

  void end_step(const std::string& id, const Step& step, StepEnd end) {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    it->second.in_step = false;
    if (end == StepEnd::kStayed) return;
    it->second.signaling = step.to;
    if (step.remote == RemoteDescription::kSet) it->second.has_remote = true;
  }

  bool known(const std::string& id) {
    std::lock_guard lock(mutex_);
    return calls_.contains(id);
  }

  void forget_app() {
    AppHandle gone;
    std::lock_guard lock(app_mutex_);
    std::swap(gone, app_);
  }

  // Copies the handle out first: emitting takes the application's own locks.
  void emit(std::string_view event, Json payload) {
    AppHandle app;
    {
      std::lock_guard lock(app_mutex_);
      app = app_;
    }
    if (app) (void)app.emit(event, std::move(payload));
  }

  CallEvents events_for(const std::string& id) {
    CallEvents events;
    std::weak_ptr<Calls> weak = weak_from_this();
    events.on_candidate = [weak, id](unsigned mline, std::string candidate) {
      Json payload = Json::object();
      payload["id"] = id;
      payload["candidate"] = std::move(candidate);
      payload["sdpMLineIndex"] = mline;
      payload["sdpMid"] = nullptr;
      if (auto self = weak.lock()) self->emit(kCandidateEvent, std::move(payload));
    };
    events.on_state = [weak, id](std::string state) {
      Json payload = Json::object();
      payload["id"] = id;
      payload["state"] = std::move(state);
      if (auto self = weak.lock()) self->emit(kStateEvent, std::move(payload));
    };
    return events;
  }

  EngineFactory factory_;
  bool automation_ = false;
  std::shared_ptr<AsyncLock> order_ = std::make_shared<AsyncLock>();
  bool engine_made_ = false;  // on the turn only
  std::shared_ptr<CallEngine> engine_;
  std::mutex app_mutex_;
  AppHandle app_;
  std::mutex mutex_;
  std::map<std::string, CallEntry, std::less<>> calls_;
  std::vector<UniqueFunction> ready_when_none_;
};

}  // namespace

Plugin call_plugin(EngineFactory factory) {
  auto calls = std::make_shared<Calls>(std::move(factory));
  Plugin plugin;
  plugin.name = std::string(kPluginName);
  plugin.page_scripts = {page_script()};
  plugin.commands = [calls](std::string_view command, Invocation&& invocation) {
    return calls->handle(command, std::move(invocation));
  };
  plugin.setup = [calls](AppHandle& app) { return calls->start(app); };
  plugin.prepare_end = [calls](std::string_view reason, UniqueFunction ready) {
    calls->prepare_end(reason, std::move(ready));
  };
  return plugin;
}

}  // namespace vur_rovu::shell::call
