/*
 * Turns the page's JSON arguments for call commands into checked values for the engine, each
 * reader returning the value or an ArgError naming the key and the reason. Strings that reach the
 * engine are held to printable ASCII and to the size limits of call_plugin.hpp. read_sdp checks
 * characters first and then the description's shape: every line of the form letter=value, v=0
 * first, o=, s= and t= before the first media section, and an m=audio section whose ICE
 * credentials and fingerprint appear in that section or in the session part.
 */
#include "call_args.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "vur_rovu/shell/args.hpp"
#include "vur_rovu/shell/call/call_plugin.hpp"

namespace vur_rovu::shell::call {
namespace {

bool printable_ascii(std::string_view text) {
  // Space through tilde only: tabs, line ends and every byte of 0x80 or above fail, so multi-byte
  // UTF-8 text is refused.
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c >= 0x20 && c <= 0x7e; });
}

tl::unexpected<ArgError> bad(std::string key, std::string reason) {
  return tl::unexpected<ArgError>(ArgError{std::move(key), std::move(reason)});
}

Read<std::string> ice_field(const Json& server, std::string_view key) {
  auto it = server.find(key);
  // An absent or null field reads as an empty string, which is how a server without a username or
  // credential is kept.
  if (it == server.end() || it->is_null()) return std::string();
  if (!it->is_string()) return bad("iceServers", std::string(key) + " is not a string");
  const auto& text = it->get_ref<const std::string&>();
  if (text.size() > kMaxIceFieldBytes || !printable_ascii(text)) {
    return bad("iceServers", std::string(key) + " is too long or not printable");
  }
  return text;
}

// The lines of a description, "\r\n" or "\n" ended, without their ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // For "v=0\r\n\r\no=x" this yields "v=0" and "o=x": the blank line is dropped, and a last line
    // without a newline is still taken.
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool has_line(const std::vector<std::string_view>& lines, std::string_view prefix) {
  return std::any_of(lines.begin(), lines.end(),
                     [prefix](std::string_view line) { return line.starts_with(prefix); });
}

// What webrtc needs of a description, beyond its characters: the reason it falls short, or
// nothing.
std::optional<std::string> description_fault(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  for (std::string_view line : lines) {
    // Every line is checked before anything else, so one malformed line anywhere refuses the whole
    // description.
    if (line.size() < 2 || line[1] != '=' || line[0] < 'a' || line[0] > 'z') {
      return "a line is not of the form <letter>=<value>";
    }
  }
  if (lines.empty() || lines.front() != "v=0") return "does not begin with the line v=0";
  // The session's own lines come before the first media section.
  const auto first_media = std::find_if(
      lines.begin(), lines.end(), [](std::string_view line) { return line.starts_with("m="); });
  // Without any m= line the session part holds every line, and the audio search below then reports
  // no audio section.
  const std::vector<std::string_view> session(lines.begin(), first_media);
  if (!has_line(session, "o=")) return "has no origin line (o=)";
  if (!has_line(session, "s=")) return "has no session name line (s=)";
  if (!has_line(session, "t=")) return "has no timing line (t=)";
  // The first audio section, up to the next section.
  auto audio = std::find_if(first_media, lines.end(),
                            [](std::string_view line) { return line.starts_with("m=audio "); });
  if (audio == lines.end()) return "has no audio section (m=audio)";
  std::size_t fields = 0;
  // Each space found adds a field, so "m=audio 9 UDP/TLS/RTP/SAVPF 111" counts 4: spaces at 7, 9
  // and 24 give three, and the final failed search adds the fourth.
  for (std::size_t at = 0; at != std::string_view::npos; ++fields) {
    at = audio->find(' ', at + 1);
  }
  if (fields < 4) return "its audio line is not m=audio <port> <protocol> <formats>";
  const auto audio_end = std::find_if(audio + 1, lines.end(),
                                      [](std::string_view line) { return line.starts_with("m="); });
  const std::vector<std::string_view> section(audio + 1, audio_end);
  auto present = [&](std::string_view prefix) {
    // A credential line counts when it is in the audio section or the session part, but not when
    // it is only in another media section.
    return has_line(section, prefix) || has_line(session, prefix);
  };
  if (!present("a=ice-ufrag:") || !present("a=ice-pwd:")) {
    return "its audio section has no ICE credentials (a=ice-ufrag, a=ice-pwd)";
  }
  if (!present("a=fingerprint:"))
    return "its audio section has no DTLS fingerprint (a=fingerprint)";
  return std::nullopt;
}

}  // namespace

Read<std::string> read_id(const Json* args) {
  const std::string* id = string_member(args, "id");
  if (id == nullptr) return bad("id", "missing or not a string");
  if (id->empty() || id->size() > kMaxIdLength) return bad("id", "must be 1 to 64 characters");
  // Only ASCII letters, digits, "-" and "_" pass, so an id holds no space, quote or backtick when
  // it is quoted in refusals.
  for (unsigned char c : *id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return bad("id", "only letters, digits, \"-\" and \"_\"");
  }
  return *id;
}

