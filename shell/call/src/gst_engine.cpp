// Peer connections on GStreamer's webrtcbin: one pipeline per call, capture -> Opus -> RTP into
// the connection, and each remote audio stream decoded to the default output.

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <map>
#include <mutex>

#include "vur_rovu/shell/call/call_plugin.hpp"

namespace vur_rovu::shell::call {
namespace {

constexpr GstClockTime kMicrophoneWait = 3 * GST_SECOND;

// What the connection sends, in full: an offer made before the first encoded buffer has fixed
// the caps is written from these, and a peer refuses an Opus line without its two channels.
constexpr std::string_view kSendCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
    "encoding-params=(string)2";

// A pipeline from its description, or nullptr when any element of it is missing (plain parsing
// would answer a pipeline with the missing element left out).
GstElement* launch(const char* description, GError** error) {
  GstElement* pipeline =
      gst_parse_launch_full(description, nullptr, GST_PARSE_FLAG_FATAL_ERRORS, error);
  if (pipeline != nullptr && *error != nullptr) {
    gst_object_unref(pipeline);
    return nullptr;
  }
  return pipeline;
}

std::string error_text(GError* error, std::string_view fallback) {
  std::string text =
      error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
  if (error != nullptr) g_error_free(error);
  return text;
}

const char* ice_state_name(GstWebRTCICEConnectionState state) {
  switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
      return "new";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
      return "checking";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
      return "connected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
      return "completed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
      return "failed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
      return "disconnected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
      return "closed";
  }
  return "new";
}

std::string escaped(const std::string& text) {
  gchar* out = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string result = out != nullptr ? out : "";
  g_free(out);
  return result;
}

// "stun:host:port" -> "stun://host:port"; "turn:host:port?transport=udp" with its credentials ->
// "turn://user:secret@host:port?transport=udp".
std::string gst_ice_url(const std::string& url, const IceServer& server) {
  const auto colon = url.find(':');
  const std::string scheme = url.substr(0, colon);
  const std::string rest = url.substr(colon + 1);
  if (scheme == "stun") return "stun://" + rest;
  std::string out = scheme + "://";
  if (!server.username.empty() || !server.credential.empty()) {
    out += escaped(server.username) + ":" + escaped(server.credential) + "@";
  }
  return out + rest;
}

struct Call {
  std::string id;
  CallEvents events;
  bool test_devices = false;
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  GstElement* valve = nullptr;
};

// Holds a completion until webrtcbin's promise answers, on whatever thread that is.
template <class T>
struct Pending {
  std::shared_ptr<Call> call;
  Done<T> done;
};

void on_candidate(GstElement* /*webrtc*/, guint mline, gchar* candidate, gpointer data) {
  auto* call = static_cast<Call*>(data);
  if (call->events.on_candidate && candidate != nullptr)
    call->events.on_candidate(mline, candidate);
}

void on_ice_state(GstElement* webrtc, GParamSpec* /*spec*/, gpointer data) {
  auto* call = static_cast<Call*>(data);
  GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
  g_object_get(webrtc, "ice-connection-state", &state, nullptr);
  if (call->events.on_state) call->events.on_state(ice_state_name(state));
}

// A remote audio stream: depayload, decode and play it.
void on_pad_added(GstElement* /*webrtc*/, GstPad* pad, gpointer data) {
  auto* call = static_cast<Call*>(data);
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  const char* description =
      call->test_devices
          ? "queue ! rtpopusdepay ! opusdec ! audioconvert ! fakesink sync=false"
          : "queue ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! autoaudiosink";
  GError* error = nullptr;
  GstElement* bin = gst_parse_bin_from_description(description, TRUE, &error);
  if (bin == nullptr) {
    if (error != nullptr) g_error_free(error);
    return;
  }
  gst_bin_add(GST_BIN(call->pipeline), bin);
  gst_element_sync_state_with_parent(bin);
  GstPad* sink = gst_element_get_static_pad(bin, "sink");
  gst_pad_link(pad, sink);
  gst_object_unref(sink);
  if (call->events.on_track) call->events.on_track();
}

void made_description(GstPromise* promise, gpointer data) {
  auto* pending = static_cast<Pending<std::string>*>(data);
  Result<std::string> out = fail("the connection made no description");
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
    const GstStructure* reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription* description = nullptr;
    if (reply != nullptr) {
      if (gst_structure_has_field(reply, "offer")) {
        gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description,
                          nullptr);
      } else if (gst_structure_has_field(reply, "answer")) {
        gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description,
                          nullptr);
      } else if (gst_structure_has_field(reply, "error")) {
        GError* error = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        out = fail(error_text(error, "the connection made no description"));
      }
    }
    if (description != nullptr) {
      gchar* text = gst_sdp_message_as_text(description->sdp);
      out = std::string(text);
      g_free(text);
      gst_webrtc_session_description_free(description);
    }
  }
  gst_promise_unref(promise);
  Done<std::string> done = std::move(pending->done);
  delete pending;
  done(std::move(out));
}

