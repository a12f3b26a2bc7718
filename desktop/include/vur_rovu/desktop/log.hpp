#pragma once

// The application's structured logging: events with a level, a target, a message and named
// fields, filtered by directives and written one whole line at a time to standard output.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <variant>
#include <vector>

namespace vur_rovu::desktop {

// Larger is more verbose.
enum class Level : std::uint8_t { kError = 1, kWarn = 2, kInfo = 3, kDebug = 4, kTrace = 5 };

// The target of every event of the application itself.
inline constexpr std::string_view kLogTarget = "vur_rovu_desktop";

// The environment variable with the filter directives, and the directives used when it is
// unset, not UTF-8, or holds a directive that does not parse.
inline constexpr const char* kLogFilterVariable = "VUR_ROVU_LOG";
inline constexpr std::string_view kDefaultLogDirectives = "vur_rovu_desktop=info,vur_rovu=info";

// A field's value. Texts are escaped when written, so caller text cannot start a new line or
// fake another field.
class LogValue {
 public:
  LogValue(std::string_view text) : value_(text) {}  // NOLINT: implicit on purpose
  LogValue(const char* text) : value_(std::string_view(text)) {}
  LogValue(const std::string& text) : value_(std::string_view(text)) {}
  LogValue(bool flag) : value_(flag) {}
  template <class T,
            std::enable_if_t<
                std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>, int> = 0>
  LogValue(T number) : value_(static_cast<std::int64_t>(number)) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          std::is_unsigned_v<T>,
                                      int> = 0>
  LogValue(T number) : value_(static_cast<std::uint64_t>(number)) {}
  LogValue(double number) : value_(number) {}

  using Variant = std::variant<std::string_view, bool, std::int64_t, std::uint64_t, double>;
  [[nodiscard]] const Variant& get() const noexcept { return value_; }

 private:
  Variant value_;
};

struct LogField {
  std::string_view name;
  LogValue value;
};

// One directive: events whose target begins with `target` (every event when it is empty) are
// let through up to `level`; `level` absent means off.
struct LogDirective {
  std::string target;
  std::optional<Level> level;
  friend bool operator==(const LogDirective&, const LogDirective&) = default;
};

class LogFilter {
 public:
  // Comma-separated directives, each `target=level`, a bare `level` or a bare `target` (all
  // levels for it). Levels: error, warn, info, debug, trace, off (any letter case). Empty
  // directives are skipped, so the empty text is a filter that lets nothing through. One
  // directive that does not parse fails the whole text.
  [[nodiscard]] static tl::expected<LogFilter, std::string> parse(std::string_view text);

  // The filter the program uses for the value of the filter variable (null when unset).
  [[nodiscard]] static LogFilter from_variable(const char* value);

  [[nodiscard]] static LogFilter defaults();

  // The most specific directive whose target is a prefix of `target` decides (the longest
  // target; a later directive wins a tie). No matching directive: not enabled.
  [[nodiscard]] bool enabled(Level level, std::string_view target) const noexcept;

  // The most verbose level any directive lets through; absent when none lets anything through.
  [[nodiscard]] std::optional<Level> max_level() const noexcept;

  [[nodiscard]] const std::vector<LogDirective>& directives() const noexcept { return directives_; }

 private:
  std::vector<LogDirective> directives_;
};

// Colours are on unless NO_COLOR holds a non-empty UTF-8 value (null when unset).
[[nodiscard]] bool colour_enabled(const char* no_color_value) noexcept;

// Receives each formatted line, newline included.
using LogSink = std::function<void(std::string_view line)>;

// A sink that writes each line to standard output with one write, under a lock, so lines from
// different threads never interleave.
[[nodiscard]] LogSink stdout_sink();

class Logger {
 public:
  Logger(LogFilter filter, bool colour, LogSink sink);

  [[nodiscard]] bool enabled(Level level, std::string_view target) const noexcept {
    return filter_.enabled(level, target);
  }
  [[nodiscard]] const LogFilter& filter() const noexcept { return filter_; }

  void emit(Level level, std::string_view target, std::string_view message,
            std::span<const LogField> fields) const;

  // The line `emit` would write (without the check against the filter).
  [[nodiscard]] std::string format(Level level, std::string_view target, std::string_view message,
                                   std::span<const LogField> fields) const;

 private:
  LogFilter filter_;
  bool colour_;
  LogSink sink_;
};

// Makes `logger` the process-wide default; fails when one is already installed.
[[nodiscard]] tl::expected<void, std::string> install_global_logger(
    std::shared_ptr<const Logger> logger);

// The installed logger, or null before installation.
[[nodiscard]] const Logger* global_logger() noexcept;

// Writes through the installed logger; does nothing before installation.
void log_event(Level level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {});

inline void log_info(std::string_view message, std::initializer_list<LogField> fields = {}) {
  log_event(Level::kInfo, kLogTarget, message, fields);
}
inline void log_debug(std::string_view message, std::initializer_list<LogField> fields = {}) {
  log_event(Level::kDebug, kLogTarget, message, fields);
}
inline void log_error(std::string_view message, std::initializer_list<LogField> fields = {}) {
  log_event(Level::kError, kLogTarget, message, fields);
}

// Text for the log line: every control character (C0, DEL, C1) becomes an escape (\n, \r, \t,
// \u{1b}), a backslash is doubled, bytes that are not UTF-8 become \x{ff}; with `quoted` a
// double quote is escaped too.
void append_log_escaped(std::string& out, std::string_view text, bool quoted);

// Installs the bridge that forwards GLib's log records (GLib, GTK, WebKit and other libraries)
// into the installed logger, with their log domain as the target, up to `max_level`. Fails when
// a bridge is already installed.
[[nodiscard]] tl::expected<void, std::string> install_glib_log_bridge(
    std::optional<Level> max_level);

}  // namespace vur_rovu::desktop
