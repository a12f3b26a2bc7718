/*
 * Formats log records into single lines and passes them to a sink. A Logger holds a LogFilter, a
 * colour flag and a sink. emit asks the filter about the level and target, then format builds one
 * line: UTC timestamp with microseconds, padded level name, target, message, and name=value
 * fields. One Logger can be installed globally, and log_event goes through it, doing nothing
 * before installation. stdout_sink serialises writes with a mutex so lines from different threads
 * do not interleave.
 */
#include "vur_rovu/desktop/log.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "vur_rovu/desktop/utf8.hpp"
#include "vur_rovu/shell/caller_text.hpp"

namespace vur_rovu::desktop {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

// The names are padded to five characters so the columns after them line up.
std::string_view level_name(Level level) {
  switch (level) {
    case Level::kError:
      return "ERROR";
    case Level::kWarn:
      return " WARN";
    case Level::kInfo:
      return " INFO";
    case Level::kDebug:
      return "DEBUG";
    case Level::kTrace:
      break;
  }
  return "TRACE";
}

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::kError:
      return "\x1b[31m";
    case Level::kWarn:
      return "\x1b[33m";
    case Level::kInfo:
      return "\x1b[32m";
    case Level::kDebug:
      return "\x1b[34m";
    case Level::kTrace:
      break;
  }
  return "\x1b[35m";
}

// Seconds come from strftime, then the nanosecond part is cut to six digits of microseconds and
// followed by Z.
void append_timestamp(std::string& out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char buf[40];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
  out.append(buf, n);
  std::snprintf(buf, sizeof buf, ".%06ldZ", now.tv_nsec / 1000);
  out += buf;
}

// Strings are quoted, cut to the caller-text prefix and escaped; numbers use to_chars.
void append_value(std::string& out, const LogValue& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string_view>) {
          // Field texts often come from a caller (a peer id); a huge one is not logged whole.
          out += '"';
          append_log_escaped(out, shell::caller_text_prefix(v), true);
          out += '"';
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else {
          char buf[64];
          const auto res = std::to_chars(buf, buf + sizeof buf, v);
          out.append(buf, static_cast<std::size_t>(res.ptr - buf));
        }
      },
      value.get());
}

// Readers load this pointer without taking a lock.
std::atomic<const Logger*> g_logger{nullptr};
// Keeps the installed logger alive until the process ends.
std::shared_ptr<const Logger>* g_logger_owner = nullptr;
std::mutex g_install_mutex;

}  // namespace

void append_log_escaped(std::string& out, std::string_view text, bool quoted) {
  append_escaped(out, text, quoted);
}

LogSink stdout_sink() {
  return [](std::string_view line) {
    // One static mutex is shared by every sink this function returns.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // a closed or full output loses the line; logging never stops the program
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  };
}

Logger::Logger(LogFilter filter, bool colour, LogSink sink)
    : filter_(std::move(filter)), colour_(colour), sink_(std::move(sink)) {}

// Colour codes wrap parts only when colour_ is set. Target, message and field names are escaped,
// so a newline inside them becomes \n and each record stays on one line.
std::string Logger::format(Level level, std::string_view target, std::string_view message,
                           std::span<const LogField> fields) const {
  std::string line;
  line.reserve(64 + target.size() + message.size() + fields.size() * 24);
  if (colour_) line += kDim;
  append_timestamp(line);
  if (colour_) line += kReset;
  line += ' ';
  if (colour_) line += level_colour(level);
  line += level_name(level);
  if (colour_) line += kReset;
  line += ' ';
  if (colour_) line += kDim;
  append_log_escaped(line, target, false);
  line += ':';
  if (colour_) line += kReset;
  line += ' ';
  append_log_escaped(line, message, false);
  for (const auto& field : fields) {
    line += ' ';
    if (colour_) line += kItalic;
    append_log_escaped(line, field.name, false);
    if (colour_) line += kReset;
    if (colour_) line += kDim;
    line += '=';
    if (colour_) line += kReset;
    append_value(line, field.value);
  }
  line += '\n';
  return line;
}

void Logger::emit(Level level, std::string_view target, std::string_view message,
                  std::span<const LogField> fields) const {
  if (!enabled(level, target)) return;
  sink_(format(level, target, message, fields));
}

// The mutex makes the check and the store one step between installers. The release store pairs
// with the acquire load in global_logger, so a reader sees a fully built Logger.
tl::expected<void, std::string> install_global_logger(std::shared_ptr<const Logger> logger) {
  const std::lock_guard lock(g_install_mutex);
  if (g_logger.load() != nullptr) {
    return tl::unexpected(std::string("a global default logger has already been installed"));
  }
  g_logger_owner = new std::shared_ptr<const Logger>(std::move(logger));
  g_logger.store(g_logger_owner->get(), std::memory_order_release);
  return {};
}

const Logger* global_logger() noexcept { return g_logger.load(std::memory_order_acquire); }

// Before a logger is installed, events are dropped without formatting.
void log_event(Level level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields) {
  if (const Logger* logger = global_logger()) {
    logger->emit(level, target, message, std::span<const LogField>(fields.begin(), fields.size()));
  }
}

}  // namespace vur_rovu::desktop