void set_description_done(GstPromise* promise, gpointer data) {
  auto* pending = static_cast<Pending<void>*>(data);
  Result<void> out;
  const GstPromiseResult result = gst_promise_wait(promise);
  const GstStructure* reply =
      result == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
  if (result != GST_PROMISE_RESULT_REPLIED) {
    out = fail("the connection did not take the description");
  } else if (reply != nullptr && gst_structure_has_field(reply, "error")) {
    GError* error = nullptr;
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    out = fail(error_text(error, "the connection did not take the description"));
  }
  gst_promise_unref(promise);
  Done<void> done = std::move(pending->done);
  delete pending;
  done(std::move(out));
}

struct StatsSum {
  CallStats stats;
};

gboolean add_stat(GQuark /*field*/, const GValue* value, gpointer data) {
  auto* sum = static_cast<StatsSum*>(data);
  if (!GST_VALUE_HOLDS_STRUCTURE(value)) return TRUE;
  const GstStructure* entry = gst_value_get_structure(value);
  GstWebRTCStatsType type{};
  if (!gst_structure_get(entry, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) return TRUE;
  guint64 bytes = 0;
  guint64 packets = 0;
  if (type == GST_WEBRTC_STATS_OUTBOUND_RTP) {
    if (gst_structure_get_uint64(entry, "bytes-sent", &bytes)) sum->stats.bytes_sent += bytes;
    if (gst_structure_get_uint64(entry, "packets-sent", &packets)) {
      sum->stats.packets_sent += packets;
    }
  } else if (type == GST_WEBRTC_STATS_INBOUND_RTP) {
    if (gst_structure_get_uint64(entry, "bytes-received", &bytes)) {
      sum->stats.bytes_received += bytes;
    }
    if (gst_structure_get_uint64(entry, "packets-received", &packets)) {
      sum->stats.packets_received += packets;
    }
  }
  return TRUE;
}

void stats_done(GstPromise* promise, gpointer data) {
  auto* pending = static_cast<Pending<CallStats>*>(data);
  Result<CallStats> out = fail("no statistics");
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
    if (const GstStructure* reply = gst_promise_get_reply(promise)) {
      StatsSum sum;
      gst_structure_foreach(reply, &add_stat, &sum);
      out = sum.stats;
    }
  }
  gst_promise_unref(promise);
  Done<CallStats> done = std::move(pending->done);
  delete pending;
  done(std::move(out));
}

class GstEngine final : public CallEngine {
 public:
  explicit GstEngine(bool test_devices) : test_devices_(test_devices) {}
  ~GstEngine() override {
    std::map<std::string, std::shared_ptr<Call>> calls;
    {
      std::lock_guard lock(mutex_);
      calls.swap(calls_);
    }
    for (auto& [id, call] : calls) stop(*call);
  }

  // The source a call would capture from (the test tone under test devices) must start.
  Result<void> check_microphone() override {
    GError* error = nullptr;
    GstElement* probe = launch(test_devices_ ? "audiotestsrc is-live=true ! fakesink sync=false"
                                             : "autoaudiosrc ! fakesink sync=false",
                               &error);
    if (probe == nullptr) return fail(error_text(error, "no capture device"));
    GstStateChangeReturn change = gst_element_set_state(probe, GST_STATE_PLAYING);
    if (change == GST_STATE_CHANGE_ASYNC) {
      change = gst_element_get_state(probe, nullptr, nullptr, kMicrophoneWait);
    }
    gst_element_set_state(probe, GST_STATE_NULL);
    gst_object_unref(probe);
    if (change == GST_STATE_CHANGE_FAILURE || change == GST_STATE_CHANGE_ASYNC) {
      return fail("the microphone could not be opened");
    }
    return {};
  }

