// The real executable in a desktop session of its own: a private X server, a private session
// bus and a status-notifier watcher on that bus standing in for a panel. The tray icon must
// register itself with the watcher, show its title, icon and menu over D-Bus, the window must
// carry its versioned title, and the menu's quit item must end the process with exit code 0.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Xlib's short macro names (None, Bool, Status) would clash with GoogleTest's: included last.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on
#undef None
#undef Bool
#undef Status

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A child process in a process group of its own, ended (SIGTERM, then SIGKILL) with whatever
// it started in that group when it goes out of scope: a bus daemon's activated services, an
// application's web processes.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}
  Child& operator=(Child&& other) noexcept {
    if (this != &other) {
      stop();
      pid_ = std::exchange(other.pid_, -1);
      status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
  }
  ~Child() { stop(); }

  [[nodiscard]] pid_t pid() const { return pid_; }

  // The wait status once the child has ended (within `timeout`), kept once known.
  std::optional<int> wait_for(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!ended(false) && Clock::now() <= deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }

  // The wait status once the child has ended, however long that takes.
  std::optional<int> wait() { return ended(true); }

  [[nodiscard]] bool running() { return pid_ > 0 && !ended(false); }

  void stop() {
    if (pid_ <= 0) return;
    if (!ended(false)) {
      kill(pid_, SIGTERM);
      if (!wait_for(std::chrono::seconds(5))) {
        kill(pid_, SIGKILL);
        ended(true);
      }
    }
    // Ended but not yet reaped, so its id cannot name another process's group yet: what is
    // left of its group goes with it, then it is reaped.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  // Whether the child has ended, as a wait status, without reaping it (stop() does).
  std::optional<int> ended(bool block) {
    if (pid_ <= 0 || status_) return status_;
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info,
                  WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0) {
      if (errno != EINTR) return status_;
    }
    if (info.si_pid != pid_) return status_;  // still running
    status_ = info.si_code == CLD_EXITED
                  ? (info.si_status & 0xff) << 8
                  : info.si_status | (info.si_code == CLD_DUMPED ? 0x80 : 0);
    return status_;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Starts argv[0] with `env` in a process group of its own; stdout and stderr go to `log`.
// Never the test's own: a process the child starts and leaves running would hold them open,
// and the test runner waits for them to close.
Child spawn_child(std::vector<std::string> argv, std::vector<std::string> env,
                  const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? Child(pid) : Child();
}

// Runs `argv` with `env` and a pipe on descriptor `fd_arg`'s value and returns its first line;
// the daemons below report their display or bus address that way.
std::string first_line_from(std::vector<std::string> argv, std::size_t fd_arg_index,
                            const std::vector<std::string>& env, const std::string& log,
                            Child& child) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  argv[fd_arg_index] += std::to_string(fds[1]);
  child = spawn_child(argv, env, log);
  close(fds[1]);
  std::string line;
  char c = 0;
  // Until the line ends or the daemon ends (and the pipe with it), however long it takes.
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  return child.pid() > 0 ? line : std::string();
}

struct Item {
  std::string service;  // unique bus name of the registering process
  std::string path;     // object path of its StatusNotifierItem
};

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// What a panel's watcher does, reduced to recording who registers.
class Watcher {
 public:
  explicit Watcher(GDBusConnection* bus) : bus_(bus) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &Watcher::on_call, &Watcher::on_get_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(
        bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* no queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply != nullptr) {
      guint32 code = 0;
      g_variant_get(reply, "(u)", &code);
      owned_ = code == 1;  // primary owner
      g_variant_unref(reply);
    }
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  ~Watcher() {
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
  }

  [[nodiscard]] bool ready() const { return registration_ != 0 && owned_; }
  [[nodiscard]] const std::vector<Item>& items() const { return items_; }

 private:
  static void on_call(GDBusConnection* /*bus*/, const gchar* sender, const gchar* /*path*/,
                      const gchar* /*iface*/, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer self) {
    auto* watcher = static_cast<Watcher*>(self);
    if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* arg = nullptr;
      g_variant_get(params, "(&s)", &arg);
      // Items name either their object path (on the sender) or a bus name.
      Item item{sender, "/StatusNotifierItem"};
      if (arg[0] == '/')
        item.path = arg;
      else
        item.service = arg;
      watcher->items_.push_back(std::move(item));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get_property(GDBusConnection* /*bus*/, const gchar* /*sender*/,
                                   const gchar* /*path*/, const gchar* /*iface*/, const gchar* name,
                                   GError** /*error*/, gpointer self) {
    auto* watcher = static_cast<Watcher*>(self);
    if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0)
      return g_variant_new_boolean(TRUE);
    if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& item : watcher->items_) {
      g_variant_builder_add(&list, "s", (item.service + item.path).c_str());
    }
    return g_variant_builder_end(&list);
  }

  GDBusConnection* bus_;
  guint registration_ = 0;
  bool owned_ = false;
  std::vector<Item> items_;
};