Read<std::vector<IceServer>> read_ice_servers(const Json* args) {
  std::vector<IceServer> out;
  const Json* list = member_of(args, "iceServers");
  // A missing or null iceServers reads as an empty list rather than an error.
  if (list == nullptr || list->is_null()) return out;
  if (!list->is_array()) return bad("iceServers", "not a list");
  if (list->size() > kMaxIceServers) return bad("iceServers", "more than 8 servers");
  for (const Json& server : *list) {
    if (!server.is_object()) return bad("iceServers", "a server is not an object");
    IceServer entry;
    const Json* found = member_of(&server, "urls");
    if (found == nullptr) return bad("iceServers", "a server has no urls");
    const Json& urls = *found;
    std::vector<const Json*> texts;
    // urls may be one string or a list of 1 to kMaxIceUrls strings; an empty list or a number is
    // refused.
    if (urls.is_string()) {
      texts.push_back(&urls);
    } else if (urls.is_array() && !urls.empty() && urls.size() <= kMaxIceUrls) {
      for (const Json& url : urls) texts.push_back(&url);
    } else {
      return bad("iceServers", "urls must be a text or a list of 1 to 8 texts");
    }
    for (const Json* url : texts) {
      if (!url->is_string()) return bad("iceServers", "a url is not a string");
      const auto& text = url->get_ref<const std::string&>();
      const bool scheme =
          text.starts_with("stun:") || text.starts_with("turn:") || text.starts_with("turns:");
      if (!scheme || text.size() > kMaxIceFieldBytes || !printable_ascii(text) ||
          text.find_first_of(" @/") != std::string::npos) {
        return bad("iceServers", "not a stun:, turn: or turns: address: " +
                                     text.substr(0, std::min<std::size_t>(text.size(), 80)));
      }
      entry.urls.push_back(text);
    }
    auto username = ice_field(server, "username");
    if (!username) return tl::unexpected(username.error());
    auto credential = ice_field(server, "credential");
    if (!credential) return tl::unexpected(credential.error());
    entry.username = std::move(*username);
    entry.credential = std::move(*credential);
    out.push_back(std::move(entry));
  }
  return out;
}

Read<SdpType> read_sdp_type(const Json* args) {
  const std::string* type = string_member(args, "type");
  if (type == nullptr) return bad("type", "missing or not a string");
  if (*type == "offer") return SdpType::kOffer;
  if (*type == "answer") return SdpType::kAnswer;
  return bad("type", "must be \"offer\" or \"answer\"");
}

Read<std::string> read_sdp(const Json* args) {
  const std::string* sdp = string_member(args, "sdp");
  if (sdp == nullptr) return bad("sdp", "missing or not a string");
  if (sdp->size() > kMaxSdpBytes) return bad("sdp", "larger than 65536 bytes");
  if (!sdp->starts_with("v=0")) return bad("sdp", "not a session description");
  for (unsigned char c : *sdp) {
    // Tab, CR and LF are the only control bytes allowed, as lines end with them; any byte above
    // 0x7e is refused.
    if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c > 0x7e) {
      return bad("sdp", "holds a character outside printable ASCII");
    }
  }
  if (auto fault = description_fault(*sdp)) return bad("sdp", std::move(*fault));
  return *sdp;
}

Read<std::string> read_candidate(const Json* args) {
  const std::string* candidate = string_member(args, "candidate");
  if (candidate == nullptr) return bad("candidate", "missing or not a string");
  std::string_view text = *candidate;
  // An "a=" prefix, as on a line copied from a description, is dropped: "a=candidate:1 1 udp ..."
  // reads as "candidate:1 1 udp ...".
  if (text.starts_with("a=")) text.remove_prefix(2);
  // Empty text, including a bare "a=", marks the end of the other side's candidates and is
  // accepted as "".
  if (text.empty()) return std::string();
  if (text.size() > kMaxCandidateBytes) return bad("candidate", "longer than 1024 bytes");
  if (!text.starts_with("candidate:") || !printable_ascii(text)) {
    return bad("candidate", "not an ICE candidate line");
  }
  return std::string(text);
}

Read<unsigned> read_mline_index(const Json* args) {
  const Json* index = member_of(args, "sdpMLineIndex");
  // is_number_unsigned is false for negative and floating values such as 1.0, so only JSON whole
  // numbers from 0 to 63 pass.
  if (index == nullptr || !index->is_number_unsigned() ||
      index->get<std::uint64_t>() > kMaxMLineIndex) {
    return bad("sdpMLineIndex", "missing or not a whole number from 0 to 63");
  }
  // The cast keeps every bit, as the value was just held to at most 63.
  return static_cast<unsigned>(index->get<std::uint64_t>());
}

Read<bool> read_muted(const Json* args) {
  const Json* muted = member_of(args, "muted");
  if (muted == nullptr || !muted->is_boolean()) return bad("muted", "missing or not a boolean");
  return muted->get<bool>();
}

}  // namespace vur_rovu::shell::call
