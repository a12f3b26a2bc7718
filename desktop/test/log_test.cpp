/*
 * Tests the desktop logging: how a filter built from the directive text decides which level and
 * target pass, when colour is on, the exact shape of a written line, and how caller text is
 * escaped and cut inside that line. It also tests the once-only process-wide install with its
 * bridge for GLib records. Most checks go through a Logger whose sink appends each finished line
 * to a vector, so lines can be compared byte for byte. The global test instead records through a
 * static sink under a mutex, and it is the only test that installs anything.
 */
#include "vur_rovu/desktop/log.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace vur_rovu::desktop {
namespace {

// One row of the filter table: the directive text, the record's level and target, and whether that
// record is expected to pass.
struct FilterCase {
  const char* name;
  const char* variable;  // null: unset
  Level level;
  const char* target;
  bool enabled;
};

TEST(LogFilter, SelectionFromTheVariable) {
  // Read together, the rows say this. With no variable the defaults give info for the app and
  // engine targets, and nothing for library targets such as Gtk. A set but empty or all-comma text
  // enables nothing. One unreadable directive, or invalid UTF-8, drops the whole text back to the
  // defaults. The directive with the longest matching target prefix wins wherever it stands, so in
  // "vur_rovu_desktop=off,vur_rovu=trace" the app target stays off.
  const FilterCase cases[] = {
      {"unset: app info", nullptr, Level::kInfo, "vur_rovu_desktop", true},
      {"unset: app error", nullptr, Level::kError, "vur_rovu_desktop", true},
      {"unset: app debug hidden", nullptr, Level::kDebug, "vur_rovu_desktop", false},
      {"unset: engine info", nullptr, Level::kInfo, "vur_rovu", true},
      {"unset: sub-target by prefix", nullptr, Level::kInfo, "vur_rovu_desktop::commands", true},
      {"unset: library record hidden", nullptr, Level::kWarn, "Gtk", false},
      {"unset: library error hidden", nullptr, Level::kError, "WebKit", false},
      {"empty: nothing at all", "", Level::kError, "vur_rovu_desktop", false},
      {"only commas: nothing", ",,", Level::kError, "vur_rovu_desktop", false},
      {"one bad directive discards all", "vur_rovu_desktop=debug,bogus=loud", Level::kDebug,
       "vur_rovu_desktop", false},
      {"one bad directive: defaults apply", "vur_rovu_desktop=debug,bogus=loud", Level::kInfo,
       "vur_rovu_desktop", true},
      {"two equals signs are bad", "vur_rovu_desktop=debug=x", Level::kDebug, "vur_rovu_desktop",
       false},
      {"span syntax is bad", "vur_rovu_desktop[span]=debug", Level::kDebug, "vur_rovu_desktop",
       false},
      {"invalid utf-8: defaults", "vur_rovu_desktop=debug,\xff", Level::kInfo, "vur_rovu_desktop",
       true},
      {"invalid utf-8: no debug", "vur_rovu_desktop=debug,\xff", Level::kDebug, "vur_rovu_desktop",
       false},
      {"debug for the app", "vur_rovu_desktop=debug", Level::kDebug, "vur_rovu_desktop", true},
      {"debug for the app: others unmatched", "vur_rovu_desktop=debug", Level::kInfo, "vur_rovu",
       false},
      {"prefix: shorter target covers longer", "vur_rovu=debug", Level::kDebug, "vur_rovu_desktop",
       true},
      {"prefix: not the other way", "vur_rovu_desktop=debug", Level::kInfo, "vur_rovu_deskto",
       false},
      {"longest target wins", "vur_rovu=info,vur_rovu_desktop=trace", Level::kTrace,
       "vur_rovu_desktop", true},
      {"longest target wins over later shorter", "vur_rovu_desktop=off,vur_rovu=trace",
       Level::kError, "vur_rovu_desktop", false},
      {"bare level applies to all", "warn", Level::kWarn, "Gtk", true},
      {"bare level: more verbose hidden", "warn", Level::kInfo, "vur_rovu_desktop", false},
      {"bare level with target override", "info,Gtk=off", Level::kError, "Gtk", false},
      {"bare level with target override: others", "info,Gtk=off", Level::kInfo, "WebKit", true},
      {"level names ignore case", "vur_rovu_desktop=DEBUG", Level::kDebug, "vur_rovu_desktop",
       true},
      {"numeric level", "vur_rovu_desktop=4", Level::kDebug, "vur_rovu_desktop", true},
      {"bare target means all levels", "Gtk", Level::kTrace, "Gtk", true},
      {"blanks around directives", " vur_rovu_desktop = debug , ", Level::kDebug,
       "vur_rovu_desktop", true},
      {"library records when asked", "GLib-GIO=warn", Level::kWarn, "GLib-GIO", true},
  };
  for (const auto& c : cases) {
    // from_variable takes the raw value, so a null pointer and an empty text are different inputs
    // with different results.
    const LogFilter filter = LogFilter::from_variable(c.variable);
    EXPECT_EQ(filter.enabled(c.level, c.target), c.enabled) << c.name;
  }
}

TEST(LogFilter, ParseReportsTheBadDirectiveAndMaxLevel) {
  // parse answers an empty optional for any bad directive: an empty target before the equals sign,
  // an unknown level name, or a blank inside a target.
  EXPECT_FALSE(LogFilter::parse("info,=debug").has_value());
  EXPECT_FALSE(LogFilter::parse("a=verbose").has_value());
  EXPECT_FALSE(LogFilter::parse("a b=info").has_value());
  // An empty text parses to a filter with no directives rather than failing.
  ASSERT_TRUE(LogFilter::parse("").has_value());
  EXPECT_TRUE(LogFilter::parse("")->directives().empty());

  EXPECT_EQ(LogFilter::defaults().max_level(), Level::kInfo);
  // An empty filter and one whose only directive is off both enable nothing, so there is no
  // maximum level.
  EXPECT_EQ(LogFilter::parse("")->max_level(), std::nullopt);
  EXPECT_EQ(LogFilter::parse("off")->max_level(), std::nullopt);
  // The maximum is the most verbose level any directive enables: with "warn,x=trace" it is trace,
  // although only target x gets it.
  EXPECT_EQ(LogFilter::parse("warn,x=trace")->max_level(), Level::kTrace);
  EXPECT_EQ(LogFilter::parse("x=debug,error")->max_level(), Level::kDebug);
}

// Unset, empty, or not UTF-8 all keep colour; any other non-empty value, even "0", turns it off.
TEST(LogColour, NoColorSwitch) {
  EXPECT_TRUE(colour_enabled(nullptr)) << "unset";
  EXPECT_TRUE(colour_enabled("")) << "empty";
  EXPECT_TRUE(colour_enabled("\xff")) << "not utf-8";
  EXPECT_FALSE(colour_enabled("1")) << "1";
  EXPECT_FALSE(colour_enabled("0")) << "any non-empty value";
}

// Owns a Logger whose sink appends every written line to its own vector. The directives must
// parse, since the parse result is dereferenced without a check.
class CapturingLogger {
 public:
  CapturingLogger(const char* directives, bool colour)
      : logger_(*LogFilter::parse(directives), colour,
                [this](std::string_view line) { lines_.emplace_back(line); }) {}
  Logger& logger() { return logger_; }
  std::vector<std::string>& lines() { return lines_; }