// Handles what has arrived for the watcher (on this thread's default context).
void serve_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Serves the watcher until `done`, however long that takes on a loaded machine: the limit is
// the test's own time-out.
bool serve_until(const std::function<bool()>& done) {
  while (!done()) {
    serve_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string run_and_read(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    pclose(pipe);
  }
  return out;
}

// A private X server and session bus with a status-notifier watcher on that bus standing in
// for a panel, and the application started in them.
struct DesktopSession {
  fs::path dir;
  std::string display;
  std::string bus_address;
  Child xvfb;
  Child bus_daemon;
  Child app;
  GDBusConnection* bus = nullptr;
  std::unique_ptr<Watcher> watcher;
  std::string failure;               // why the session could not be set up
  std::vector<std::string> app_env;  // the application's environment in this session

  void start() {
    char pattern[] = "/tmp/vur-rovu-tray-session-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      failure = "mkdtemp failed";
      return;
    }
    dir = pattern;
    fs::create_directory(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "DBUS_SESSION_BUS_ADDRESS" ||
          name == "XDG_RUNTIME_DIR" || name == "VUR_ROVU_LOG" || name == "HOME" ||
          name == "XDG_DATA_HOME" || name == "XDG_CONFIG_HOME" || name == "XDG_CACHE_HOME") {
        continue;
      }
      env.push_back(entry);
    }
    // Folders of its own for everything the application, its libraries and the services the
    // bus starts for it keep (web view storage, caches, and what a bus autolaunched without a
    // session bus records under the home folder), removed with the session.
    for (const auto& [variable, folder] :
         {std::pair{"HOME", "home"}, std::pair{"XDG_DATA_HOME", "home/data"},
          std::pair{"XDG_CONFIG_HOME", "home/config"}, std::pair{"XDG_CACHE_HOME", "home/cache"}}) {
      fs::create_directories(dir / folder);
      env.push_back(std::string(variable) + "=" + (dir / folder).string());
    }
    env.push_back("XDG_RUNTIME_DIR=" + (dir / "runtime").string());
    const std::string number = first_line_from(
        {"Xvfb", "-displayfd", "", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, 2, env,
        (dir / "xvfb.log").string(), xvfb);
    if (number.empty()) {
      failure = "Xvfb did not report a display";
      return;
    }
    display = ":" + number;
    // The bus listens in the session's runtime folder: a daemon ended by a signal leaves its
    // socket behind, and there it goes with the folder (not in the shared /tmp).
    bus_address = first_line_from({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                   "--address=unix:dir=" + (dir / "runtime").string(),
                                   "--print-address="},
                                  5, env, (dir / "bus.log").string(), bus_daemon);
    if (bus_address.empty()) {
      failure = "dbus-daemon did not report an address";
      return;
    }
    GError* error = nullptr;
    bus = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
      failure = std::string("cannot connect to the test bus: ") + error->message;
      g_error_free(error);
      return;
    }
    watcher = std::make_unique<Watcher>(bus);
    if (!watcher->ready()) {
      failure = "the watcher could not own its name";
      return;
    }

    env.push_back("DISPLAY=" + display);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
    env.push_back("GDK_BACKEND=x11");
    env.push_back("NO_AT_BRIDGE=1");
    env.push_back("NO_COLOR=1");
    app_env = env;
    app = spawn_child({VUR_ROVU_DESKTOP_BINARY}, env, (dir / "app.log").string());
    if (app.pid() <= 0) failure = "cannot start the application";
  }

  [[nodiscard]] std::string log() const { return read_file((dir / "app.log").string()); }

  ~DesktopSession() {
    app.stop();
    watcher.reset();
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    bus_daemon.stop();
    xvfb.stop();
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
};

