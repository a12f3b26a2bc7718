// The desktop notifier against a freedesktop notification service of our own on a private
// session bus.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vur_rovu/shell/plugins/gtk_natives.hpp"

namespace vur_rovu::shell::plugins {
namespace {

// Declares only Notify, with the freedesktop signature (app name, replaces id, icon, summary,
// body, actions, hints, timeout) returning an id; on_call asserts that no other method arrives.
constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

// `replaces` starts at 99, so the zero expected below proves that the notifier sent zero and not
// that the field was left unset.
struct Received {
  std::string app_name, icon, summary, body;
  std::uint32_t replaces = 99;
  std::int32_t timeout = 0;
};

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  // The test's std::optional<Received>, handed over as user data when the object is registered.
  auto* received = static_cast<std::optional<Received>*>(data);
  ASSERT_STREQ(method, "Notify");
  const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  guint32 replaces = 0;
  gint32 timeout = 0;
  // The "&s" items borrow strings from `parameters`, and the actions array and hints dictionary
  // are skipped by passing null. The strings are then copied into Received before the call
  // returns.
  g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr,
                nullptr, &timeout);
  *received = Received{app, icon, summary, body, replaces, timeout};
  // A fixed id of 7 answers the call, so the notifier's request completes successfully.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7U));
}

TEST(BusNotifier, SendsNotifyToTheSessionBus) {
  // GTestDBus starts a private bus and points the session bus address at it, so the server
  // connection and the notifier both reach this bus and not the user's.
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  GError* error = nullptr;
  GDBusConnection* server = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(server, nullptr) << (error ? error->message : "");
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
  std::optional<Received> received;
  // Static because the vtable must outlive the object registration.
  static const GDBusInterfaceVTable kVtable = {on_call, nullptr, nullptr, {}};
  const guint object =
      g_dbus_connection_register_object(server, "/org/freedesktop/Notifications",
                                        node->interfaces[0], &kVtable, &received, nullptr, nullptr);
  // Owning a name is asynchronous, so the loop below waits for the bus to confirm it.
  const guint name =
      g_bus_own_name_on_connection(server, "org.freedesktop.Notifications",
                                   G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
  // Wait until the name is ours.
  for (int i = 0; i < 200; ++i) {
    // Asks the bus up to 200 times, iterating the default context without blocking between tries
    // so the name request's reply can be handled.
    GVariant* owner = g_dbus_connection_call_sync(
        server, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean has = FALSE;
    if (owner != nullptr) {
      g_variant_get(owner, "(b)", &has);
      g_variant_unref(owner);
    }
    if (has != FALSE) break;
    g_main_context_iteration(nullptr, FALSE);
  }

  GtkNatives natives = make_gtk_natives("Vur Rovu");
  std::optional<Result<void>> outcome;
  natives.natives.notifier->notify({"New message", "Hello", "https://example.com/icon.png"},
                                   [&](Result<void> shown) { outcome = std::move(shown); });
  // Blocking iterations run both sides in this one context: the server's on_call and then the
  // notifier's completion callback, with at most 5000 rounds before giving up.
  for (int i = 0; i < 5000 && !outcome; ++i) g_main_context_iteration(nullptr, TRUE);

  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->has_value()) << outcome->error();
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->app_name, "Vur Rovu");
  EXPECT_EQ(received->summary, "New message");
  EXPECT_EQ(received->body, "Hello");
  EXPECT_EQ(received->icon, "");  // the page's icon address is not handed on
  EXPECT_EQ(received->replaces, 0U);
  // A timeout of -1 asks the service to use its own default.
  EXPECT_EQ(received->timeout, -1);

  // Teardown undoes the setup in reverse, with the bus stopped last.
  g_bus_unown_name(name);
  g_dbus_connection_unregister_object(server, object);
  g_dbus_node_info_unref(node);
  g_object_unref(server);
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
}  // namespace vur_rovu::shell::plugins
