// Peer connections on GStreamer's webrtcbin: one pipeline per call, capture -> Opus -> RTP into
// the connection, and each remote audio stream decoded to the default output.

#define GST_USE_UNSTABLE_API
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "peer_watch.hpp"
#include "vur_rovu/shell/call/engine.hpp"

namespace vur_rovu::shell::call {
namespace {

// Scoped owners of GLib and GStreamer handles: each frees its handle with the matching call.
template <auto Free>
struct Freer {
  template <class T>
  void operator()(T* handle) const {
    if (handle != nullptr) Free(handle);
  }
};
template <class T, auto Free>
using Owned = std::unique_ptr<T, Freer<Free>>;

void unref_object(gpointer object) { gst_object_unref(object); }
void free_sdp(GstSDPMessage* message) { gst_sdp_message_free(message); }

using Element = Owned<GstElement, &unref_object>;
using Pad = Owned<GstPad, &unref_object>;
using Clock = Owned<GstClock, &unref_object>;
using Caps = Owned<GstCaps, &gst_caps_unref>;
// GstClockID is an untyped pointer; only the clock's calls know what it points at.
using ClockId = Owned<void, &gst_clock_id_unref>;
using Factory = Owned<GstElementFactory, &unref_object>;
using Error = Owned<GError, &g_error_free>;
using Text = Owned<gchar, &g_free>;
using Promise = Owned<GstPromise, &gst_promise_unref>;
using SdpMessage = Owned<GstSDPMessage, &free_sdp>;
using Description = Owned<GstWebRTCSessionDescription, &gst_webrtc_session_description_free>;

// A C callback's data: the object goes to the callback's user data with `box`, is borrowed by
// each call with `boxed`, and comes back exactly once with `unbox` (free_boxed is that, as the
// GDestroyNotify the API takes with the data).
template <class T>
[[nodiscard]] gpointer box(std::unique_ptr<T> value) {
  return value.release();
}
template <class T>
std::unique_ptr<T> unbox(gpointer data) {
  return std::unique_ptr<T>(static_cast<T*>(data));
}
template <class T>
void free_boxed(gpointer data) {
  unbox<T>(data);
}
template <class T>
T& boxed(gpointer data) {
  return *static_cast<T*>(data);
}

constexpr GstClockTime kMicrophoneWait = 3 * GST_SECOND;
// How often a call looks whether its peer is still heard.
constexpr GstClockTime kPeerCheckInterval = 500 * GST_MSECOND;

// What the connection sends, in full: an offer made before the first encoded buffer has fixed
// the caps is written from these, and a peer refuses an Opus line without its two channels.
constexpr std::string_view kSendCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
    "encoding-params=(string)2";

std::string error_text(const Error& error, std::string_view fallback) {
  return error && error->message != nullptr ? error->message : std::string(fallback);
}

// A pipeline from its description, or the reason when any element of it is missing (plain
// parsing would answer a pipeline with the missing element left out).
Result<Element> launch(const std::string& description, std::string_view fallback) {
  GError* raw = nullptr;
  Element pipeline(
      gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &raw));
  Error error(raw);
  if (!pipeline || error) return fail(error_text(error, fallback));
  return pipeline;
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
  Text out(g_uri_escape_string(text.c_str(), nullptr, FALSE));
  return out ? std::string(out.get()) : std::string();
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

// What a call's state reports go through: the ICE agent's states and the peer's silence
// (PeerWatch), told in order from the agent's thread and the clock's; and what the call's pad
// probes count. Shared with the probes and the clock, which may outlive the call by a moment.
struct Liveness {
  using Clock = PeerWatch::Clock;

  std::function<void(std::string)> on_state;
  // When anything last came from the peer (a steady-clock count; 0: nothing yet).
  std::atomic<Clock::rep> last_heard{0};
  // The call's running totals, counted here: webrtcbin's own statistics forget a stream once
  // it has been quiet a few seconds (a mute) and never count it again after.
  std::atomic<std::uint64_t> packets_sent{0};
  std::atomic<std::uint64_t> bytes_sent{0};
  std::atomic<std::uint64_t> packets_received{0};
  std::atomic<std::uint64_t> bytes_received{0};
  // The energy of the peer's decoded audio so far (mean square times seconds).
  std::atomic<double> energy{0};