// The session's X server as a client sees it: the application's window, its map state and the
// keyboard focus, and key presses that go through the server like a keyboard's.
class XClient {
 public:
  explicit XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // Windows come and go while the tree is walked (the toolkit's own short-lived ones): a
    // request on one that is gone fails and reads as "not there" instead of Xlib's default,
    // which ends the test process and leaves its children running.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XClient() {
    if (decoy_ != 0) XDestroyWindow(display_, decoy_);
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  [[nodiscard]] bool open() const { return display_ != nullptr; }

  // The top-level window named `name`, or 0.
  Window find(const std::string& name) { return find_below(DefaultRootWindow(display_), name); }

  // How many windows are named `name` and shown.
  int count_viewable(const std::string& name) {
    return count_below(DefaultRootWindow(display_), name);
  }

  [[nodiscard]] bool viewable(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  }

  // What a window manager does when the user minimises or hides a window: it unmaps it.
  void unmap(Window window) {
    XUnmapWindow(display_, window);
    XSync(display_, False);
  }

  // Gives the focus to a window of this client, as when the user works in another program.
  void focus_elsewhere() {
    if (decoy_ == 0) {
      decoy_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 200, 0, 0, 0);
      XMapRaised(display_, decoy_);
      XSync(display_, False);
    }
    XSetInputFocus(display_, decoy_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

  void focus(Window window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

  // Whether the keyboard focus is on `window` or inside it.
  bool has_focus(Window window) {
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display_, &focused, &revert);
    while (focused != 0 && focused != PointerRoot) {
      if (focused == window) return true;
      Window root = 0;
      Window parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (XQueryTree(display_, focused, &root, &parent, &children, &count) == 0) return false;
      if (children != nullptr) XFree(children);
      if (parent == root) return false;
      focused = parent;
    }
    return false;
  }

  // Control held down while `key` is pressed, through the XTEST extension.
  void press_with_control(KeySym key) {
    const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, control, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XTestFakeKeyEvent(display_, control, False, CurrentTime);
    XSync(display_, False);
  }

 private:
  int count_below(Window parent, const std::string& name) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, parent, &root, &up, &children, &count) == 0) return 0;
    int found = 0;
    for (unsigned i = 0; i < count; ++i) {
      char* title = nullptr;
      if (XFetchName(display_, children[i], &title) != 0 && title != nullptr) {
        if (name == title && viewable(children[i])) ++found;
        XFree(title);
      }
      found += count_below(children[i], name);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  Window find_below(Window parent, const std::string& name) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, parent, &root, &up, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      char* title = nullptr;
      if (XFetchName(display_, children[i], &title) != 0 && title != nullptr) {
        if (name == title) found = children[i];
        XFree(title);
      }
      if (found == 0) found = find_below(children[i], name);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  Display* display_;
  Window decoy_ = 0;
};

constexpr const char* kWindowTitle = "Vur Rovu v0.1.0";

