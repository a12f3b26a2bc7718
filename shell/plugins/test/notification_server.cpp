// A freedesktop notification server for tests: owns org.freedesktop.Notifications on the
// session bus it is started on, says it renders body markup, and writes one JSON line per
// notification it receives ({"summary": ..., "body": ...}) on standard output. "ready" comes
// first, once the name is owned. Ends on SIGTERM or when the bus goes.

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

// Besides Notify, declares the two queries a client may make before notifying: GetCapabilities and
// GetServerInformation.
constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// Each Notify takes the next id, starting at 1; being unsigned, it wraps after 2^32 calls.
guint32 next_id = 1;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "Notify") == 0) {
    const gchar *summary = nullptr, *body = nullptr;
    // Only the summary and body are read; every other argument is skipped by passing null.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", nullptr, nullptr, nullptr, &summary, &body,
                  nullptr, nullptr, nullptr);
    // dump(-1) keeps each notification on a single line, and the replace handler turns invalid
    // UTF-8 into U+FFFD instead of throwing.
    const nlohmann::json line = {{"summary", summary}, {"body", body}};
    std::printf("%s\n",
                line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    // The flush after every line lets a reader on a pipe see each notification at once.
    std::fflush(stdout);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next_id++));
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    // Advertises body markup, hyperlinks and images, as a server that renders body markup would.
    const gchar* caps[] = {"body", "body-markup", "body-hyperlinks", "body-images", nullptr};
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(^as)", const_cast<gchar**>(caps)));
  } else {
    // Only GetServerInformation reaches this branch, as it is the one other declared method; it
    // answers name, vendor, version and spec version "1.2".
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "test", "test", "1", "1.2"));
  }
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error != nullptr ? error->message : "");
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
  static const GDBusInterfaceVTable kVtable = {on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                    &kVtable, nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The `+` turns the captureless lambdas into plain function pointers. Acquiring the name prints
  // "ready", and losing it, for example when the bus goes away, quits the loop.
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
      },
      loop, nullptr);
  // The signal is handled in the main loop's context, so quitting is ordinary loop code; returning
  // G_SOURCE_REMOVE drops the handler after the first SIGTERM.
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  // Runs until the name is lost or SIGTERM arrives, then frees what main created.
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  return 0;
}