  [[nodiscard]] CallStats totals() const {
    CallStats out;
    out.packets_sent = packets_sent.load(std::memory_order_relaxed);
    out.bytes_sent = bytes_sent.load(std::memory_order_relaxed);
    out.packets_received = packets_received.load(std::memory_order_relaxed);
    out.bytes_received = bytes_received.load(std::memory_order_relaxed);
    out.audio_energy_received = energy.load(std::memory_order_relaxed);
    return out;
  }
  std::mutex mutex;
  bool stopped = false;
  PeerWatch watch;

  void heard() {
    const Clock::rep now = Clock::now().time_since_epoch().count();
    last_heard.store(now == 0 ? 1 : now, std::memory_order_relaxed);
  }
  void ice_changed(std::string state) {
    std::lock_guard lock(mutex);
    if (!stopped) report(watch.ice_changed(std::move(state)));
  }
  void check() {
    const Clock::rep heard_at = last_heard.load(std::memory_order_relaxed);
    std::optional<Clock::time_point> last;
    if (heard_at != 0) last = Clock::time_point(Clock::duration(heard_at));
    std::lock_guard lock(mutex);
    if (!stopped) report(watch.check(Clock::now(), last));
  }
  // Nothing more reaches the page once this returns.
  void stop() {
    std::lock_guard lock(mutex);
    stopped = true;
  }

 private:
  void report(std::optional<std::string> state) {
    if (state && on_state) on_state(std::move(*state));
  }
};

// A copy of the owner for a GStreamer callback's data, freed with the callback (let_go).
using HeldLiveness = std::shared_ptr<Liveness>;
[[nodiscard]] gpointer hold(const std::shared_ptr<Liveness>& liveness) {
  return box(std::make_unique<HeldLiveness>(liveness));
}
constexpr GDestroyNotify let_go = &free_boxed<HeldLiveness>;
Liveness& held(gpointer data) { return *boxed<HeldLiveness>(data); }

struct Call {
  std::string id;
  CallEvents events;
  bool test_devices = false;
  Element pipeline;
  Element webrtc;
  Element valve;
  std::shared_ptr<Liveness> liveness = std::make_shared<Liveness>();
  ClockId peer_check;

  Call() = default;
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() { stop(); }

  // Stops the media threads and frees the devices; the signal handlers and the peer's watch go
  // first so nothing reaches the page about a call it has closed.
  void stop() {
    liveness->stop();
    if (peer_check) {
      gst_clock_id_unschedule(peer_check.get());
      peer_check.reset();
    }
    if (pipeline) g_signal_handlers_disconnect_by_data(pipeline.get(), this);
    if (webrtc) g_signal_handlers_disconnect_by_data(webrtc.get(), this);
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    valve.reset();
    webrtc.reset();
    pipeline.reset();
  }
};

// A completion waiting for webrtcbin's promise, answered on whatever thread that replies. The
// promise owns it: it is freed with the promise, answered or not.
template <class T>
struct Pending {
  Done<T> done;
  // Answers once; a promise that is freed unanswered drops `done` unanswered.
  void answer(Result<T> result) {
    if (auto finish = std::exchange(done, nullptr)) finish(std::move(result));
  }
};

// A promise whose reply goes to `on_reply` with `done`.
template <class T>
Promise promise_for(GstPromiseChangeFunc on_reply, Done<T> done) {
  auto pending = std::make_unique<Pending<T>>(Pending<T>{std::move(done)});
  return Promise(
      gst_promise_new_with_change_func(on_reply, box(std::move(pending)), &free_boxed<Pending<T>>));
}

void on_candidate(GstElement* /*webrtc*/, guint mline, gchar* candidate, gpointer data) {
  auto* call = static_cast<Call*>(data);
  if (call->events.on_candidate && candidate != nullptr)
    call->events.on_candidate(mline, candidate);
}

void on_ice_state(GstElement* webrtc, GParamSpec* /*spec*/, gpointer data) {
  auto* call = static_cast<Call*>(data);
  GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
  g_object_get(webrtc, "ice-connection-state", &state, nullptr);
  call->liveness->ice_changed(ice_state_name(state));
}

// Every packet the ICE agent hands on (audio, RTCP, the DTLS handshake) comes from the peer;
// its own connectivity checks stay inside the agent.
GstPadProbeReturn on_peer_packet(GstPad* /*pad*/, GstPadProbeInfo* /*info*/, gpointer data) {
  held(data).heard();
  return GST_PAD_PROBE_OK;
}

void on_element_added(GstBin* /*bin*/, GstBin* /*sub_bin*/, GstElement* element, gpointer data) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory == nullptr ||
      std::string_view(GST_OBJECT_NAME(factory)) != std::string_view("nicesrc")) {
    return;
  }
  auto* call = static_cast<Call*>(data);
  Pad src(gst_element_get_static_pad(element, "src"));
  if (!src) return;
  gst_pad_add_probe(
      src.get(),
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      &on_peer_packet, hold(call->liveness), let_go);
}