// The tray's private icon folders under a session's runtime directory.
std::vector<fs::path> tray_folders(const DesktopSession& session) {
  std::vector<fs::path> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(session.dir / "runtime", ignored)) {
    if (entry.path().filename().string().rfind("vur-rovu-tray-", 0) == 0) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// Waits for `done` while the session's bus is served.
bool wait_until(const std::function<bool()>& done) { return serve_until(done); }

// One desktop session with the application running in it, shared by the tests below; the
// last test ends the application through its own menu.
class TraySession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_ = new DesktopSession();
    s_->start();
  }
  static void TearDownTestSuite() {
    delete s_;
    s_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(s_, nullptr);
    ASSERT_EQ(s_->failure, "");
  }

  // The item the application registered, once it has.
  static const Item* registered_item() {
    serve_until([] { return !s_->watcher->items().empty() || !s_->app.running(); });
    return s_->watcher->items().empty() ? nullptr : &s_->watcher->items().front();
  }

  static GVariant* call(const Item& item, const std::string& path, const char* iface,
                        const char* method, GVariant* params, const char* reply_type) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(s_->bus, item.service.c_str(), path.c_str(),
                                                  iface, method, params, G_VARIANT_TYPE(reply_type),
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (reply == nullptr) {
      ADD_FAILURE() << iface << "." << method << ": " << error->message;
      g_error_free(error);
    }
    return reply;
  }

  static std::optional<std::string> item_string(const Item& item, const char* name) {
    GVariant* reply = call(item, item.path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
    if (reply == nullptr) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<std::string> text;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
      text = g_variant_get_string(value, nullptr);
    }
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
  }

  struct MenuEntry {
    int id = 0;
    std::string type;  // "separator" or empty for a standard item
    std::string label;
    bool enabled = true;
    bool visible = true;
  };

  static std::vector<MenuEntry> menu_entries(const Item& item) {
    std::vector<MenuEntry> entries;
    const auto menu = item_string(item, "Menu");
    if (!menu) return entries;
    GVariant* reply =
        call(item, *menu, "com.canonical.dbusmenu", "GetLayout",
             g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    if (reply == nullptr) return entries;
    GVariant* root = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      MenuEntry entry;
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &entry.id, &props, nullptr);
      const gchar* text = nullptr;
      gboolean flag = TRUE;
      if (g_variant_lookup(props, "type", "&s", &text)) entry.type = text;
      if (g_variant_lookup(props, "label", "&s", &text)) entry.label = text;
      if (g_variant_lookup(props, "enabled", "b", &flag)) entry.enabled = flag != FALSE;
      if (g_variant_lookup(props, "visible", "b", &flag)) entry.visible = flag != FALSE;
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
      if (entry.visible) entries.push_back(std::move(entry));
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return entries;
  }

  static inline DesktopSession* s_ = nullptr;
};

