#include "single_instance.hpp"

#include <gio/gio.h>
#include <glib.h>

#include <cstdlib>
#include <utility>

namespace vur_rovu::shell::gtk {
namespace {

// The action a later start activates on the running instance; its parameter is the later
// start's activation token (empty when it was started without one).
constexpr const char* kPresentAction = "present";

// Whether a session bus is there to ask, without autolaunching one through the X server: a
// bus started only to enforce uniqueness would outlive the application.
bool session_bus_configured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] == '\0') return false;
  gchar* socket = g_build_filename(runtime, "bus", nullptr);
  const bool present = g_file_test(socket, G_FILE_TEST_EXISTS) != FALSE;
  g_free(socket);
  return present;
}

// What a launcher hands a new process so that the window it raises may take the focus.
std::string own_activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

}  // namespace

struct SingleInstance::Impl {
  GApplication* application = nullptr;
  GSimpleAction* present_action = nullptr;
  std::function<void(const std::string&)> present;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (present_action != nullptr) g_object_unref(present_action);
    if (application != nullptr) g_object_unref(application);
  }

  static void on_present(GSimpleAction* /*action*/, GVariant* parameter, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* token = parameter != nullptr ? g_variant_get_string(parameter, nullptr) : "";
    if (self->present) self->present(token);
  }
};

std::unique_ptr<SingleInstance> SingleInstance::claim(
    const std::string& application_id, std::function<void(const std::string&)> present) {
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->impl_ = std::make_unique<Impl>();
  Impl& impl = *self->impl_;
  impl.present = std::move(present);
  if (g_application_id_is_valid(application_id.c_str()) == FALSE || !session_bus_configured()) {
    return self;
  }

  impl.application = g_application_new(application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  impl.present_action = g_simple_action_new(kPresentAction, G_VARIANT_TYPE_STRING);
  g_signal_connect(impl.present_action, "activate", G_CALLBACK(&Impl::on_present), &impl);
  g_action_map_add_action(G_ACTION_MAP(impl.application), G_ACTION(impl.present_action));

  GError* error = nullptr;
  if (g_application_register(impl.application, nullptr, &error) == FALSE) {
    // The bus refused the name or went away: run on its own rather than not at all.
    g_error_free(error);
    return self;
  }
  GDBusConnection* bus = g_application_get_dbus_connection(impl.application);
  if (bus == nullptr) return self;  // GLib could not reach the bus and went on without it
  if (g_application_get_is_remote(impl.application) == FALSE) {
    self->role_ = Role::kPrimary;
    return self;
  }
  // Fire and forget: a running instance that does not answer must not keep this start alive.
  const std::string token = own_activation_token();
  g_action_group_activate_action(G_ACTION_GROUP(impl.application), kPresentAction,
                                 g_variant_new_string(token.c_str()));
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  self->role_ = Role::kHandedOver;
  return self;
}

SingleInstance::~SingleInstance() = default;

}  // namespace vur_rovu::shell::gtk