gboolean on_peer_check(GstClock* /*clock*/, GstClockTime /*time*/, GstClockID /*id*/,
                       gpointer data) {
  held(data).check();
  return TRUE;
}

// Adds one RTP packet's payload to `bytes` and one to `packets` (what a browser counts as
// bytes sent or received: the payload without the RTP header).
void count_rtp(GstBuffer* buffer, std::atomic<std::uint64_t>& packets,
               std::atomic<std::uint64_t>& bytes) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
  bytes.fetch_add(gst_rtp_buffer_get_payload_len(&rtp), std::memory_order_relaxed);
  gst_rtp_buffer_unmap(&rtp);
  packets.fetch_add(1, std::memory_order_relaxed);
}

// Which of a call's totals a pad's packets count into.
enum class Flow { kSent, kReceived };

template <Flow F>
GstPadProbeReturn on_rtp(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer data) {
  Liveness& liveness = held(data);
  auto& packets = F == Flow::kSent ? liveness.packets_sent : liveness.packets_received;
  auto& bytes = F == Flow::kSent ? liveness.bytes_sent : liveness.bytes_received;
  if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) != 0) {
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
      count_rtp(gst_buffer_list_get(list, i), packets, bytes);
    }
  } else if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
    count_rtp(buffer, packets, bytes);
  }
  return GST_PAD_PROBE_OK;
}

// Counts the RTP packets passing `pad` into the call's totals.
void count_on(GstPad* pad, Flow flow, const std::shared_ptr<Liveness>& liveness) {
  gst_pad_add_probe(
      pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      flow == Flow::kSent ? &on_rtp<Flow::kSent> : &on_rtp<Flow::kReceived>, hold(liveness),
      let_go);
}

// Decoded audio of the peer (the decoder's interleaved 16-bit samples): adds its energy.
GstPadProbeReturn on_decoded(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstAudioInfo audio;
  const bool known = [&] {
    const Caps caps(gst_pad_get_current_caps(pad));
    return caps && gst_audio_info_from_caps(&audio, caps.get()) &&
           GST_AUDIO_INFO_FORMAT(&audio) == GST_AUDIO_FORMAT_S16 &&
           GST_AUDIO_INFO_RATE(&audio) > 0 && GST_AUDIO_INFO_CHANNELS(&audio) > 0;
  }();
  GstMapInfo map;
  if (!known || buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    return GST_PAD_PROBE_OK;
  }
  const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
  const std::size_t count = map.size / sizeof(std::int16_t);
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = samples[i] / 32768.0;
    sum += x * x;
  }
  gst_buffer_unmap(buffer, &map);
  held(data).energy.fetch_add(
      sum / (static_cast<double>(GST_AUDIO_INFO_RATE(&audio)) * GST_AUDIO_INFO_CHANNELS(&audio)),
      std::memory_order_relaxed);
  return GST_PAD_PROBE_OK;
}

