#pragma once

#include <functional>
#include <vector>

namespace vur_rovu::shell::gtk {

// Turns SIGTERM, SIGINT and SIGHUP (a service manager, Ctrl+C in a terminal, the end of a
// session) into `on_signal` on the main loop, so the process ends the way Quit ends it and
// its clean-up runs. The handlers stay until the returned guard goes.
class StopSignals {
 public:
  explicit StopSignals(std::function<void()> on_signal);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  std::function<void()> on_signal_;
  std::vector<unsigned> sources_;
};

}  // namespace vur_rovu::shell::gtk
