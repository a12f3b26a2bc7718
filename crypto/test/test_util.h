// Small helpers shared by the engine's tests and cross-check tools: hex, fixed-size views,
// vector files and a seeded randomness source.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vur_rovu/random.h"

namespace vur_rovu::crypto::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes from_hex(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("bad hex digit");
  };
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
  return out;
}

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// A value of exactly N bytes as a fixed-size view.
template <std::size_t N>
std::span<const std::uint8_t, N> fixed(const Bytes& bytes) {
  if (bytes.size() != N) throw std::invalid_argument("wrong length");
  return std::span<const std::uint8_t, N>(bytes.data(), N);
}

// The N bytes from `offset` of a longer value (a seed that holds two keys, say).
template <std::size_t N>
std::span<const std::uint8_t, N> fixed(const Bytes& bytes, std::size_t offset) {
  if (bytes.size() < offset + N) throw std::invalid_argument("value too short");
  return std::span<const std::uint8_t, N>(bytes.data() + offset, N);
}

// Whole file as text; a file that cannot be read throws with its path, so the test fails
// naming it instead of parsing empty text.
inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read test vectors " + path);
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad() || s.fail()) throw std::runtime_error("cannot read test vectors " + path);
  return s.str();
}

inline std::string testdata(const std::string& relative) {
  return std::string(VUR_ROVU_TESTDATA_DIR) + "/" + relative;
}

inline nlohmann::json load_testdata_json(const std::string& relative) {
  const std::string path = testdata(relative);
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read test vectors " + path);
  return nlohmann::json::parse(in);
}

// One test of a Wycheproof file, with its group. The files mark some vectors "acceptable":
// behaviour a conforming implementation may show or refuse. One policy for all: an acceptable
// vector counts as valid only when it carries a flag the caller names as accepted, and as
// invalid otherwise.
struct WycheproofTest {
  const nlohmann::json& group;
  const nlohmann::json& json;

  [[nodiscard]] bool has_flag(std::string_view flag) const {
    if (!json.contains("flags")) return false;
    for (const auto& f : json["flags"])
      if (f.get<std::string>() == flag) return true;
    return false;
  }

  [[nodiscard]] bool valid(std::initializer_list<std::string_view> accepted_flags = {}) const {
    const std::string result = json.at("result");
    if (result == "valid") return true;
    if (result == "invalid") return false;
    if (result != "acceptable") throw std::runtime_error(name() + ": result " + result);
    for (const auto flag : accepted_flags)
      if (has_flag(flag)) return true;
    return false;
  }

  // A hex field of the test; empty when absent.
  [[nodiscard]] Bytes bytes(const char* key) const {
    return json.contains(key) ? from_hex(json[key].get<std::string>()) : Bytes{};
  }

  // "tcId N (comment)", for failure messages.
  [[nodiscard]] std::string name() const {
    std::string out = "tcId " + json.at("tcId").dump();
    if (json.contains("comment") && !json["comment"].get<std::string>().empty())
      out += " (" + json["comment"].get<std::string>() + ")";
    return out;
  }
};

// Runs `check` on every test of a Wycheproof file (a path under the vector folder). A file whose
// tests do not add up to its own numberOfTests throws, so a truncated file cannot pass.
template <class Check>
void for_each_wycheproof_test(const std::string& relative, Check&& check) {
  const auto doc = nlohmann::json::parse(read_text(testdata(relative)));
  std::size_t seen = 0;
  for (const auto& group : doc.at("testGroups")) {
    for (const auto& t : group.at("tests")) {
      ++seen;
      check(WycheproofTest{group, t});
    }
  }
  if (seen != doc.at("numberOfTests").get<std::size_t>())
    throw std::runtime_error(relative + ": " + std::to_string(seen) + " tests, the file says " +
                             doc.at("numberOfTests").dump());
}

// An endless, seeded stream of bytes: two sources with the same seed hand out the same bytes,
// so two sessions driven by them stay byte-identical.
class SeededRandomSource final : public RandomSource {
 public:
  explicit SeededRandomSource(std::uint64_t seed) : engine_(seed) {}
  tl::expected<void, std::string> fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = static_cast<std::uint8_t>(engine_() >> 56);
    return {};
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace vur_rovu::crypto::test
