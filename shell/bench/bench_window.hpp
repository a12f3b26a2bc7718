#pragma once

// The benchmarks' window: window "main" showing one page from the application's scheme, its
// calls going to the given handler, under the GTK backend.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/gtk/backend.hpp"

namespace vur_rovu::shell::bench {

inline int run_bench_window(const std::string& name, std::string_view page, Builder builder,
                            InvokeHandler handler) {
  AppConfig config;
  config.product_name = name;
  config.version = "0.1.0";
  WindowConfig window;
  window.title = name;
  window.inner_size = {1200, 800};
  config.windows.push_back(window);
  config.scheme_handler = [page](const SchemeRequest&) {
    SchemeResponse response;
    response.content_type = "text/html";
    response.body.assign(page.begin(), page.end());
    return response;
  };
  builder.invoke_handler(std::move(handler));
  auto app = std::move(builder).build(std::move(config), gtk::make_backend());
  if (!app) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), app.error().c_str());
    return 1;
  }
  return app->run();
}

}  // namespace vur_rovu::shell::bench