// A remote audio stream: depayload, decode and play it.
void on_pad_added(GstElement* /*webrtc*/, GstPad* pad, gpointer data) {
  auto* call = static_cast<Call*>(data);
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  const char* description =
      call->test_devices ? "queue ! rtpopusdepay ! opusdec name=decode ! audioconvert ! fakesink "
                           "sync=false"
                         : "queue ! rtpopusdepay ! opusdec name=decode ! audioconvert ! "
                           "audioresample ! autoaudiosink";
  GError* raw = nullptr;
  GstElement* bin = gst_parse_bin_from_description(description, TRUE, &raw);
  Error error(raw);
  if (bin == nullptr) return;
  if (Element decoder{gst_bin_get_by_name(GST_BIN(bin), "decode")}) {
    Pad decoded(gst_element_get_static_pad(decoder.get(), "src"));
    gst_pad_add_probe(decoded.get(), GST_PAD_PROBE_TYPE_BUFFER, &on_decoded, hold(call->liveness),
                      let_go);
  }
  count_on(pad, Flow::kReceived, call->liveness);
  gst_bin_add(GST_BIN(call->pipeline.get()), bin);  // the pipeline takes the floating bin
  gst_element_sync_state_with_parent(bin);
  Pad sink(gst_element_get_static_pad(bin, "sink"));
  gst_pad_link(pad, sink.get());
}

Error reply_error(const GstStructure* reply) {
  GError* raw = nullptr;
  if (reply != nullptr && gst_structure_has_field(reply, "error")) {
    gst_structure_get(reply, "error", G_TYPE_ERROR, &raw, nullptr);
  }
  return Error(raw);
}

void made_description(GstPromise* promise, gpointer data) {
  constexpr std::string_view kNone = "the connection made no description";
  Result<std::string> out = fail(std::string(kNone));
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
    const GstStructure* reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription* raw = nullptr;
    for (const char* field : {"offer", "answer"}) {
      if (reply != nullptr && raw == nullptr && gst_structure_has_field(reply, field)) {
        gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &raw, nullptr);
      }
    }
    Description description(raw);
    if (description) {
      Text text(gst_sdp_message_as_text(description->sdp));
      out = std::string(text.get());
    } else if (Error error = reply_error(reply)) {
      out = fail(error_text(error, kNone));
    }
  }
  boxed<Pending<std::string>>(data).answer(std::move(out));
}

