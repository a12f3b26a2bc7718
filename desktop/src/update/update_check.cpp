/*
 * Runs the updater. It reads the endpoint and key settings, asks each endpoint in turn for a JSON
 * manifest, and when a newer three-part version is offered, announces it, downloads the package,
 * verifies its signature and installs it. start_update_check schedules check_for_updates on the
 * app runtime after a delay. UpdateOptions can replace the settings, version, event emitter,
 * certificate file and install folder. Failures end the check with a log line and are never
 * returned to the caller.
 */
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <utility>

#include "fetch.hpp"
#include "vur_rovu/desktop/log.hpp"
#include "vur_rovu/desktop/update.hpp"
#include "vur_rovu/shell/config.hpp"

namespace vur_rovu::desktop {
namespace {

// Caps of 1 MiB for the manifest and 512 MiB for the package; fetch fails any body larger than
// these.
constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxPackageBytes = std::size_t{512} << 20;
constexpr std::chrono::seconds kCheckTimeout{30};
constexpr std::chrono::seconds kDownloadTimeout{600};
constexpr long kNoContent = 204;
constexpr long kOk = 200;

#if defined(__x86_64__)
// kArch and kTarget fill the {{arch}} and {{target}} placeholders in endpoint URLs; unlisted
// architectures still send a value.
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif
constexpr std::string_view kTarget = "linux";

using Version = std::array<std::uint64_t, 3>;

std::optional<Version> parse_version(std::string_view text) {
  Version out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t dot = text.find('.');
    const std::string_view part = i + 1 < out.size() ? text.substr(0, dot) : text;
    // At most 9 digits per part keeps each value far below the 64-bit limit.
    if (part.empty() || part.size() > 9 || (i + 1 < out.size() && dot == std::string_view::npos)) {
      return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out[i]);
    if (ec != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    if (i + 1 < out.size()) text.remove_prefix(dot + 1);
  }
  return out;
}

// A release offered by the manifest; its headers are sent with the package download.
struct Release {
  std::string version;
  std::string url;
  std::string signature;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The endpoint's answer: 204 means no newer release; 200 carries
// {"version","url","signature","notes"} and optionally "headers" for the download.
shell::Result<std::optional<Release>> read_manifest(const update::FetchAnswer& answer,
                                                    std::string_view current) {
  // 204 returns an empty optional, the same value as an up-to-date answer.
  if (answer.status == kNoContent) return std::optional<Release>{};
  if (answer.status != kOk) {
    return shell::fail("unexpected status " + std::to_string(answer.status));
  }
  // Parses without exceptions: invalid text yields a discarded value, which is checked next.
  const shell::Json json = shell::Json::parse(answer.body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return shell::fail("the answer is not JSON");
  Release release;
  // Each required key must be present and hold text; the first one missing is named in the
  // failure.
  for (auto [key, out] : {std::pair{"version", &release.version}, std::pair{"url", &release.url},
                          std::pair{"signature", &release.signature}}) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
      return shell::fail(std::string("the answer has no text `") + key + "`");
    }
    *out = it->get<std::string>();
  }
  if (const auto it = json.find("headers"); it != json.end()) {
    if (!it->is_object()) return shell::fail("`headers` is not an object");
    for (const auto& [name, value] : it->items()) {
      if (!value.is_string()) return shell::fail("`headers` holds a value that is not text");
      release.headers.emplace_back(name, value.get<std::string>());
    }
  }
  // The version is checked only after every field is read, so a malformed version fails the
  // manifest even when it would not be newer.
  if (!parse_version(release.version)) return shell::fail("bad version " + release.version);
  // An equal or older version yields no release, the same as 204.
  if (!is_newer_version(release.version, current)) return std::optional<Release>{};
  return std::optional<Release>{std::move(release)};
}

// Matches names without regard to ASCII case, as HTTP header names are case-insensitive: "accept"
// matches "Accept".
bool has_header(const Release& release, std::string_view name) {
  for (const auto& [key, value] : release.headers) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size(); ++i) {
      same = same && std::tolower(static_cast<unsigned char>(key[i])) ==
                         std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return true;
  }
  return false;
}

// Follows the Linux /proc/self/exe link; on failure the error is dropped and the result is an
// empty path.
std::filesystem::path running_program_folder() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

shell::Result<void> download_and_install(const Release& release, const UpdaterSettings& settings,
                                         const UpdateOptions& options) {
  update::FetchRequest request;
  request.url = release.url;
  request.headers = release.headers;
  // The default Accept header is added only when the manifest supplied none, in any letter case.
  if (!has_header(release, "Accept")) request.headers.emplace_back("Accept", "application/octet-stream");
  request.ca_file = options.ca_file;
  request.timeout = kDownloadTimeout;
  request.max_body = kMaxPackageBytes;
  auto answer = update::fetch(request);
  if (!answer) return shell::fail(answer.error());
  // Any 2xx status is accepted for the download, whereas the manifest needs exactly 200 or 204.
  if (answer->status < 200 || answer->status > 299) {
    return shell::fail("Download request failed with status: " + std::to_string(answer->status));
  }
  // Nothing downloaded is unpacked, written or run before this check passes.
  if (auto ok = verify_update_signature(settings.pubkey, release.signature, answer->body); !ok) {
    return ok;
  }
  // Without an install_dir option, the running program's own folder is replaced.
  return install_package(answer->body, options.install_dir.value_or(running_program_folder()));
}

}  // namespace

