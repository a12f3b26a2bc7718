/*
 * Tests how CommandCall reads typed arguments from an IPC payload, and how the voice command
 * bodies answer. read_as builds a call over a payload with no state registry and reduces each
 * reader's result to "ok" or its error text. This lets one table compare every argument kind
 * against missing keys, wrong types, bad ranges, non-object payloads and bytes payloads. The voice
 * tests run each body twice against a registry. They show the fixed refusal comes only after
 * peerId and profile have been read.
 */
#include "vur_rovu/desktop/command_frame.hpp"

#include <gtest/gtest.h>

#include "../src/commands/voice_commands.hpp"
#include "frame_support.hpp"

namespace vur_rovu::desktop {
namespace {

using testing::registry_with_state;

shell::InvokeBody args(std::string_view json) { return Json::parse(json); }
// A non-JSON bytes payload, used to trigger the readers' separate bytes-payload error.
shell::InvokeBody bytes() { return std::vector<std::uint8_t>{1, 2, 3}; }

enum class Kind { kText, kU8, kU32, kByteList, kOptionalText };

// Reads `key` as `kind`; "ok" when it reads, else the answer text.
std::string read_as(Kind kind, const shell::InvokeBody& payload) {
  // No state registry is passed, because these readers only look at the payload.
  const CommandCall call("cmd", payload, nullptr);
  auto text_of = [](const auto& r) { return r ? std::string("ok") : r.error(); };
  switch (kind) {
    case Kind::kText:
      return text_of(call.text("k"));
    case Kind::kU8:
      return text_of(call.u8("k"));
    case Kind::kU32:
      return text_of(call.u32("k"));
    case Kind::kByteList:
      return text_of(call.byte_list("k"));
    case Kind::kOptionalText:
      // Breaks out instead of returning, so the function always ends with a return after the
      // switch.
      break;
  }
  return text_of(call.optional_text("k"));
}

// A payload that is an array or null reports the key as missing, the same as an absent key, while
// a bytes payload has its own text. A number written with a fraction or exponent counts as
// floating point even when its value is whole: 1e1 is reported as `10.0`. optional_text accepts an
// absent key, a null value and a non-object payload, but still rejects a bytes payload.
TEST(CommandFrame, ArgumentKinds) {
  const std::string wrap = "invalid args `k` for command `cmd`: ";
  const std::string missing = wrap + "command cmd missing required key k";
  const std::string bytes_text =
      wrap + "command cmd expected a value for key k but the IPC call used a bytes payload";
  struct Case {
    const char* name;
    Kind kind;
    shell::InvokeBody payload;
    std::string expected;
  };
  const Case cases[] = {
      {"text", Kind::kText, args(R"({"k":"v"})"), "ok"},
      {"text empty", Kind::kText, args(R"({"k":""})"), "ok"},
      {"text absent", Kind::kText, args(R"({"K":"v"})"), missing},
      {"text not an object", Kind::kText, args(R"(["v"])"), missing},
      {"text null payload", Kind::kText, args("null"), missing},
      {"text bytes payload", Kind::kText, bytes(), bytes_text},
      {"text wrong type", Kind::kText, args(R"({"k":1})"),
       wrap + "invalid type: integer `1`, expected a string"},
      {"text null", Kind::kText, args(R"({"k":null})"),
       wrap + "invalid type: null, expected a string"},
      {"u8", Kind::kU8, args(R"({"k":255})"), "ok"},
      {"u8 absent", Kind::kU8, args("{}"), missing},
      {"u8 wrong type", Kind::kU8, args(R"({"k":"1"})"),
       wrap + R"(invalid type: string "1", expected u8)"},
      {"u8 fraction", Kind::kU8, args(R"({"k":1.5})"),
       wrap + "invalid type: floating point `1.5`, expected u8"},
      {"u8 exponent", Kind::kU8, args(R"({"k":1e1})"),
       wrap + "invalid type: floating point `10.0`, expected u8"},
      {"u8 negative", Kind::kU8, args(R"({"k":-1})"),
       wrap + "invalid value: integer `-1`, expected u8"},
      {"u8 out of range", Kind::kU8, args(R"({"k":300})"),
       wrap + "invalid value: integer `300`, expected u8"},
      {"u32", Kind::kU32, args(R"({"k":4294967295})"), "ok"},
      {"u32 absent", Kind::kU32, args("{}"), missing},
      {"u32 wrong type", Kind::kU32, args(R"({"k":true})"),
       wrap + "invalid type: boolean `true`, expected u32"},
      {"u32 fraction", Kind::kU32, args(R"({"k":0.5})"),
       wrap + "invalid type: floating point `0.5`, expected u32"},
      {"u32 exponent", Kind::kU32, args(R"({"k":2E3})"),
       wrap + "invalid type: floating point `2000.0`, expected u32"},
      {"u32 negative", Kind::kU32, args(R"({"k":-7})"),
       wrap + "invalid value: integer `-7`, expected u32"},
      {"u32 out of range", Kind::kU32, args(R"({"k":4294967296})"),
       wrap + "invalid value: integer `4294967296`, expected u32"},
      {"byte list", Kind::kByteList, args(R"({"k":[0,1,255]})"), "ok"},
      {"byte list empty", Kind::kByteList, args(R"({"k":[]})"), "ok"},
      {"byte list absent", Kind::kByteList, args("{}"), missing},
      {"byte list wrong type", Kind::kByteList, args(R"({"k":"AAE="})"),
       wrap + R"(invalid type: string "AAE=", expected a sequence)"},
      {"byte list fraction", Kind::kByteList, args(R"({"k":[1,1.5]})"),
       wrap + "invalid type: floating point `1.5`, expected u8"},
      {"byte list exponent", Kind::kByteList, args(R"({"k":[1e0]})"),
       wrap + "invalid type: floating point `1.0`, expected u8"},
      {"byte list negative", Kind::kByteList, args(R"({"k":[-1,300]})"),
       wrap + "invalid value: integer `-1`, expected u8"},
      {"byte list out of range", Kind::kByteList, args(R"({"k":[2,256]})"),
       wrap + "invalid value: integer `256`, expected u8"},
      {"optional text", Kind::kOptionalText, args(R"({"k":"v"})"), "ok"},
      {"optional text absent", Kind::kOptionalText, args("{}"), "ok"},
      {"optional text null", Kind::kOptionalText, args(R"({"k":null})"), "ok"},
      {"optional text not an object", Kind::kOptionalText, args("[1]"), "ok"},
      {"optional text bytes payload", Kind::kOptionalText, bytes(), bytes_text},
      {"optional text wrong type", Kind::kOptionalText, args(R"({"k":5})"),
       wrap + "invalid type: integer `5`, expected a string"},
  };
  // Each case reads key "k" with its kind and must give exactly "ok" or the fully wrapped error
  // text.
  for (const auto& c : cases) {
    EXPECT_EQ(read_as(c.kind, c.payload), c.expected) << c.name;
  }
}

TEST(CommandFrame, ValuesAndRecordsReadThrough) {
  // One payload serves every reader. Key "b" is read as both u8 and u32, "d" is null, and "extra"
  // is an empty object used for the missing-field record case.
  const shell::InvokeBody payload =
      args(R"({"a":"x","b":7,"c":[1,2],"d":null,"r":{"n":"z"},"extra":{}})");
  const CommandCall call("cmd", payload, nullptr);
  EXPECT_EQ(call.text("a").value(), "x");
  EXPECT_EQ(call.u8("b").value(), 7);
  EXPECT_EQ(call.u32("b").value(), 7U);
  EXPECT_EQ(call.byte_list("c").value(), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(call.optional_text("d").value(), std::nullopt);
  EXPECT_EQ(call.optional_text("a").value(), "x");

  // A record reader: it checks the value is an object, then that field "n" is present, then reads
  // that field as a string. Each failure returns the bare inner text, which record then wraps with
  // the key and command.
  auto read_name = [](const Json& v) -> ReadResult<std::string> {
    if (!v.is_object()) return tl::unexpected(invalid_type_text(v, "struct Named"));
    auto it = v.find("n");
    if (it == v.end()) return tl::unexpected(missing_field_text("n"));
    return read_string(*it);
  };
  // The unary plus turns the captureless lambda into a plain function pointer before it is passed
  // to record.
  EXPECT_EQ(call.record<std::string>("r", +read_name).value(), "z");
  // Key "a" holds a string, so the object check fails, and record prefixes the error with the key
  // and command names.
  EXPECT_EQ(
      call.record<std::string>("a", +read_name).error(),
      R"(invalid args `a` for command `cmd`: invalid type: string "x", expected struct Named)");
  EXPECT_EQ(call.record<std::string>("extra", +read_name).error(),
            "invalid args `extra` for command `cmd`: missing field `n`");
}

// The voice commands always refuse, but only after their arguments read. start_voice_call needs
// peerId as text and accepts profile as absent, null or text. peerId is checked before profile, so
// a missing peerId is reported even when profile is also wrong. end_voice_call and toggle_mute
// refuse with the short text whatever the payload is.
TEST(VoiceCommands, RefuseAfterDecodingTheirArguments) {
  const std::string long_text =
      "Voice calls are not yet available in the desktop app. The audio engine requires a "
      "dedicated thread architecture that is under development.";
  const std::string short_text = "Voice calls are not yet available in the desktop app.";
  struct Case {
    const char* name;
    PlainBody body;
    const char* command;
    shell::InvokeBody payload;
    std::string expected;
  };
  const Case cases[] = {
      {"start: peer only", &start_voice_call, "start_voice_call", args(R"({"peerId":"p"})"),
       long_text},
      {"start: profile null", &start_voice_call, "start_voice_call",
       args(R"({"peerId":"p","profile":null})"), long_text},
      {"start: profile text", &start_voice_call, "start_voice_call",
       args(R"({"profile":"hd","peerId":""})"), long_text},
      {"start: extra keys ignored", &start_voice_call, "start_voice_call",
       args(R"({"peerId":"p","x":[1]})"), long_text},
      {"start: no peerId", &start_voice_call, "start_voice_call", args(R"({"profile":"hd"})"),
       "invalid args `peerId` for command `start_voice_call`: command start_voice_call missing "
       "required key peerId"},
      {"start: peerId not text", &start_voice_call, "start_voice_call", args(R"({"peerId":42})"),
       "invalid args `peerId` for command `start_voice_call`: invalid type: integer `42`, "
       "expected a string"},
      {"start: profile number", &start_voice_call, "start_voice_call",
       args(R"({"peerId":"p","profile":1})"),
       "invalid args `profile` for command `start_voice_call`: invalid type: integer `1`, "
       "expected a string"},
      {"start: peerId decides before profile", &start_voice_call, "start_voice_call",
       args(R"({"profile":1})"),
       "invalid args `peerId` for command `start_voice_call`: command start_voice_call missing "
       "required key peerId"},
      {"start: bytes payload", &start_voice_call, "start_voice_call", bytes(),
       "invalid args `peerId` for command `start_voice_call`: command start_voice_call expected a "
       "value for key peerId but the IPC call used a bytes payload"},
      {"end", &end_voice_call, "end_voice_call", args("{}"), short_text},
      {"end: any payload", &end_voice_call, "end_voice_call", bytes(), short_text},
      {"mute", &toggle_mute, "toggle_mute", args(R"({"muted":true})"), short_text},
      {"mute: null payload", &toggle_mute, "toggle_mute", args("null"), short_text},
  };
  const shell::StateRegistry states = registry_with_state();
  for (const auto& c : cases) {
    // Each case runs twice on a fresh CommandCall, and both rounds must give the same refusal.
    for (int round = 0; round < 2; ++round) {
      CommandCall call(c.command, c.payload, &states);
      const CommandAnswer answer = c.body(call);
      ASSERT_FALSE(answer.has_value()) << c.name;
      EXPECT_EQ(answer.error(), c.expected) << c.name;
    }
  }
  // Pins the exact lengths of both refusal texts: 53 characters for the short sentence and 138
  // with the second sentence added.
  EXPECT_EQ(long_text.size(), 138U);
  EXPECT_EQ(short_text.size(), 53U);
}

}  // namespace
}  // namespace vur_rovu::desktop
