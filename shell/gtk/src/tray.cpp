#include "tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vur_rovu/shell/app_handle.hpp"

namespace vur_rovu::shell::gtk {
namespace {

struct Tray {
  TraySpec spec;
  std::weak_ptr<detail::AppCore> core;
  AppIndicator* indicator = nullptr;
  std::string icon_dir;  // empty when the tray has no icon file

  Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  // Only the files go; the GTK objects die with the process.
  ~Tray() {
    if (icon_dir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(icon_dir, ignored);
  }
};

struct ItemBinding {
  Tray* tray;
  std::string id;
};

// The framework holds its trays for the life of the process.
std::vector<std::unique_ptr<Tray>>& trays() {
  static std::vector<std::unique_ptr<Tray>> all;
  return all;
}

void on_item_activated(GtkMenuItem* /*item*/, gpointer data) {
  const auto* binding = static_cast<const ItemBinding*>(data);
  auto core = binding->tray->core.lock();
  if (!core || !binding->tray->spec.on_menu_event) return;
  AppHandle handle(std::move(core));
  binding->tray->spec.on_menu_event(handle, binding->id);
}

void free_binding(gpointer data, GClosure* /*closure*/) { delete static_cast<ItemBinding*>(data); }

bool usable(const RgbaImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() ==
             static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4u;
}

// Writes the icon as "<private dir>/<name>.png"; false when it cannot be used.
bool write_icon(const RgbaImage& image, const std::string& name, std::string& dir_out) {
  if (!usable(image)) return false;
  const char* runtime = g_get_user_runtime_dir();
  std::string pattern = std::string(runtime != nullptr ? runtime : g_get_tmp_dir());
  pattern += "/vur-rovu-tray-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return false;  // mkdtemp makes it 0700
  std::string dir(buffer.data());
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                image.height, image.width * 4);
  g_bytes_unref(bytes);
  const std::string file = dir + "/" + name + ".png";
  const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (saved == FALSE) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return false;
  }
  dir_out = std::move(dir);
  return true;
}

}  // namespace

Result<void> create_indicator_tray(TraySpec spec, std::weak_ptr<detail::AppCore> core) {
  static unsigned next = 0;
  const std::string id = "vur-rovu-tray-" + std::to_string(getpid()) + "-" + std::to_string(next++);

  auto tray = std::make_unique<Tray>();
  tray->spec = std::move(spec);
  tray->core = std::move(core);

  // An image that cannot become an icon leaves the tray without one.
  const bool has_icon =
      tray->spec.icon.has_value() && write_icon(*tray->spec.icon, id, tray->icon_dir);
  tray->indicator =
      has_icon ? app_indicator_new_with_path(id.c_str(), id.c_str(),
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                             tray->icon_dir.c_str())
               : app_indicator_new(id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (tray->indicator == nullptr) return fail("cannot create the tray icon");

  GtkWidget* menu = gtk_menu_new();
  for (const MenuEntry& entry : tray->spec.menu) {
    GtkWidget* widget = nullptr;
    if (entry.kind == MenuEntry::Kind::kSeparator) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_label(entry.text.c_str());
      gtk_widget_set_sensitive(widget, entry.enabled ? TRUE : FALSE);
      g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activated),
                            new ItemBinding{tray.get(), entry.id}, free_binding,
                            static_cast<GConnectFlags>(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);

  // AppIndicator has no tooltip: the title is what panels show on hover. It has no template
  // images either; the panel draws the icon as it is.
  app_indicator_set_title(tray->indicator, tray->spec.tooltip.c_str());
  app_indicator_set_menu(tray->indicator, GTK_MENU(menu));
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  trays().push_back(std::move(tray));
  return {};
}

}  // namespace vur_rovu::shell::gtk