 private:
  // Declared before logger_, so the vector is built before the sink that captures this, and
  // destroyed after it.
  std::vector<std::string> lines_;
  Logger logger_;
};

TEST(LogLine, ShowsTimeLevelTargetMessageAndFields) {
  CapturingLogger cap("vur_rovu_desktop=info", false);
  // One field value of each kind shows its format: the string is quoted, while the bool, the
  // unsigned value and the negative integer are written bare.
  const LogField fields[] = {{"version", "0.1.0"}, {"pq", true}, {"count", 2U}, {"delta", -3}};
  cap.logger().emit(Level::kInfo, kLogTarget, "Starting Vur Rovu Desktop", fields);
  // This record is below the filter's info level and never reaches the sink, so exactly one line
  // is expected.
  cap.logger().emit(Level::kDebug, kLogTarget, "hidden", {});
  ASSERT_EQ(cap.lines().size(), 1U);
  // The expected shape: a UTC timestamp with six fraction digits and a Z, two spaces, the level,
  // the target and a colon, the message, then space-separated key=value fields, and one final line
  // feed.
  const std::regex shape(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO vur_rovu_desktop: Starting Vur Rovu Desktop version="0\.1\.0" pq=true count=2 delta=-3\n$)");
  EXPECT_TRUE(std::regex_match(cap.lines()[0], shape)) << cap.lines()[0];
}

TEST(LogLine, ColoursOnlyWhenAsked) {
  CapturingLogger plain("info", false);
  CapturingLogger coloured("info", true);
  // Both loggers get the same error record, so the colour flag is the only difference between
  // them.
  for (auto* cap : {&plain, &coloured}) {
    cap->logger().emit(Level::kError, "t", "m", {});
  }
  EXPECT_EQ(plain.lines()[0].find('\x1b'), std::string::npos);
  // In colour the level word alone is wrapped, with the red code before ERROR and the reset code
  // after it.
  EXPECT_NE(coloured.lines()[0].find("\x1b[31mERROR\x1b[0m"), std::string::npos)
      << coloured.lines()[0];
}

TEST(LogLine, CallerTextCannotForgeLines) {
  struct Case {
    const char* name;
    std::string text;
    std::string message_form;  // as written in the message
    std::string field_form;    // as written inside the quoted field value
  };
  const Case cases[] = {
      {"line feed", "a\n2026-01-01T00:00:00.000000Z  INFO vur_rovu_desktop: forged",
       "a\\n2026-01-01T00:00:00.000000Z  INFO vur_rovu_desktop: forged",
       "a\\n2026-01-01T00:00:00.000000Z  INFO vur_rovu_desktop: forged"},
      {"carriage return", "a\rb", "a\\rb", "a\\rb"},
      {"tab", "a\tb", "a\\tb", "a\\tb"},
      {"escape sequence", "\x1b[2Kx", "\\u{1b}[2Kx", "\\u{1b}[2Kx"},
      {"nul", std::string("a\0b", 3), "a\\u{0}b", "a\\u{0}b"},
      {"delete", "a\x7f", "a\\u{7f}", "a\\u{7f}"},
      {"C1 control",
       "a\xc2\x9b"
       "b",
       "a\\u{9b}b", "a\\u{9b}b"},
      {"quote closes no field", "x\" other=\"y", "x\" other=\"y", "x\\\" other=\\\"y"},
      {"backslash doubled", "a\\nb", "a\\\\nb", "a\\\\nb"},
      {"not utf-8", "a\xff", "a\\x{ff}", "a\\x{ff}"},
      {"letters kept", "\xc3\xa9\xe2\x82\xac", "\xc3\xa9\xe2\x82\xac", "\xc3\xa9\xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    CapturingLogger cap("info", false);
    const LogField fields[] = {{"peer", std::string_view(c.text)}};
    cap.logger().emit(Level::kInfo, "t", c.text, fields);
    ASSERT_EQ(cap.lines().size(), 1U) << c.name;
    const std::string& line = cap.lines()[0];
    // The only line feed is the final terminator, so caller text cannot start a second line that
    // looks like a record.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << c.name;
    EXPECT_EQ(line.find('\r'), std::string::npos) << c.name;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << c.name;
    // The tail starts at the target, which leaves the timestamp and level out of the comparison.
    const std::string tail = " t: " + c.message_form + " peer=\"" + c.field_form + "\"\n";
    ASSERT_GE(line.size(), tail.size()) << c.name;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << c.name;
  }
}

TEST(LogLine, LongCallerTextIsLoggedAsAPrefix) {
  CapturingLogger cap("info", false);
  // 1U << 20U is 1,048,576 bytes; the line keeps only the first 200 of them, followed by three
  // dots inside the quotes.
  const std::string peer(1U << 20U, 'p');
  const LogField fields[] = {{"peer", std::string_view(peer)}};
  cap.logger().emit(Level::kInfo, "t", "Session removed", fields);
  ASSERT_EQ(cap.lines().size(), 1U);
  const std::string tail = " t: Session removed peer=\"" + std::string(200, 'p') + "...\"\n";
  ASSERT_GE(cap.lines()[0].size(), tail.size());
  EXPECT_EQ(cap.lines()[0].substr(cap.lines()[0].size() - tail.size()), tail);
}

// The process-wide installation can happen once; everything that depends on it is checked in
// this one test.
TEST(GlobalLogging, InstallsOnceAndBridgesLibraryRecords) {
  // These are statics so that the sink lambda, which captures nothing, can reach them; the mutex
  // serialises the sink's appends with the read below.
  static std::mutex mutex;
  static std::vector<std::string> lines;
  auto logger = std::make_shared<const Logger>(*LogFilter::parse("vur_rovu_desktop=info,Gtk=warn"),
                                               false, [](std::string_view line) {
                                                 const std::lock_guard lock(mutex);
                                                 lines.emplace_back(line);
                                               });
  ASSERT_TRUE(install_global_logger(logger).has_value());
  // A second install is refused, so the first logger stays the one that writes for the rest of the
  // process.
  EXPECT_FALSE(install_global_logger(logger).has_value());
  // The bridge gets the filter's maximum, info here; a second bridge is refused even when asked
  // for trace.
  ASSERT_TRUE(install_glib_log_bridge(logger->filter().max_level()).has_value());
  EXPECT_FALSE(install_glib_log_bridge(Level::kTrace).has_value());

  log_info("Starting Vur Rovu Desktop", {{"version", "0.1.0"}});
  // Of the six records only two become lines: the app debug and the Gtk debug fall below their
  // targets' levels, WebKit has no directive, and the record without a domain is not written
  // either.
  log_debug("Update check failed (expected if endpoint not configured): x");
  g_log("Gtk", G_LOG_LEVEL_WARNING, "%s", "gtk says\nhello");
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "%s", "gtk debug");
  g_log("WebKit", G_LOG_LEVEL_WARNING, "%s", "webkit warning");
  g_log(nullptr, G_LOG_LEVEL_MESSAGE, "%s", "no domain");

  const std::lock_guard lock(mutex);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_NE(lines[0].find(" INFO vur_rovu_desktop: Starting Vur Rovu Desktop version=\"0.1.0\""),
            std::string::npos)
      << lines[0];
  // The GLib warning maps to WARN, and the line feed inside its message arrives escaped as
  // backslash-n.
  EXPECT_NE(lines[1].find(" WARN Gtk: gtk says\\nhello\n"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace vur_rovu::desktop
