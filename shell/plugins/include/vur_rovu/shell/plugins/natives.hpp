#pragma once

// The native seams the plug-ins reach the desktop through. The GTK set talks to GTK, GIO and
// the session bus; tests plug in scripted ones. All are called on the main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vur_rovu/shell/result.hpp"

namespace vur_rovu::shell::plugins {

struct FileFilter {
  std::string name;                     // "Images"
  std::vector<std::string> extensions;  // without the dot: "png", "jpg"
};

struct OpenDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
};

enum class MessageKind { kInfo, kWarning, kError };

struct MessageDialogOptions {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::kInfo;
  bool with_cancel = false;  // a question (ask, confirm) rather than a notice
  std::string ok_label;      // empty: the toolkit's own
  std::string cancel_label;
};

// Native file and message dialogs. Each call answers through its callback exactly once, on
// the main thread, possibly later.
class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  // The picked paths, absolute; empty when the user cancelled.
  virtual void open(OpenDialogOptions options,
                    std::function<void(std::vector<std::string>)> done) = 0;
  // True when the user accepted.
  virtual void message(MessageDialogOptions options, std::function<void(bool)> done) = 0;
  // A dialog of this provider is open (they sit on window "main", one at a time).
  [[nodiscard]] virtual bool showing() const = 0;
};

// Hands an address to the desktop's default handler for its scheme. Never a shell.
class UriLauncher {
 public:
  virtual ~UriLauncher() = default;
  [[nodiscard]] virtual Result<void> launch(const std::string& uri) = 0;
};

struct DesktopNotification {
  std::string title;
  std::string body;
  std::string icon;
};

// Shows a desktop notification.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(DesktopNotification notification, std::function<void(Result<void>)> done) = 0;
};

struct Natives {
  std::shared_ptr<DialogProvider> dialogs;
  std::shared_ptr<UriLauncher> launcher;
  std::shared_ptr<Notifier> notifier;
};

}  // namespace vur_rovu::shell::plugins