  Result<void> create(const std::string& id, const std::vector<IceServer>& servers,
                      CallEvents events) override {
    auto call = std::make_shared<Call>();
    call->id = id;
    call->events = std::move(events);
    call->test_devices = test_devices_;
    const std::string source =
        test_devices_ ? "audiotestsrc is-live=true wave=sine freq=440 volume=0.3" : "autoaudiosrc";
    const std::string description =
        "webrtcbin name=webrtc bundle-policy=max-bundle " + source +
        " ! audioconvert ! audioresample ! queue ! opusenc ! rtpopuspay pt=111 ! valve name=mute "
        "drop=false ! " +
        std::string(kSendCaps) + " ! webrtc.";
    GError* error = nullptr;
    call->pipeline = launch(description.c_str(), &error);
    if (call->pipeline == nullptr) return fail(error_text(error, "no media pipeline"));
    call->webrtc = gst_bin_get_by_name(GST_BIN(call->pipeline), "webrtc");
    call->valve = gst_bin_get_by_name(GST_BIN(call->pipeline), "mute");

    bool stun_set = false;
    for (const IceServer& server : servers) {
      for (const std::string& url : server.urls) {
        const std::string gst_url = gst_ice_url(url, server);
        if (url.starts_with("stun:")) {
          if (!stun_set) g_object_set(call->webrtc, "stun-server", gst_url.c_str(), nullptr);
          stun_set = true;
        } else {
          gboolean added = FALSE;
          g_signal_emit_by_name(call->webrtc, "add-turn-server", gst_url.c_str(), &added);
        }
      }
    }
    g_signal_connect(call->webrtc, "on-ice-candidate", G_CALLBACK(&on_candidate), call.get());
    g_signal_connect(call->webrtc, "notify::ice-connection-state", G_CALLBACK(&on_ice_state),
                     call.get());
    g_signal_connect(call->webrtc, "pad-added", G_CALLBACK(&on_pad_added), call.get());

    if (gst_element_set_state(call->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      stop(*call);
      return fail("the microphone could not be opened");
    }
    std::lock_guard lock(mutex_);
    calls_[id] = std::move(call);
    return {};
  }

  void create_offer(const std::string& id, Done<std::string> done) override {
    make(id, "create-offer", std::move(done));
  }
  void create_answer(const std::string& id, Done<std::string> done) override {
    make(id, "create-answer", std::move(done));
  }

  void set_description(const std::string& id, bool local, SdpType type, const std::string& sdp,
                       Done<void> done) override {
    auto call = find(id);
    if (!call) return done(fail("no call `" + id + "`"));
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()),
                                     static_cast<guint>(sdp.size()), message) != GST_SDP_OK) {
      gst_sdp_message_free(message);
      return done(fail("the session description does not parse"));
    }
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(
        type == SdpType::kOffer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
    auto* pending = new Pending<void>{call, std::move(done)};
    GstPromise* promise = gst_promise_new_with_change_func(&set_description_done, pending, nullptr);
    g_signal_emit_by_name(call->webrtc, local ? "set-local-description" : "set-remote-description",
                          description, promise);
    gst_webrtc_session_description_free(description);
  }

  Result<void> add_candidate(const std::string& id, unsigned mline_index,
                             const std::string& candidate) override {
    auto call = find(id);
    if (!call) return fail("no call `" + id + "`");
    g_signal_emit_by_name(call->webrtc, "add-ice-candidate", mline_index, candidate.c_str());
    return {};
  }

  Result<void> set_muted(const std::string& id, bool muted) override {
    auto call = find(id);
    if (!call) return fail("no call `" + id + "`");
    g_object_set(call->valve, "drop", muted ? TRUE : FALSE, nullptr);
    return {};
  }

  void stats(const std::string& id, Done<CallStats> done) override {
    auto call = find(id);
    if (!call) return done(fail("no call `" + id + "`"));
    auto* pending = new Pending<CallStats>{call, std::move(done)};
    GstPromise* promise = gst_promise_new_with_change_func(&stats_done, pending, nullptr);
    g_signal_emit_by_name(call->webrtc, "get-stats", nullptr, promise);
  }

  void close(const std::string& id) override {
    std::shared_ptr<Call> call;
    {
      std::lock_guard lock(mutex_);
      auto it = calls_.find(id);
      if (it == calls_.end()) return;
      call = std::move(it->second);
      calls_.erase(it);
    }
    stop(*call);
  }

  [[nodiscard]] std::size_t live_calls() const override {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }

 private:
  std::shared_ptr<Call> find(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(id);
    return it == calls_.end() ? nullptr : it->second;
  }

  void make(const std::string& id, const char* signal, Done<std::string> done) {
    auto call = find(id);
    if (!call) return done(fail("no call `" + id + "`"));
    auto* pending = new Pending<std::string>{call, std::move(done)};
    GstPromise* promise = gst_promise_new_with_change_func(&made_description, pending, nullptr);
    g_signal_emit_by_name(call->webrtc, signal, nullptr, promise);
  }

  // Stops the media threads and frees the devices; the signal handlers go first so nothing
  // reaches the page about a call it has closed.
  static void stop(Call& call) {
    if (call.webrtc != nullptr) g_signal_handlers_disconnect_by_data(call.webrtc, &call);
    if (call.pipeline != nullptr) {
      gst_element_set_state(call.pipeline, GST_STATE_NULL);
      gst_object_unref(call.pipeline);
    }
    if (call.webrtc != nullptr) gst_object_unref(call.webrtc);
    if (call.valve != nullptr) gst_object_unref(call.valve);
    call.pipeline = call.webrtc = call.valve = nullptr;
  }

  bool test_devices_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Call>> calls_;
};

}  // namespace

std::shared_ptr<CallEngine> make_native_engine(bool test_devices) {
  GError* error = nullptr;
  if (!gst_init_check(nullptr, nullptr, &error)) {
    if (error != nullptr) g_error_free(error);
    return nullptr;
  }
  GstElementFactory* webrtcbin = gst_element_factory_find("webrtcbin");
  if (webrtcbin == nullptr) return nullptr;
  gst_object_unref(webrtcbin);
  return std::make_shared<GstEngine>(test_devices);
}

}  // namespace vur_rovu::shell::call