void set_description_done(GstPromise* promise, gpointer data) {
  constexpr std::string_view kRefused = "the connection did not take the description";
  Result<void> out;
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
    out = fail(std::string(kRefused));
  } else if (Error error = reply_error(gst_promise_get_reply(promise))) {
    out = fail(error_text(error, kRefused));
  }
  boxed<Pending<void>>(data).answer(std::move(out));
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
    for (auto& [id, call] : calls) call->stop();
  }
  GstEngine(const GstEngine&) = delete;
  GstEngine& operator=(const GstEngine&) = delete;

  // The source a call would capture from (the test tone under test devices) must start.
  Result<void> check_microphone() override {
    auto probe = launch(test_devices_ ? "audiotestsrc is-live=true ! fakesink sync=false"
                                      : "autoaudiosrc ! fakesink sync=false",
                        "no capture device");
    if (!probe) return fail(probe.error());
    GstElement* pipeline = probe->get();
    GstStateChangeReturn change = gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (change == GST_STATE_CHANGE_ASYNC) {
      change = gst_element_get_state(pipeline, nullptr, nullptr, kMicrophoneWait);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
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
    auto pipeline = launch(description, "no media pipeline");
    if (!pipeline) return fail(pipeline.error());
    call->pipeline = std::move(*pipeline);
    call->webrtc.reset(gst_bin_get_by_name(GST_BIN(call->pipeline.get()), "webrtc"));
    call->valve.reset(gst_bin_get_by_name(GST_BIN(call->pipeline.get()), "mute"));
    // What passes the valve is what the call sends.
    if (Pad sent{gst_element_get_static_pad(call->valve.get(), "src")}) {
      count_on(sent.get(), Flow::kSent, call->liveness);
    }
    GstElement* webrtc = call->webrtc.get();

    bool stun_set = false;
    for (const IceServer& server : servers) {
      for (const std::string& url : server.urls) {
        const std::string gst_url = gst_ice_url(url, server);
        if (url.starts_with("stun:")) {
          if (!stun_set) g_object_set(webrtc, "stun-server", gst_url.c_str(), nullptr);
          stun_set = true;
        } else {
          gboolean added = FALSE;
          g_signal_emit_by_name(webrtc, "add-turn-server", gst_url.c_str(), &added);
        }
      }
    }
    call->liveness->on_state = call->events.on_state;
    g_signal_connect(call->pipeline.get(), "deep-element-added", G_CALLBACK(&on_element_added),
                     call.get());
    g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(&on_candidate), call.get());
    g_signal_connect(webrtc, "notify::ice-connection-state", G_CALLBACK(&on_ice_state), call.get());
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(&on_pad_added), call.get());

    if (gst_element_set_state(call->pipeline.get(), GST_STATE_PLAYING) ==
        GST_STATE_CHANGE_FAILURE) {
      return fail("the microphone could not be opened");  // `call` stops as it goes
    }
    // On GStreamer's clock thread, one for the whole process.
    {
      const Clock clock(gst_system_clock_obtain());
      call->peer_check.reset(gst_clock_new_periodic_id(
          clock.get(), gst_clock_get_time(clock.get()) + kPeerCheckInterval, kPeerCheckInterval));
    }
    gst_clock_id_wait_async(call->peer_check.get(), &on_peer_check, hold(call->liveness), let_go);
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

  void set_description(const std::string& id, Side side, SdpType type, const std::string& sdp,
                       Done<void> done) override {
    auto call = find(id);
    if (!call) return done(fail("no call `" + id + "`"));
    GstSDPMessage* raw = nullptr;
    gst_sdp_message_new(&raw);
    SdpMessage message(raw);
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()),
                                     static_cast<guint>(sdp.size()), message.get()) != GST_SDP_OK) {
      return done(fail("the session description does not parse"));
    }
    // The description takes the message.
    Description description(gst_webrtc_session_description_new(
        type == SdpType::kOffer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER,
        message.release()));
    Promise promise = promise_for<void>(&set_description_done, std::move(done));
    g_signal_emit_by_name(call->webrtc.get(),
                          side == Side::kLocal ? "set-local-description" : "set-remote-description",
                          description.get(), promise.get());
  }

  Result<void> add_candidate(const std::string& id, unsigned mline_index,
                             const std::string& candidate) override {
    auto call = find(id);
    if (!call) return fail("no call `" + id + "`");
    g_signal_emit_by_name(call->webrtc.get(), "add-ice-candidate", mline_index, candidate.c_str());
    return {};
  }

  Result<void> set_muted(const std::string& id, bool muted) override {
    auto call = find(id);
    if (!call) return fail("no call `" + id + "`");
    g_object_set(call->valve.get(), "drop", muted ? TRUE : FALSE, nullptr);
    return {};
  }

  void stats(const std::string& id, Done<CallStats> done) override {
    auto call = find(id);
    if (!call) return done(fail("no call `" + id + "`"));
    done(call->liveness->totals());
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
    call->stop();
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
    Promise promise = promise_for<std::string>(&made_description, std::move(done));
    g_signal_emit_by_name(call->webrtc.get(), signal, nullptr, promise.get());
  }

  bool test_devices_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Call>> calls_;
};

}  // namespace

std::shared_ptr<CallEngine> make_native_engine(bool test_devices) {
  GError* raw = nullptr;
  const bool started = gst_init_check(nullptr, nullptr, &raw) != FALSE;
  Error error(raw);
  if (!started) return nullptr;
  if (!Factory(gst_element_factory_find("webrtcbin"))) return nullptr;
  return std::make_shared<GstEngine>(test_devices);
}

}  // namespace vur_rovu::shell::call