// Requires an object under "updater" with a non-empty array of text endpoints and a text pubkey;
// an empty pubkey passes here and is refused later by verify_update_signature.
shell::Result<UpdaterSettings> updater_settings(const shell::Json& plugin_settings) {
  const auto updater = plugin_settings.find("updater");
  if (!plugin_settings.is_object() || updater == plugin_settings.end() || !updater->is_object()) {
    return shell::fail("no updater settings in the configuration");
  }
  UpdaterSettings settings;
  const auto endpoints = updater->find("endpoints");
  if (endpoints == updater->end() || !endpoints->is_array() || endpoints->empty()) {
    return shell::fail("the updater settings name no endpoint");
  }
  for (const auto& e : *endpoints) {
    if (!e.is_string()) return shell::fail("an updater endpoint is not text");
    settings.endpoints.push_back(e.get<std::string>());
  }
  const auto pubkey = updater->find("pubkey");
  if (pubkey == updater->end() || !pubkey->is_string()) {
    return shell::fail("the updater settings have no `pubkey`");
  }
  settings.pubkey = pubkey->get<std::string>();
  return settings;
}

bool is_newer_version(std::string_view offered, std::string_view current) {
  const auto a = parse_version(offered);
  const auto b = parse_version(current);
  // Versions compare part by part as numbers, so 1.10.0 is newer than 1.9.9; if either fails to
  // parse, the answer is false.
  return a && b && *a > *b;
}

// Replaces every occurrence of each placeholder. With current version 1.2.3 on x86_64,
// ".../{{target}}/{{arch}}/{{current_version}}" becomes ".../linux/x86_64/1.2.3". The search
// resumes after the inserted value, so a value that contains a placeholder is not expanded again.
std::string fill_endpoint(std::string endpoint, std::string_view current_version) {
  for (auto [name, value] : {std::pair{std::string_view("{{target}}"), kTarget},
                             std::pair{std::string_view("{{arch}}"), kArch},
                             std::pair{std::string_view("{{current_version}}"), current_version}}) {
    for (std::size_t at = endpoint.find(name); at != std::string::npos;
         at = endpoint.find(name, at + value.size())) {
      endpoint.replace(at, name.size(), value);
    }
  }
  return endpoint;
}

void check_for_updates(const shell::AppHandle& app, const UpdateOptions& options) {
  // Values set in the options take precedence over the app configuration.
  const shell::Json& plugins =
      options.plugin_settings ? *options.plugin_settings : app.config().plugin_settings;
  const std::string current =
      options.current_version ? *options.current_version : app.config().version;

  auto settings = updater_settings(plugins);
  // Missing or invalid settings end the check quietly, at debug level.
  if (!settings) {
    log_debug("Failed to create updater: " + settings.error());
    return;
  }

  // Endpoints are tried in order; the last failure is the one reported.
  std::optional<Release> release;
  std::string failure;
  bool answered = false;
  // The first endpoint that answers with a readable manifest ends the loop, even when it reports
  // no update; fetch or manifest errors move on to the next endpoint.
  for (const std::string& endpoint : settings->endpoints) {
    update::FetchRequest request;
    request.url = fill_endpoint(endpoint, current);
    request.headers = {{"Accept", "application/json"}};
    request.ca_file = options.ca_file;
    request.timeout = kCheckTimeout;
    request.max_body = kMaxManifestBytes;
    auto answer = update::fetch(request);
    if (!answer) {
      failure = answer.error();
      continue;
    }
    auto manifest = read_manifest(*answer, current);
    if (!manifest) {
      failure = manifest.error();
      continue;
    }
    release = std::move(*manifest);
    answered = true;
    break;
  }
  if (!answered) {
    log_debug("Update check failed (expected if endpoint not configured): " + failure);
    return;
  }
  if (!release) {
    log_info("App is up to date");
    return;
  }

  log_info("Update available: v" + release->version);
  // The event goes out before the download starts, so listeners hear of the version even if
  // installing later fails.
  if (options.emit) {
    options.emit(kUpdateAvailableEvent, shell::Json(release->version));
  } else {
    (void)app.emit(kUpdateAvailableEvent, shell::Json(release->version));
  }
  // Install errors are only logged; the check returns normally either way.
  if (auto done = download_and_install(*release, *settings, options); !done) {
    log_error("Update download/install failed: " + done.error());
  }
}

// app and options are moved into the task, which holds them until it runs after options.delay;
// on_finished runs after each check, whatever its outcome.
void start_update_check(shell::AppHandle app, UpdateOptions options) {
  const auto delay = options.delay;
  app.runtime().spawn_after(delay, [app = std::move(app), options = std::move(options)] {
    check_for_updates(app, options);
    if (options.on_finished) options.on_finished();
  });
}

}  // namespace vur_rovu::desktop
