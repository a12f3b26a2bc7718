/*
 * Runs app_setup_with inside a headless application and checks what it builds: the window title,
 * the tray, the order of log lines and whether the update check starts. Harness builds an
 * application whose setup hook calls app_setup_with with a recorded update-check callback and
 * then, only if setup succeeded, a test callback on the main thread. That callback must end the
 * loop with an exit code, which run() stores. A prepare step can make the backend refuse window or
 * tray requests before the application is built. Death tests cover the fatal paths, and tray menu
 * events are driven both directly and through the handler the tray holds.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "log_capture.hpp"
#include "vur_rovu/context/application_context.hpp"
#include "vur_rovu/desktop/setup.hpp"
#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/headless/backend.hpp"
#include "vur_rovu/shell/tray.hpp"

namespace vur_rovu::desktop {
namespace {

using shell::headless::HeadlessBackend;
using testing::LogCapture;
using testing::line_is;
using Op = shell::Backend::WindowOp;

// Passing false leaves out the default window icon, which is how the missing-icon fatal case is
// produced.
shell::AppConfig config_with_icon(bool icon) {
  shell::AppConfig config;
  config.product_name = "Vur Rovu";
  config.version = "0.1.0";
  shell::WindowConfig main;
  main.label = "main";
  main.title = "Vur Rovu";
  config.windows.push_back(main);
  if (icon) {
    const context::Icon made = context::default_window_icon();
    // The context icon's unsigned sizes are cast to int to fit shell::RgbaImage.
    config.default_window_icon = shell::RgbaImage{made.rgba, static_cast<int>(made.width),
                                                  static_cast<int>(made.height)};
  }
  return config;
}

// One headless application whose setup hook is app_setup with a recorded update check; `then`
// runs on the main thread right after the hook.
struct Harness {
  // Points into the backend owned by the application; it is set by run() and only valid during
  // that call.
  HeadlessBackend* backend = nullptr;
  std::vector<std::string> log_when_update_started;
  bool update_started = false;
  // Stays -1 unless run() returns.
  int exit_code = -1;

  void run(bool icon, std::function<void(HeadlessBackend&)> prepare,
           std::function<void(shell::AppHandle&, HeadlessBackend&)> then) {
    auto owned = std::make_unique<HeadlessBackend>();
    backend = owned.get();
    // Called before the build so refusals set on the backend are already active when the setup
    // hook runs.
    if (prepare) prepare(*backend);
    shell::Builder builder;
    builder.setup([this, then](shell::AppHandle& app) -> shell::Result<void> {
      SetupOptions options;
      options.start_update_check = [this](shell::AppHandle handle) {
        update_started = static_cast<bool>(handle);
        // The log is copied at the moment the check starts, which shows exactly which lines came
        // before it.
        log_when_update_started = LogCapture::get().lines();
      };
      auto done = app_setup_with(app, options);
      // The test callback only runs after a successful setup, so tests whose setup fails pass
      // nullptr.
      if (done && then) then(app, *backend);
      return done;
    });
    auto app = std::move(builder).build(config_with_icon(icon), std::move(owned));
    ASSERT_TRUE(app.has_value()) << app.error();
    // Blocks until the loop exits and keeps the code it exited with.
    exit_code = app->run();
  }
};

TEST(AppSetup, RunsInOrderAndBuildsTitleTrayAndUpdateCheck) {
  LogCapture::get().clear();
  Harness h;
  std::optional<shell::TraySpec> tray;
  h.run(true, nullptr, [&](shell::AppHandle& app, HeadlessBackend& backend) {
    tray = backend.tray();
    // The title gains " v" and the configured version 0.1.0.
    EXPECT_EQ(backend.window("main")->title, "Vur Rovu v0.1.0");
    // Exiting with 7 lets the test confirm the code reaches exit_code unchanged.
    app.exit(7);
  });
  ASSERT_TRUE(tray.has_value());
  ASSERT_EQ(tray->menu.size(), 3u);
  EXPECT_EQ(tray->menu[0].kind, shell::MenuEntry::Kind::kItem);
  EXPECT_EQ(tray->menu[0].id, "show");
  EXPECT_EQ(tray->menu[0].text, "Show Window");
  EXPECT_TRUE(tray->menu[0].enabled);
  EXPECT_EQ(tray->menu[1].kind, shell::MenuEntry::Kind::kSeparator);
  EXPECT_EQ(tray->menu[2].id, "quit");
  EXPECT_EQ(tray->menu[2].text, "Quit Vur Rovu");
  EXPECT_TRUE(tray->menu[2].enabled);
  EXPECT_EQ(tray->tooltip, "Vur Rovu");
  EXPECT_TRUE(tray->icon_as_template);
  ASSERT_TRUE(tray->icon.has_value());
  EXPECT_EQ(tray->icon->rgba, context::default_window_icon().rgba);
  EXPECT_TRUE(tray->on_menu_event);

  EXPECT_TRUE(h.update_started);
  // Exactly two lines precede the update check: setup complete, then tray initialised.
  ASSERT_EQ(h.log_when_update_started.size(), 2u);
  EXPECT_TRUE(line_is(h.log_when_update_started[0], "INFO", "Vur Rovu Desktop setup complete"));
  EXPECT_TRUE(line_is(h.log_when_update_started[1], "INFO", "System tray initialized"));
  EXPECT_EQ(h.exit_code, 7);
}

TEST(AppSetup, RefusedTitleIsSkippedAndTheHookGoesOn) {
  LogCapture::get().clear();
  Harness h;
  h.run(
      true, [](HeadlessBackend& b) { b.fail_window_requests_with("no title today"); },
      [](shell::AppHandle& app, HeadlessBackend& backend) {
        // The refused title request leaves the configured title unchanged, yet the tray is still
        // built and the update check still starts.
        EXPECT_EQ(backend.window("main")->title, "Vur Rovu");
        EXPECT_TRUE(backend.tray().has_value());
        app.exit(0);
      });
  EXPECT_TRUE(h.update_started);
}

TEST(AppSetupDeathTest, TrayFailureAndMissingIconAreFatal) {
  // The threadsafe style runs each death case in a freshly started child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    bool icon;
    const char* expected;
  };
  // Both cases make the tray fail, but the no-icon case dies with the icon message, so the icon is
  // checked before the tray is requested.
  for (const Case& c : {Case{"tray refused", true, "^Failed to setup app: no tray here\n"},
                        Case{"no icon", false, "App icon missing"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          Harness h;
          h.run(c.icon, [](HeadlessBackend& b) { b.fail_tray_with("no tray here"); }, nullptr);
        },
        c.expected);
  }
}

TEST(AppSetupDeathTest, TrayFailureWritesNoTrayLineAndStartsNoUpdateCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child prints what it logged before the fatal message.
  EXPECT_DEATH(
      {
        LogCapture::get().clear();
        Harness h;
        h.run(true, [](HeadlessBackend& b) { b.fail_tray_with("refused"); }, nullptr);
      },
      "Failed to setup app: refused");
  // The same failure is run again in-process, where the hook swallows the error instead of dying,
  // so the log can be read.
  LogCapture::get().clear();
  bool started = false;
  auto owned = std::make_unique<HeadlessBackend>();
  owned->fail_tray_with("refused");
  shell::Builder builder;
  builder.setup([&](shell::AppHandle& app) -> shell::Result<void> {
    SetupOptions options;
    options.start_update_check = [&](shell::AppHandle) { started = true; };
    auto done = app_setup_with(app, options);
    EXPECT_FALSE(done.has_value());
    if (!done) {
      EXPECT_EQ(done.error(), "refused");
    }
    app.exit(0);
    return {};  // keeps the test process alive to look at the log
  });
  auto app = std::move(builder).build(config_with_icon(true), std::move(owned));
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(app->run(), 0);
  EXPECT_FALSE(started);
  const auto lines = LogCapture::get().lines();
  // Only the setup-complete line was written; a failed tray logs no tray line and starts no update
  // check.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(line_is(lines[0], "INFO", "Vur Rovu Desktop setup complete"));
}

TEST(TrayMenu, ShowAsksUnminimiseShowFocusEveryTimeEvenWhenRequestsFail) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "window requests fail" : "window requests succeed");
    Harness h;
    std::vector<Op> ops;
    h.run(true, nullptr, [&](shell::AppHandle& app, HeadlessBackend& backend) {
      if (failing) backend.fail_window_requests_with("refused");
      on_tray_menu_event(app, "show");
      on_tray_menu_event(app, "show");
      ops = backend.window("main")->ops;
      app.exit(3);
    });
    // Each "show" asks for unminimise, show and focus in that order, and a refused request does
    // not stop the ones after it.
    EXPECT_EQ(ops, (std::vector<Op>{Op::kUnminimize, Op::kShow, Op::kFocus, Op::kUnminimize,
                                    Op::kShow, Op::kFocus}));
    EXPECT_EQ(h.exit_code, 3);
  }
}

TEST(TrayMenu, QuitEndsTheLoopWithZeroAndOtherIdsDoNothing) {
  Harness h;
  h.run(true, nullptr, [](shell::AppHandle& app, HeadlessBackend& backend) {
    // Through the handler the tray holds, as a click would.
    auto handler = backend.tray()->on_menu_event;
    // Ids must match exactly: other capitalisation, an empty id or a trailing space changes no
    // window and does not quit.
    for (const char* id : {"Show", "QUIT", "", "show "}) handler(app, id);
    EXPECT_TRUE(backend.window("main")->ops.empty());
    handler(app, "quit");
  });
  EXPECT_EQ(h.exit_code, 0);
}

TEST(TrayMenuDeathTest, QuitWithoutARunningApplicationExitsWithZero) {
  // A default handle refers to no running application, yet "quit" still ends the process with code
  // 0.
  shell::AppHandle none;
  EXPECT_EXIT(on_tray_menu_event(none, "quit"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vur_rovu::desktop
