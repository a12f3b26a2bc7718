#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common.hpp"
#include "vur_rovu/shell/plugins/plugins.hpp"

namespace vur_rovu::shell::plugins {
namespace {

constexpr std::string_view kName = "fs";

// The native side answers the bytes as Base64 text; the page gets them as a Uint8Array.
constexpr std::string_view kNamespaceBody = R"JS(
  var atobFn = window.atob.bind(window), Uint8ArrayCtor = Uint8Array;
  api.readFile = function (path, options) {
    return invoke('plugin:fs|read_file', { path: String(path), options: options })
      .then(function (text) {
        var raw = atobFn(text);
        var bytes = new Uint8ArrayCtor(raw.length);
        for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
        return bytes;
      });
  };)JS";

// The path is already resolved: a link appearing in its place since is not followed.
Result<std::string> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail("failed to open file at path: " + path);
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return fail("failed to read file at path: " + path);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

Plugin fs_plugin(std::shared_ptr<FsScope> scope) {
  Plugin plugin;
  plugin.name = std::string(kName);
  plugin.page_scripts = {detail::namespace_script(kName, kNamespaceBody)};
  plugin.commands = [scope](std::string_view command, Invocation&& invocation) -> bool {
    if (command != "read_file") return false;
    const std::string* path = detail::string_member(detail::args_of(invocation), "path");
    if (path == nullptr) {
      invocation.responder.reject(Json(detail::missing_text("read_file", "path")));
      return true;
    }
    // Resolved before the check: a link or ".." reaches only what its target is.
    auto allowed = scope ? scope->check(*path)
                         : Result<std::string>(fail(std::string(kForbiddenPathPrefix) + *path));
    if (!allowed) {
      invocation.responder.reject(Json(allowed.error()));
      return true;
    }
    // File input off the main thread.
    invocation.app.runtime().spawn(
        [resolved = std::move(*allowed), responder = std::move(invocation.responder)]() mutable {
          auto bytes = read_whole_file(resolved);
          if (!bytes) {
            responder.reject(Json(bytes.error()));
            return;
          }
          responder.resolve(Json(detail::base64_encode(*bytes)));
        });
    return true;
  };
  return plugin;
}

}  // namespace vur_rovu::shell::plugins
