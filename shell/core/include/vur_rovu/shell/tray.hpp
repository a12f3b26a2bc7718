#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vur_rovu/shell/config.hpp"

namespace vur_rovu::shell {

class AppHandle;

// One entry of a tray menu: an item with id and text, or a separator.
struct MenuEntry {
  enum class Kind { kItem, kSeparator };
  Kind kind = Kind::kItem;
  std::string id;
  std::string text;
  bool enabled = true;
};

// A tray icon as the application asks for it; the GTK backend draws it with AppIndicator.
struct TraySpec {
  std::optional<RgbaImage> icon;
  bool icon_as_template = false;
  std::string tooltip;
  std::vector<MenuEntry> menu;
  // Called on the main thread with the chosen entry's id.
  std::function<void(AppHandle&, const std::string& id)> on_menu_event;
};

}  // namespace vur_rovu::shell
