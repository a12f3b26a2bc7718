#pragma once

// Captures the desktop log lines of a test process (installed once, debug level and up).

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vur_rovu/desktop/log.hpp"

namespace vur_rovu::desktop::testing {

class LogCapture {
 public:
  static LogCapture& get() {
    static LogCapture* capture = [] {
      auto* made = new LogCapture;
      auto filter = LogFilter::parse("vur_rovu_desktop=debug");
      auto logger = std::make_shared<const Logger>(
          std::move(*filter), false, [made](std::string_view line) { made->add(line); });
      if (!install_global_logger(std::move(logger))) std::abort();
      return made;
    }();
    return *capture;
  }

  void clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.clear();
  }
  [[nodiscard]] std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  // The lines so far, leaving none behind.
  [[nodiscard]] std::vector<std::string> take() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(lines_, {});
  }
  [[nodiscard]] std::size_t size() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_.size();
  }

 private:
  void add(std::string_view line) {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.emplace_back(line);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// True when `line` holds `message` at `level` ("INFO", "DEBUG", "ERROR").
inline bool line_is(const std::string& line, std::string_view level, std::string_view message) {
  return line.find(level) != std::string::npos && line.find(message) != std::string::npos;
}

}  // namespace vur_rovu::desktop::testing
