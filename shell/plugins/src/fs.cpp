#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vur_rovu/base/base64.hpp"
#include "vur_rovu/shell/args.hpp"
#include "vur_rovu/shell/caller_text.hpp"
#include "vur_rovu/shell/plugin.hpp"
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

std::string too_large_text(std::size_t size) {
  return "file too large to read: " + std::to_string(size) + " bytes (at most " +
         std::to_string(kFsReadMaxBytes) + ")";
}

// Reads from the descriptor the scope opened and checked; the path is not looked at again.
// Never holds more than the bound and one buffer: a file that grows past it while being read
// is refused as well.
Result<std::string> read_whole_file(const OpenFile& file, std::string_view path) {
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) {
    return fail("failed to read file at path: " + quoted_caller_text(path));
  }
  if (info.st_size > static_cast<off_t>(kFsReadMaxBytes)) {
    return fail(too_large_text(static_cast<std::size_t>(info.st_size)));
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("failed to read file at path: " + quoted_caller_text(path));
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > kFsReadMaxBytes) {
      return fail(too_large_text(bytes.size() + static_cast<std::size_t>(got)));
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace

Plugin fs_plugin(std::shared_ptr<FsScope> scope) {
  Plugin plugin;
  plugin.name = std::string(kName);
  plugin.page_scripts = {namespace_script(kName, kNamespaceBody)};
  plugin.commands = [scope](std::string_view command, Invocation&& invocation) -> bool {
    if (command != "read_file") return false;
    const std::string* path = string_member(args_of(invocation), "path");
    if (path == nullptr) {
      invocation.responder.reject(Json(missing_string_text("path", "read_file")));
      return true;
    }
    if (!scope) {
      invocation.responder.reject(
          Json(std::string(kForbiddenPathPrefix) + quoted_caller_text(*path)));
      return true;
    }
    // File input off the main thread: open, check what was opened, read from it.
    invocation.app.runtime().spawn(
        [scope, path = *path, responder = std::move(invocation.responder)]() mutable {
          auto file = scope->open_picked(path);
          if (!file) {
            responder.reject(Json(file.error()));
            return;
          }
          auto bytes = read_whole_file(*file, path);
          if (!bytes) {
            responder.reject(Json(bytes.error()));
            return;
          }
          responder.resolve(Json(base::base64_encode(*bytes)));
        });
    return true;
  };
  return plugin;
}

}  // namespace vur_rovu::shell::plugins
