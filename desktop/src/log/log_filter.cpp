/*
 * Parses comma-separated filter directives ("level", "target" or "target=level") and decides
 * whether a record with a given level and target passes. parse rejects the whole text at the first
 * bad directive. from_variable falls back to the defaults for an unset, non-UTF-8 or unparsable
 * value. enabled chooses the directive whose target is the longest matching prefix. max_level
 * gives the most verbose level across all directives, which main passes to the GLib bridge.
 */
#include <algorithm>
#include <cctype>

#include "vur_rovu/desktop/log.hpp"
#include "vur_rovu/desktop/utf8.hpp"

namespace vur_rovu::desktop {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A level name; the outer optional is "did it parse", the inner one absent means off.
std::optional<std::optional<Level>> parse_level(std::string_view s) {
  struct Name {
    std::string_view name;
    std::string_view digit;
    std::optional<Level> level;
  };
  static constexpr Name kNames[] = {
      {"off", "0", std::nullopt},  {"error", "1", Level::kError}, {"warn", "2", Level::kWarn},
      {"info", "3", Level::kInfo}, {"debug", "4", Level::kDebug}, {"trace", "5", Level::kTrace},
  };
  for (const auto& n : kNames) {
    // Names match in any case and digits only exactly, so "WARN" and "2" both give kWarn. "off"
    // parses successfully but yields an absent level.
    if (equals_ignoring_case(s, n.name) || s == n.digit) return n.level;
  }
  return std::nullopt;
}

// Targets are module-path-like names ("vur_rovu_desktop", "Gtk", "GLib-GIO", "a::b").
bool valid_target(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == ':' || c == '.' || c == '-';
  });
}

// Without '=', a level name is tried first, so "info" is a level and never a target. A lone level
// gets the empty target, which prefixes every target and so acts as the default. A bare valid
// target means trace for it.
std::optional<LogDirective> parse_directive(std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    if (auto level = parse_level(text)) return LogDirective{"", *level};
    if (valid_target(text)) return LogDirective{std::string(text), Level::kTrace};
    return std::nullopt;
  }
  const std::string_view target = trim(text.substr(0, eq));
  const std::string_view level_text = trim(text.substr(eq + 1));
  if (!valid_target(target)) return std::nullopt;
  auto level = parse_level(level_text);
  if (!level) return std::nullopt;
  return LogDirective{std::string(target), *level};
}

}  // namespace

tl::expected<LogFilter, std::string> LogFilter::parse(std::string_view text) {
  LogFilter filter;
  std::size_t start = 0;
  // The <= runs one more round after a trailing comma, and that round's empty part is skipped.
  // Empty text gives a filter with no directives, under which enabled is always false.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view part = trim(text.substr(start, comma - start));
    if (!part.empty()) {
      auto directive = parse_directive(part);
      if (!directive) return tl::unexpected("invalid filter directive: " + std::string(part));
      filter.directives_.push_back(std::move(*directive));
    }
    start = comma + 1;
  }
  return filter;
}

LogFilter LogFilter::defaults() {
  auto filter = parse(kDefaultLogDirectives);
  return filter ? std::move(*filter) : LogFilter{};
}

LogFilter LogFilter::from_variable(const char* value) {
  if (value == nullptr) return defaults();
  const std::string_view text(value);
  // check_utf8 returns a value only on invalid bytes, which fall back to the defaults.
  if (check_utf8(text)) return defaults();
  auto filter = parse(text);
  return filter ? std::move(*filter) : defaults();
}

// The match is a plain byte prefix, and >= lets a later directive win a tie. With
// "info,vur_rovu=debug", the target "vur_rovu_desktop" matches both, and the longer "vur_rovu"
// gives debug. "Gtk" matches only the empty target and gets info.
bool LogFilter::enabled(Level level, std::string_view target) const noexcept {
  const LogDirective* best = nullptr;
  for (const auto& d : directives_) {
    if (target.substr(0, d.target.size()) != d.target) continue;
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  // A winning "off" directive (no level) blocks everything for its targets.
  return best != nullptr && best->level && level <= *best->level;
}

// The result is absent when there are no directives or when all of them are off.
std::optional<Level> LogFilter::max_level() const noexcept {
  std::optional<Level> most;
  for (const auto& d : directives_) {
    if (d.level && (!most || *d.level > *most)) most = d.level;
  }
  return most;
}

// Colour is turned off only when the value is set, non-empty and valid UTF-8.
bool colour_enabled(const char* no_color_value) noexcept {
  if (no_color_value == nullptr) return true;
  const std::string_view value(no_color_value);
  return value.empty() || check_utf8(value).has_value();
}

}  // namespace vur_rovu::desktop
