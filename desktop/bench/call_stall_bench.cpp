// The main loop's longest stall while calls are set up (not a test). The call plug-in with its
// GStreamer engine (test devices, as under the automation switch) runs in a headless
// application; a ticker on the main loop posts itself again each time it runs, so the longest
// gap between two of its runs is the longest piece of other work the loop did. A caller and an
// answerer then take every step a page takes (microphone check, create, offer, answer, both
// descriptions on both sides, close), each step sent once the one before is answered. The first
// round of a start is reported apart (it loads the media framework). Goal: under 16 ms. Besides
// the wall-clock gaps (what the window's user sees, but on a loaded machine also the time the
// loop's thread waited for a processor) the main thread's own processor time between two runs
// is reported, which no other process adds to (but which leaves out waits on a device).
//
//   desktop_call_stall_bench [rounds=10]

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugin_harness.hpp"
#include "vur_rovu/shell/call/call_plugin.hpp"

namespace shell = vur_rovu::shell;
using Clock = std::chrono::steady_clock;
using shell::Json;
using shell::call::Command;
using shell::plugins::testing::Harness;

namespace {

// The calling thread's processor time, in milliseconds.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Stall {
  double wall_ms = 0;
  double cpu_ms = 0;
};

// Re-posts itself on the main loop and keeps the longest gap between two runs.
class Ticker : public std::enable_shared_from_this<Ticker> {
 public:
  explicit Ticker(shell::AppHandle app) : app_(std::move(app)) {}
  void start() {
    last_ = Clock::now();
    last_cpu_ = thread_cpu_ms();
    tick();
  }
  // Stops and answers the longest gaps.
  Stall stop() {
    running_ = false;
    while (!stopped_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {std::chrono::duration<double, std::milli>(longest_).count(), longest_cpu_};
  }

 private:
  void tick() {
    const auto now = Clock::now();
    const double cpu = thread_cpu_ms();
    longest_ = std::max(longest_, now - last_);
    longest_cpu_ = std::max(longest_cpu_, cpu - last_cpu_);
    last_ = now;
    last_cpu_ = cpu;
    if (!running_) {
      stopped_ = true;
      return;
    }
    app_.dispatch([self = shared_from_this()] { self->tick(); });
  }
  shell::AppHandle app_;
  Clock::time_point last_;
  Clock::duration longest_{};
  double last_cpu_ = 0;
  double longest_cpu_ = 0;
  std::atomic<bool> running_{true};
  std::atomic<bool> stopped_{false};
};

Json step(Harness& app, Command command, const Json& args) {
  const shell::call::CommandName& name = shell::call::name_of(command);
  auto answer = app.invoke(std::string(name.key), args);
  if (!answer.ok) {
    std::fprintf(stderr, "%s failed: %s\n", std::string(name.name()).c_str(),
                 answer.value.dump().c_str());
    std::exit(1);
  }
  return answer.value;
}

// One call set up on both sides, as two pages would, and closed.
void call_round(Harness& app) {
  step(app, Command::kCheckMicrophone, Json::object());
  step(app, Command::kCreate, {{"id", "out"}});
  step(app, Command::kCreate, {{"id", "in"}});
  const Json offer = step(app, Command::kCreateOffer, {{"id", "out"}});
  step(app, Command::kSetLocalDescription, {{"id", "out"}, {"type", "offer"}, {"sdp", offer}});
  step(app, Command::kSetRemoteDescription, {{"id", "in"}, {"type", "offer"}, {"sdp", offer}});
  const Json answer = step(app, Command::kCreateAnswer, {{"id", "in"}});
  step(app, Command::kSetLocalDescription, {{"id", "in"}, {"type", "answer"}, {"sdp", answer}});
  step(app, Command::kSetRemoteDescription, {{"id", "out"}, {"type", "answer"}, {"sdp", answer}});
  step(app, Command::kStats, {{"id", "out"}});
  step(app, Command::kClose, {{"id", "out"}});
  step(app, Command::kClose, {{"id", "in"}});
}

Stall measured(Harness& app, const std::function<void()>& work) {
  auto ticker = std::make_shared<Ticker>(app.handle());
  app.handle().dispatch([ticker] { ticker->start(); });
  work();
  return ticker->stop();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  shell::AppConfig config;
  config.product_name = "Bench";
  config.automation = true;  // test devices
  config.windows.emplace_back();
  for (const auto& command : shell::call::kCommands) {
    config.permissions.allow(std::string(command.key));
  }
  shell::Builder builder;
  builder.plugin(shell::call::call_plugin(&shell::call::make_native_engine));
  Harness app(std::move(builder), std::move(config));

  std::vector<Stall> idle;
  std::vector<Stall> measured_rounds;
  Stall first;
  for (int i = 0; i <= rounds; ++i) {
    const auto started = Clock::now();
    const Stall stall = measured(app, [&] { call_round(app); });
    const auto took = Clock::now() - started;
    if (i == 0) {
      first = stall;
    } else {
      measured_rounds.push_back(stall);
    }
    // The same time with nothing to do: what the machine's own scheduling costs the loop.
    idle.push_back(measured(app, [&] { std::this_thread::sleep_for(took); }));
  }
  auto figures = [](const std::vector<Stall>& stalls, double Stall::*field) {
    std::vector<double> values;
    for (const Stall& stall : stalls) values.push_back(stall.*field);
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "{\"median\": %.1f, \"max\": %.1f}", values[values.size() / 2],
                  values.back());
    return std::string(text);
  };
  std::printf(
      "{\"rounds\": %d,\n \"firstRound\": {\"wallMs\": %.1f, \"mainThreadCpuMs\": %.1f},\n"
      " \"laterRounds\": {\"wallMs\": %s, \"mainThreadCpuMs\": %s},\n"
      " \"idle\": {\"wallMs\": %s, \"mainThreadCpuMs\": %s}}\n",
      rounds, first.wall_ms, first.cpu_ms, figures(measured_rounds, &Stall::wall_ms).c_str(),
      figures(measured_rounds, &Stall::cpu_ms).c_str(), figures(idle, &Stall::wall_ms).c_str(),
      figures(idle, &Stall::cpu_ms).c_str());
  return 0;
}
