/*
 * Routes GLib's structured log records into the program's global logger. install_glib_log_bridge
 * succeeds only once: it stores the most verbose level to forward and makes forward_record GLib's
 * writer. forward_record maps the GLib flags to a Level and drops records above the stored limit.
 * It then takes the domain and message fields and emits them through the global logger with no
 * extra fields, where the logger's own filter still applies.
 */
#include <glib.h>

#include <atomic>

#include "vur_rovu/desktop/log.hpp"

namespace vur_rovu::desktop {
namespace {

std::atomic<bool> g_bridge_installed{false};
// The most verbose level forwarded; 0 forwards nothing.
std::atomic<int> g_bridge_max_level{0};

// Records without a domain come from the application or GLib itself.
constexpr std::string_view kNoDomainTarget = "glib";

// Debug records and any other flags map to kDebug, so nothing from GLib arrives as trace.
Level level_of(GLogLevelFlags flags) {
  if ((flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) return Level::kError;
  if ((flags & G_LOG_LEVEL_WARNING) != 0) return Level::kWarn;
  if ((flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) return Level::kInfo;
  return Level::kDebug;
}

GLogWriterOutput forward_record(GLogLevelFlags flags, const GLogField* fields, gsize n_fields,
                                gpointer /*user_data*/) {
  const Level level = level_of(flags);
  if (static_cast<int>(level) > g_bridge_max_level.load(std::memory_order_relaxed)) {
    return G_LOG_WRITER_HANDLED;
  }
  std::string_view domain = kNoDomainTarget;
  std::string_view message;
  for (gsize i = 0; i < n_fields; ++i) {
    const std::string_view key(fields[i].key);
    // GLib gives a negative length for NUL-terminated values; fields whose value is null are
    // ignored.
    if (fields[i].value == nullptr) continue;
    const auto* text = static_cast<const char*>(fields[i].value);
    const std::string_view value =
        fields[i].length < 0 ? std::string_view(text)
                             : std::string_view(text, static_cast<std::size_t>(fields[i].length));
    if (key == "GLIB_DOMAIN") {
      domain = value;
    } else if (key == "MESSAGE") {
      message = value;
    }
  }
  if (const Logger* logger = global_logger(); logger != nullptr) {
    logger->emit(level, domain, message, {});
  }
  // Dropped records and records seen before any logger is installed are still reported as handled.
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

tl::expected<void, std::string> install_glib_log_bridge(std::optional<Level> max_level) {
  // The exchange makes the first caller win even when installs race; later calls fail.
  if (g_bridge_installed.exchange(true)) {
    return tl::unexpected(std::string("a log bridge has already been installed"));
  }
  // No level (a filter that is entirely off) stores 0.
  g_bridge_max_level.store(max_level ? static_cast<int>(*max_level) : 0);
  g_log_set_writer_func(forward_record, nullptr, nullptr);
  return {};
}

}  // namespace vur_rovu::desktop
