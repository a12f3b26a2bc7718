/*
 * Tests the desktop startup code. The first test checks that work handed to
 * run_on_thread_with_stack runs on a separate thread with an 8 MiB stack, and that
 * build_context_on_thread returns a usable context. Death tests pin the exact text that goes to
 * standard error before the process aborts. The remaining tests cover two things: parsing a
 * service base into an origin, and the shell configuration make_app_config builds from a generated
 * context, including its scheme handler.
 */
#include "vur_rovu/desktop/fatal.hpp"
#include "vur_rovu/desktop/startup.hpp"
#include "vur_rovu/shell/origin.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

namespace vur_rovu::desktop {
namespace {

// The stack size is read back from the running thread's own attributes, not from the request.
// 8388608 is 8 × 1024 × 1024.
TEST(Startup, ContextIsBuiltOnAThreadWithAn8MiBStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  // The lambda writes into locals by reference, and the checks read them after the call returns,
  // so the thread must have finished by then.
  run_on_thread_with_stack(kContextThreadStackBytes, [&] {
    pthread_attr_t attr;
    // An ASSERT here returns only from the lambda, so the checks below it fail with stack still 0.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    ASSERT_EQ(pthread_attr_getstacksize(&attr, &stack), 0);
    pthread_attr_destroy(&attr);
    // pthread_equal returns nonzero for the same thread, so 0 means the lambda ran elsewhere.
    other_thread = pthread_equal(caller, pthread_self()) == 0;
  });
  EXPECT_EQ(stack, std::size_t{8388608});
  EXPECT_TRUE(other_thread);

  const context::ApplicationContext ctx = build_context_on_thread(context::embedded_assets());
  EXPECT_EQ(ctx.config.identity.version, "0.1.0");
}

// The expected message names 8MiB even though a 1-byte stack was requested.
TEST(StartupDeathTest, ThreadThatCannotBeCreatedIsFatal) {
  // A stack below the system minimum is refused.
  EXPECT_DEATH(run_on_thread_with_stack(1, [] {}), "^unable to create thread with 8MiB stack: ");
}

TEST(StartupDeathTest, FatalErrorsGoToStandardErrorThenAbort) {
  // With a detail, the output is "context: detail". The ^ and $ anchors allow nothing before or
  // after the single line.
  EXPECT_DEATH(fatal("Failed to run Vur Rovu Desktop", "no display"),
               "^Failed to run Vur Rovu Desktop: no display\n$");
  EXPECT_DEATH(fatal("Failed to setup app: tray"), "^Failed to setup app: tray\n$");
}

TEST(Startup, ServiceBaseIsAnHttpOriginOrNothing) {
  struct Case {
    const char* value;
    std::optional<std::string> base;
  };
  // Only an http or https origin is accepted: port 1–65535 if present, at most a trailing slash,
  // which is dropped. Any path, user part, query, other scheme or quote yields nullopt.
  const Case cases[] = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"http://localhost:41234", "http://localhost:41234"},
      {"http://localhost:41234/", "http://localhost:41234"},
      {"https://api.example.com", "https://api.example.com"},
      {"http://localhost:0", std::nullopt},
      {"http://localhost:65536", std::nullopt},
      {"http://localhost:", std::nullopt},
      {"http://", std::nullopt},
      {"http://localhost/api", std::nullopt},
      {"http://u@evil.example", std::nullopt},
      {"http://localhost?x=1", std::nullopt},
      {"ftp://localhost", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"http://local\"host", std::nullopt},
  };
  for (const Case& c : cases) {
    // A null pointer is labelled "(unset)" because streaming a null char* is undefined.
    EXPECT_EQ(service_base_from(c.value), c.base) << (c.value ? c.value : "(unset)");
  }
}

TEST(Startup, AServiceBaseReachesThePagesAsJsonText) {
  auto ctx = std::make_shared<const context::ApplicationContext>(
      context::generate_context(context::embedded_assets()));
  const auto plain = make_app_config(ctx, false).page_scripts;
  const auto named = make_app_config(ctx, false, std::string("http://localhost:41234")).page_scripts;
  // A base adds exactly one script, appended after the plain ones.
  ASSERT_EQ(named.size(), plain.size() + 1);
  EXPECT_NE(named.back().find("apiBase: \"http://localhost:41234\""), std::string::npos)
      << named.back();
}

TEST(Startup, AppConfigCarriesWindowMainAndServesTheEmbeddedPages) {
  auto ctx = std::make_shared<const context::ApplicationContext>(
      context::generate_context(context::embedded_assets()));
  const shell::AppConfig config = make_app_config(ctx, false);
  EXPECT_EQ(config.product_name, "Vur Rovu");
  EXPECT_EQ(config.identifier, "com.vurlink.desktop");
  EXPECT_FALSE(config.automation);
  EXPECT_FALSE(config.dev_url.has_value());
  ASSERT_EQ(config.windows.size(), 1U);
  const shell::WindowConfig& w = config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Vur Rovu");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.inner_size.width, 1200);
  EXPECT_EQ(w.inner_size.height, 800);
  ASSERT_TRUE(w.min_size.has_value());
  EXPECT_EQ(w.min_size->width, 800);
  EXPECT_EQ(w.min_size->height, 600);
  EXPECT_FALSE(w.max_size.has_value());
  EXPECT_TRUE(w.centered);
  // The window opens on the dark surface, not white, before the page's first frame; and a
  // second start hands over to the running one.
  EXPECT_EQ(w.background_color, std::optional<std::string>("#0a1420"));
  // A client signed out when it last ran opens the sign-in page without the start page.
  EXPECT_EQ(w.direct_start_pages, std::vector<std::string>{"/onboarding/"});
  EXPECT_TRUE(config.single_instance);
  ASSERT_TRUE(config.default_window_icon.has_value());
  // 4096 bytes are 1024 pixels at four RGBA bytes each.
  EXPECT_EQ(config.default_window_icon->rgba.size(), 4096U);
  EXPECT_TRUE(make_app_config(ctx, true).automation);
  // The development URL is a constant; it must name an origin the shell can admit.
  EXPECT_EQ(shell::origin_of(ctx->config.build.dev_url), "http://localhost:1420");

  ASSERT_TRUE(static_cast<bool>(config.scheme_handler));
  shell::SchemeRequest page;
  page.uri = "vurrovu://localhost/";
  page.path = "/";
  page.method = "GET";
  const shell::SchemeResponse ok = config.scheme_handler(page);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.content_type, "text/html");
  // Header order is checked: the policy comes first, then the cross-origin header.
  ASSERT_EQ(ok.headers.size(), 2U);
  EXPECT_EQ(ok.headers[0].first, "Content-Security-Policy");
  EXPECT_NE(ok.headers[0].second.find("script-src 'self' 'unsafe-inline' 'sha256-"),
            std::string::npos);
  EXPECT_EQ(ok.headers[1].first, "Access-Control-Allow-Origin");
  EXPECT_FALSE(ok.body.empty());

  // The start page answers for paths the table does not hold.
  page.uri = "vurrovu://localhost/nothing-here.js";
  // A path missing from the table gets the same body as the root page.
  EXPECT_EQ(config.scheme_handler(page).body, ok.body);
}

}  // namespace
}  // namespace vur_rovu::desktop
