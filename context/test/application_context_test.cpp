/*
 * Checks the application context built from the embedded assets and the window icon drawn in code.
 * `generate_context` and `context_thread_body` both receive `embedded_assets()`. The tests read
 * identity, window, build, security and plugin settings back as fixed values, so any change to the
 * product's configuration must change them too. The icon test samples single pixels of the RGBA
 * buffer that `default_window_icon` returns.
 */
#include "vur_rovu/context/application_context.hpp"

#include <gtest/gtest.h>

namespace vur_rovu::context {
namespace {

struct Pixel {
  std::uint8_t r, g, b, a;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

// Rows are stored top to bottom, four bytes per pixel. For (15, 16) on the 32-wide icon the first
// byte is at (16 * 32 + 15) * 4 = 2108. `y` is widened to `size_t` before the multiply, so the
// product cannot wrap in 32 bits.
Pixel pixel_at(const Icon& icon, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &icon.rgba[(std::size_t{y} * icon.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(ApplicationContext, IdentityWindowAndBuildSettings) {
  const ApplicationContext ctx = generate_context(embedded_assets());
  EXPECT_EQ(ctx.config.identity.product_name, "Vur Rovu");
  EXPECT_EQ(ctx.config.identity.version, "0.1.0");
  EXPECT_EQ(ctx.config.identity.version_numbers.minor, 1U);
  EXPECT_EQ(ctx.config.identity.identifier, "com.vurlink.desktop");

  ASSERT_EQ(ctx.config.windows.size(), 1U);
  const WindowConfig& w = ctx.config.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Vur Rovu");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.width, 1200U);
  EXPECT_EQ(w.height, 800U);
  EXPECT_EQ(w.min_width, 800U);
  EXPECT_EQ(w.min_height, 600U);
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.max_height.has_value());
  EXPECT_TRUE(w.center);
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.maximizable);

  EXPECT_EQ(ctx.config.build.dev_url, "http://localhost:1420/");
  EXPECT_EQ(ctx.config.build.frontend_dist, "../apps/web/out");
  EXPECT_EQ(ctx.package_info.package_name, "vur-link-desktop");
  EXPECT_EQ(ctx.package_info.version, "0.1.0");
  EXPECT_EQ(ctx.config.packaging.icons.size(), 6U);
}

TEST(ApplicationContext, ContentSecurityPolicyIsTheFixedLine) {
  const ApplicationContext ctx = context_thread_body(embedded_assets());
  const std::string& csp = ctx.config.security.content_security_policy;
  // The exact length and the absence of '\n' pin the policy as a single line. The two substring
  // checks pin its first directive and its localhost connect sources.
  EXPECT_EQ(csp.size(), 264U);
  EXPECT_EQ(csp.find('\n'), std::string::npos);
  // `rfind` with a start position of 0 can only match at offset 0, so this is a starts-with test.
  EXPECT_EQ(csp.rfind("default-src 'self' https: wss:; ", 0), 0U);
  EXPECT_NE(csp.find("connect-src 'self' https: wss: http://localhost:* ws://localhost:*;"),
            std::string::npos);
  EXPECT_TRUE(ctx.config.security.csp_modification_script_src);
  EXPECT_TRUE(ctx.config.security.csp_modification_style_src);
}

TEST(ApplicationContext, PluginSettingsHaveExactlyShellAndUpdater) {
  const ApplicationContext ctx = generate_context(embedded_assets());
  const std::string expected =
      std::string(R"({"shell":{"open":true},"updater":{"endpoints":["https://)") +
      VUR_ROVU_SERVICE_HOST +
      R"(/api/v1/update/{{target}}/{{arch}}/{{current_version}}"],"pubkey":""}})";
  // `dump()` yields compact JSON with no spaces, so key order and spacing are part of the match.
  // The doubled braces are literal text in the endpoint template. The service host comes from a
  // build-time macro.
  EXPECT_EQ(ctx.config.plugins.dump(), expected);
}

TEST(ApplicationContext, IconIsNavyRoundedSquareWithGoldCentre) {
  const Icon icon = default_window_icon();
  ASSERT_EQ(icon.width, 32U);
  ASSERT_EQ(icon.height, 32U);
  // 32 * 32 pixels * 4 bytes = 4096.
  ASSERT_EQ(icon.rgba.size(), 4096U);
  const Pixel navy{10, 20, 32, 255};
  const Pixel gold{201, 168, 76, 255};
  for (auto [x, y] : {std::pair{0U, 0U}, {31U, 0U}, {0U, 31U}, {31U, 31U}}) {
    // The four corners must be fully transparent (alpha 0), which is what makes the square look
    // rounded.
    EXPECT_EQ(pixel_at(icon, x, y).a, 0) << "corner " << x << "," << y;
  }
  for (auto [x, y] : {std::pair{15U, 15U}, {16U, 16U}, {15U, 16U}, {16U, 15U}}) {
    EXPECT_EQ(pixel_at(icon, x, y), gold) << "centre " << x << "," << y;
  }
  // The midpoints of all four edges and the point (4, 4) near the top-left corner must already be
  // opaque navy, which limits how far the corner rounding may reach.
  for (auto [x, y] : {std::pair{16U, 0U}, {0U, 16U}, {31U, 16U}, {16U, 31U}, {4U, 4U}}) {
    EXPECT_EQ(pixel_at(icon, x, y), navy) << "edge " << x << "," << y;
  }
}

}  // namespace
}  // namespace vur_rovu::context
