#include <array>

#include "vur_rovu/context/application_context.hpp"

namespace vur_rovu::context {
namespace {

// Shown until the web interface's build output is embedded in its place.
constexpr std::string_view kPlaceholderPage = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Vur Rovu</title>
<style>
  html, body { height: 100%; margin: 0; }
  body { display: flex; align-items: center; justify-content: center;
         background: #0a1420; color: #e8e2d0; font-family: system-ui, sans-serif; }
  main { text-align: center; }
  h1 { color: #c9a84c; font-weight: 600; margin: 0 0 0.5rem; }
</style>
</head>
<body>
<main>
  <h1>Vur Rovu</h1>
  <p>The web interface is not part of this build yet.</p>
</main>
</body>
</html>
)";

constexpr std::array<EmbeddedFile, 1> kFiles = {
    EmbeddedFile{"index.html", "text/html", kPlaceholderPage},
};

}  // namespace

const EmbeddedFile* Assets::find(std::string_view path) const noexcept {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  for (const auto& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

Assets embedded_assets() noexcept { return Assets{kFiles}; }

}  // namespace vur_rovu::context
