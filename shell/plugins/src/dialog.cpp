/*
 * Registers the "dialog" plug-in, whose page script turns the page's open, message, ask and
 * confirm calls into invocations of the native commands. The native handler reads the arguments
 * into dialog options, refuses the call when there is no dialog provider or one of its dialogs is
 * already showing, and otherwise hands the options to the provider. The provider's callback
 * settles the page's promise through a responder shared with it. For an open dialog not in folder
 * mode, the picked paths are first granted in the scope that the fs plug-in also holds.
 */
#include "vur_rovu/shell/args.hpp"
#include "vur_rovu/shell/plugin.hpp"
#include "vur_rovu/shell/plugins/plugins.hpp"

namespace vur_rovu::shell::plugins {
namespace {

constexpr std::string_view kName = "dialog";
// One native dialog at a time: a page cannot stack windows on the user.
constexpr std::string_view kDialogOpen = "a dialog is already open in this window";

// A string passed as the options is taken as the title, and the message is turned into a string on
// the page. `ask` and `confirm` differ only in their command name; on the native side both get a
// cancel button.
constexpr std::string_view kNamespaceBody = R"JS(
  function question(command, message, options) {
    if (typeof options === 'string') options = { title: options };
    options = options || {};
    return invoke('plugin:dialog|' + command, {
      message: String(message), title: options.title, kind: options.kind,
      okLabel: options.okLabel, cancelLabel: options.cancelLabel });
  }
  api.open = function (options) { return invoke('plugin:dialog|open', { options: options || {} }); };
  api.message = function (message, options) { return question('message', message, options); };
  api.ask = function (message, options) { return question('ask', message, options); };
  api.confirm = function (message, options) { return question('confirm', message, options); };)JS";

// Absent or non-object options give the defaults. Extensions that are not strings are skipped, and
// a filter left with no extensions is dropped: {name: "Images", extensions: ["png", 3]} keeps
// "png" alone, and {name: "All", extensions: []} adds no filter.
OpenDialogOptions open_options_of(const Json* options) {
  OpenDialogOptions out;
  if (options == nullptr || !options->is_object()) return out;
  if (const std::string* title = string_member(options, "title")) out.title = *title;
  out.multiple = bool_member(options, "multiple", false);
  out.directory = bool_member(options, "directory", false);
  if (const std::string* path = string_member(options, "defaultPath")) {
    out.default_path = *path;
  }
  if (auto filters = options->find("filters"); filters != options->end() && filters->is_array()) {
    for (const Json& entry : *filters) {
      FileFilter filter;
      if (const std::string* name = string_member(&entry, "name")) filter.name = *name;
      if (auto exts = entry.find("extensions"); exts != entry.end() && exts->is_array()) {
        for (const Json& ext : *exts) {
          if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
        }
      }
      if (!filter.extensions.empty()) out.filters.push_back(std::move(filter));
    }
  }
  return out;
}

// Any kind other than "warning" or "error", or none at all, shows as an info dialog.
MessageKind kind_of(const std::string* kind) {
  if (kind != nullptr && *kind == "warning") return MessageKind::kWarning;
  if (kind != nullptr && *kind == "error") return MessageKind::kError;
  return MessageKind::kInfo;
}

// Whether a dialog may open now; otherwise the call is answered with the reason.
bool may_show(const std::shared_ptr<DialogProvider>& dialogs, Invocation& invocation) {
  // Once this check or the next one has rejected the call, the responder is used up, so the
  // handler still returns true without doing anything more.
  if (!dialogs) {
    invocation.responder.reject(Json("no dialogs on this backend"));
    return false;
  }
  if (dialogs->showing()) {
    invocation.responder.reject(Json(kDialogOpen));
    return false;
  }
  return true;
}

}  // namespace

// The command handler returns true for every command it answers, and false, without answering, for
// any name other than open, message, ask and confirm.
Plugin dialog_plugin(std::shared_ptr<DialogProvider> dialogs, std::shared_ptr<FsScope> scope) {
  Plugin plugin;
  plugin.name = std::string(kName);
  plugin.page_scripts = {namespace_script(kName, kNamespaceBody)};
  plugin.commands = [dialogs, scope](std::string_view command, Invocation&& invocation) -> bool {
    const Json* args = args_of(invocation);
    if (command == "open") {
      const Json* options = nullptr;
      if (args != nullptr) {
        if (auto it = args->find("options"); it != args->end()) options = &*it;
      }
      OpenDialogOptions parsed = open_options_of(options);
      // These two flags are copied out because `parsed` is moved into the provider while the
      // callback still needs them.
      const bool multiple = parsed.multiple;
      const bool directory = parsed.directory;
      // The options are parsed before this check, so a call made while a dialog is showing is
      // refused only after its arguments have been read.
      if (!may_show(dialogs, invocation)) return true;
      // The responder is moved into shared ownership so that the callback, kept in a std::function
      // that must be copyable, can hold it.
      auto responder = std::make_shared<Responder>(std::move(invocation.responder));
      dialogs->open(std::move(parsed),
                    [responder, scope, multiple, directory](std::vector<std::string> picked) {
                      // The page may read what the user picked, and nothing else. A picked folder
                      // is answered but grants nothing inside it.
                      if (!directory && scope) {
                        // The grants are made before the promise resolves, so a read the page
                        // makes on the answer already finds them. allow_file itself ignores
                        // relative paths, folders and anything else that is not a regular file.
                        for (const std::string& path : picked) scope->allow_file(path);
                      }
                      // A cancel answers null. With `multiple`, every path comes back as an array;
                      // otherwise only the first path comes back, as a string.
                      if (picked.empty()) {
                        responder->resolve(Json(nullptr));
                      } else if (multiple) {
                        responder->resolve(Json(picked));
                      } else {
                        responder->resolve(Json(picked.front()));
                      }
                    });
      return true;
    }
    if (command == "message" || command == "ask" || command == "confirm") {
      const std::string* message = string_member(args, "message");
      // A message that is absent or not a string rejects the call before any dialog is checked or
      // shown.
      if (message == nullptr) {
        invocation.responder.reject(Json(missing_string_text("message", command)));
        return true;
      }
      MessageDialogOptions options;
      options.message = *message;
      if (const std::string* title = string_member(args, "title")) options.title = *title;
      options.kind = kind_of(string_member(args, "kind"));
      // Only ask and confirm are questions; a plain message shows no cancel choice.
      options.with_cancel = command != "message";
      if (const std::string* ok = string_member(args, "okLabel")) options.ok_label = *ok;
      if (const std::string* cancel = string_member(args, "cancelLabel")) {
        options.cancel_label = *cancel;
      }
      if (!may_show(dialogs, invocation)) return true;
      auto responder = std::make_shared<Responder>(std::move(invocation.responder));
      dialogs->message(std::move(options),
                       [responder](bool accepted) { responder->resolve(Json(accepted)); });
      return true;
    }
    return false;
  };
  return plugin;
}

}  // namespace vur_rovu::shell::plugins