TEST_F(TraySession, TheTrayIconRegistersWithTheWatcherWithItsTitleAndIcon) {
  const Item* item = registered_item();
  ASSERT_NE(item, nullptr) << "no tray registered; application log:\n" << s_->log();
  EXPECT_EQ(s_->watcher->items().size(), 1U);

  // Panels show the title on hover: AppIndicator's stand-in for a tooltip.
  EXPECT_EQ(item_string(*item, "Title"), "Vur Rovu");
  EXPECT_EQ(item_string(*item, "Status"), "Active");
  EXPECT_EQ(item_string(*item, "Category"), "ApplicationStatus");

  // The icon is the window icon written as a PNG into a private folder under the runtime dir.
  const auto name = item_string(*item, "IconName");
  const auto theme = item_string(*item, "IconThemePath");
  ASSERT_TRUE(name && theme && !name->empty());
  const fs::path icon_dir(*theme);
  EXPECT_EQ(icon_dir.parent_path(), s_->dir / "runtime");
  EXPECT_EQ(fs::status(icon_dir).permissions() & fs::perms::all, fs::perms::owner_all);
  const std::string png = read_file((icon_dir / (*name + ".png")).string());
  ASSERT_GT(png.size(), 8U) << (icon_dir / (*name + ".png"));
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(TraySession, TheTrayMenuHasShowASeparatorAndQuit) {
  const Item* item = registered_item();
  ASSERT_NE(item, nullptr) << s_->log();
  const std::vector<MenuEntry> entries = menu_entries(*item);
  ASSERT_EQ(entries.size(), 3U);
  EXPECT_EQ(entries[0].type, "");
  EXPECT_EQ(entries[0].label, "Show Window");
  EXPECT_TRUE(entries[0].enabled);
  EXPECT_EQ(entries[1].type, "separator");
  EXPECT_EQ(entries[2].type, "");
  EXPECT_EQ(entries[2].label, "Quit Vur Rovu");
  EXPECT_TRUE(entries[2].enabled);
}

TEST_F(TraySession, TheMainWindowCarriesTheVersionedTitle) {
  // The X server's own list of windows, as any window manager would read the names.
  std::string tree;
  serve_until([&] {
    tree = run_and_read("xwininfo -root -tree -display " + s_->display + " 2>/dev/null");
    return tree.find("\"Vur Rovu v0.1.0\"") != std::string::npos || !s_->app.running();
  });
  EXPECT_NE(tree.find("\"Vur Rovu v0.1.0\""), std::string::npos) << tree << "\n" << s_->log();
}

// A second start while the first runs with its window hidden (unmapped, as a window manager
// minimises it) and another program focused: the second start hands over and ends with 0, the
// first shows its window again and takes the keyboard focus, and there is still one tray icon.
TEST_F(TraySession, ASecondStartBringsTheHiddenWindowForwardAndEnds) {
  ASSERT_NE(registered_item(), nullptr) << s_->log();
  XClient x(s_->display);
  ASSERT_TRUE(x.open());
  Window window = 0;
  ASSERT_TRUE(wait_until([&] {
    window = x.find(kWindowTitle);
    return (window != 0 && x.viewable(window)) || !s_->app.running();
  })) << s_->log();
  x.unmap(window);
  ASSERT_TRUE(wait_until([&] { return !x.viewable(window); }));
  x.focus_elsewhere();
  ASSERT_FALSE(x.has_focus(window));

  Child second =
      spawn_child({VUR_ROVU_DESKTOP_BINARY}, s_->app_env, (s_->dir / "second.log").string());
  const auto status = second.wait();
  const std::string second_log = read_file((s_->dir / "second.log").string());
  ASSERT_TRUE(status.has_value()) << "the second start keeps running\n" << second_log;
  ASSERT_TRUE(WIFEXITED(*status)) << *status << "\n" << second_log;
  EXPECT_EQ(WEXITSTATUS(*status), 0) << second_log;
  EXPECT_NE(second_log.find("already running"), std::string::npos) << second_log;

  EXPECT_TRUE(wait_until([&] { return x.viewable(window) && x.has_focus(window); }))
      << "the running window did not come forward\n"
      << s_->log();
  EXPECT_TRUE(s_->app.running());
  serve_pending();
  EXPECT_EQ(s_->watcher->items().size(), 1U);
  EXPECT_EQ(tray_folders(*s_).size(), 1U);
}

// Runs last: it ends the application.
TEST_F(TraySession, QuitFromTheTrayMenuEndsWithExitCodeZeroAndRemovesTheIcon) {
  const Item* item = registered_item();
  ASSERT_NE(item, nullptr) << s_->log();
  const auto theme = item_string(*item, "IconThemePath");
  const std::vector<MenuEntry> entries = menu_entries(*item);
  ASSERT_EQ(entries.size(), 3U);

  // The window is up before the click, so the quit ends a running application.
  ASSERT_TRUE(s_->app.running()) << s_->log();
  const auto menu = item_string(*item, "Menu");
  ASSERT_TRUE(menu);
  GVariant* reply =
      call(*item, *menu, "com.canonical.dbusmenu", "Event",
           g_variant_new("(isvu)", entries[2].id, "clicked", g_variant_new_int32(0), 0u), "()");
  if (reply != nullptr) g_variant_unref(reply);

  const auto status = s_->app.wait();
  ASSERT_TRUE(status.has_value()) << "still running after quit\n" << s_->log();
  ASSERT_TRUE(WIFEXITED(*status)) << *status << "\n" << s_->log();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << s_->log();
  ASSERT_TRUE(theme);
  EXPECT_FALSE(fs::exists(*theme)) << "icon folder left behind: " << *theme;
}

// Without a session bus there is nobody to ask: every start runs on its own, at once, instead
// of waiting for a bus (none is launched for it).
TEST(NoSessionBus, EveryStartRunsOnItsOwn) {
  DesktopSession session;
  session.start();
  ASSERT_EQ(session.failure, "");
  session.app.stop();
  // As on a machine without dbus-launch: nothing can autolaunch a bus for the starts either
  // (one would outlive the test, in a session of its own).
  const fs::path bin = session.dir / "bin";
  fs::create_directory(bin);
  std::ofstream(bin / "dbus-launch") << "#!/bin/sh\nexit 1\n";
  fs::permissions(bin / "dbus-launch", fs::perms::owner_all);
  std::vector<std::string> env;
  for (const std::string& entry : session.app_env) {
    if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) continue;
    if (entry.rfind("PATH=", 0) == 0) {
      env.push_back("PATH=" + bin.string() + ":" + entry.substr(5));
    } else {
      env.push_back(entry);
    }
  }
  Child first = spawn_child({VUR_ROVU_DESKTOP_BINARY}, env, (session.dir / "first.log").string());
  Child second = spawn_child({VUR_ROVU_DESKTOP_BINARY}, env, (session.dir / "second.log").string());
  XClient x(session.display);
  ASSERT_TRUE(x.open());
  EXPECT_TRUE(wait_until([&] {
    return x.count_viewable(kWindowTitle) == 2 || !first.running() || !second.running();
  }));
  EXPECT_EQ(x.count_viewable(kWindowTitle), 2) << read_file((session.dir / "first.log").string())
                                               << read_file((session.dir / "second.log").string());
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(second.running());
}

