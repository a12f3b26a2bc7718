/*
 * Builds the application's fixed configuration record from compile-time constants: identity, the
 * single main window, the security policy, build and packaging paths, plug-in settings, a drawn
 * window icon, package facts, the given asset tables and the permission set. The service host must
 * come from the build, and the updater endpoint is derived from it. The icon is computed pixel by
 * pixel. Nothing here reads files or the environment.
 */
#include "vur_rovu/context/application_context.hpp"

#include <algorithm>
#include <cmath>

namespace vur_rovu::context {
namespace {

#ifndef VUR_ROVU_SERVICE_HOST
#error "VUR_ROVU_SERVICE_HOST must be set by the build"
#endif
// The build must define the host as a string literal; the #error above stops compilation when it
// is missing.
constexpr std::string_view kServiceHost = VUR_ROVU_SERVICE_HOST;

constexpr std::string_view kPackageName = "vur-link-desktop";
constexpr std::string_view kDescription =
    "Vur Rovu desktop client for Vur Link messaging, with native post-quantum cryptography";
constexpr std::string_view kAuthors = "Vur Link <desktop@vurlink.com>";

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kNavy{10, 20, 32};
constexpr Rgb kGold{201, 168, 76};
constexpr double kCornerRadius = 7.0;
constexpr double kMarkRadius = 5.0;

}  // namespace

std::string_view service_host() noexcept { return kServiceHost; }

// The doubled braces stay literal in the result, e.g. "{{target}}", as placeholders for the
// updater to fill.
std::string update_endpoint() {
  return "https://" + std::string(kServiceHost) +
         "/api/v1/update/{{target}}/{{arch}}/{{current_version}}";
}

Icon default_window_icon() {
  Icon icon{kIconSide, kIconSide, std::vector<std::uint8_t>(kIconBytes, 0)};
  const double side = kIconSide;
  const double centre = side / 2.0;
  for (std::uint32_t y = 0; y < kIconSide; ++y) {
    for (std::uint32_t x = 0; x < kIconSide; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      // Distance outside the square shrunk by the corner radius: > radius means the pixel lies
      // in a rounded-off corner.
      const double dx = std::max({kCornerRadius - px, px - (side - kCornerRadius), 0.0});
      const double dy = std::max({kCornerRadius - py, py - (side - kCornerRadius), 0.0});
      if (std::hypot(dx, dy) > kCornerRadius) continue;
      // Pixel (16,16) lies about 0.71 from the centre and is gold; pixel (16,22) lies about 6.52
      // away and is navy.
      const bool mark = std::hypot(px - centre, py - centre) <= kMarkRadius;
      const Rgb c = mark ? kGold : kNavy;
      // Four bytes per pixel, rows from the top, so pixel (x, y) starts at byte (y * 32 + x) * 4.
      std::uint8_t* p = &icon.rgba[(std::size_t{y} * kIconSide + x) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 255;
    }
  }
  return icon;
}

ApplicationContext generate_context(Assets assets) {
  ApplicationContext ctx;
  // {0, 1, 0} is written separately from kVersion's "0.1.0", so the two must change together.
  ctx.config.identity = Identity{
      std::string(kProductName), std::string(kVersion), {0, 1, 0}, std::string(kIdentifier)};

  WindowConfig main;
  main.label = std::string(kMainWindowLabel);
  main.page = "index.html";
  main.title = std::string(kProductName);
  main.width = 1200;
  main.height = 800;
  main.min_width = 800;
  main.min_height = 600;
  main.center = true;
  ctx.config.windows.push_back(std::move(main));

  ctx.config.security.content_security_policy = std::string(kContentSecurityPolicy);
  ctx.config.build = BuildConfig{std::string(kDevUrl), std::string(kFrontendDist)};
  ctx.config.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico",    "icons/icon.png"};

  nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
  plugins["shell"]["open"] = true;
  // The endpoint sits alone in an array, and the keys keep insertion order because the json is
  // ordered.
  plugins["updater"]["endpoints"] = nlohmann::ordered_json::array({update_endpoint()});
  plugins["updater"]["pubkey"] = "";
  ctx.config.plugins = std::move(plugins);

  ctx.default_window_icon = default_window_icon();
  ctx.package_info =
      PackageInfo{std::string(kProductName), std::string(kVersion), std::string(kPackageName),
                  std::string(kDescription), std::string(kAuthors)};
  // Assets holds only spans and views over constant tables, so this copy shares the embedded data.
  ctx.assets = assets;
  ctx.permissions = permission_set();
  return ctx;
}

ApplicationContext context_thread_body(Assets assets) { return generate_context(assets); }

}  // namespace vur_rovu::context