// Every way of ending the application that a Linux desktop offers ends the event loop as the
// tray's Quit does: exit status 0 and the tray's icon folder removed from the runtime directory.
struct Ending {
  const char* name;
  std::function<void(DesktopSession&, XClient&, Window)> act;
};

// A case's listing shows the way's name, not the bytes of its function object.
void PrintTo(const Ending& way, std::ostream* out) { *out << way.name; }

class EndingSession : public ::testing::TestWithParam<Ending> {};

TEST_P(EndingSession, EndsWithExitCodeZeroAndRemovesTheIconFolder) {
  DesktopSession session;
  session.start();
  ASSERT_EQ(session.failure, "");
  XClient x(session.display);
  ASSERT_TRUE(x.open());
  Window window = 0;
  ASSERT_TRUE(wait_until([&] {
    window = x.find(kWindowTitle);
    return (window != 0 && x.viewable(window) && tray_folders(session).size() == 1 &&
            !session.watcher->items().empty()) ||
           !session.app.running();
  }));
  ASSERT_TRUE(session.app.running()) << session.log();
  const fs::path folder = tray_folders(session).front();

  GetParam().act(session, x, window);

  const auto status = session.app.wait();
  ASSERT_TRUE(status.has_value()) << GetParam().name << ": still running\n" << session.log();
  ASSERT_TRUE(WIFEXITED(*status)) << GetParam().name << ": wait status " << *status << "\n"
                                  << session.log();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << session.log();
  EXPECT_FALSE(fs::exists(folder)) << GetParam().name << " left " << folder;
}

void signal_app(DesktopSession& session, int number) { kill(session.app.pid(), number); }

INSTANTIATE_TEST_SUITE_P(
    Ways, EndingSession,
    ::testing::Values(
        Ending{"SIGTERM", [](DesktopSession& s, XClient&, Window) { signal_app(s, SIGTERM); }},
        Ending{"SIGINT", [](DesktopSession& s, XClient&, Window) { signal_app(s, SIGINT); }},
        Ending{"SIGHUP", [](DesktopSession& s, XClient&, Window) { signal_app(s, SIGHUP); }},
        Ending{"CtrlQ",
               [](DesktopSession&, XClient& x, Window w) {
                 x.focus(w);
                 x.press_with_control(XK_q);
               }},
        Ending{"CtrlW",
               [](DesktopSession&, XClient& x, Window w) {
                 x.focus(w);
                 x.press_with_control(XK_w);
               }}),
    [](const ::testing::TestParamInfo<Ending>& way) { return std::string(way.param.name); });

}  // namespace
