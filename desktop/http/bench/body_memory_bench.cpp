// Peak memory of many `api_proxy` calls in flight at once against a large answer (by default
// 1,000 calls of a 10 MB body from a loopback server). Not a test: it reports what it measured.
//
//   vur_rovu_http_body_memory_bench [calls] [body bytes] [budget MiB, default the client's]

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "test_server.hpp"
#include "vur_rovu/desktop/http/api_proxy.hpp"
#include "vur_rovu/desktop/http/http_client.hpp"

namespace {

using namespace vur_rovu::desktop::http;

// The process's peak resident set so far, from /proc (kB).
long peak_resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t calls = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  const std::size_t size = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10'000'000;
  const auto& servers = testing::test_servers();
  ClientOptions options;
  options.environment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  options.trust_anchors_pem_for_tests = servers.ca_pem;
  if (argc > 3) options.body_budget_bytes = std::strtoul(argv[3], nullptr, 10) << 20U;
  const std::size_t budget = options.body_budget_bytes;
  HttpClient client(std::move(options));

  const nlohmann::ordered_json request{{"method", "GET"},
                                       {"url", servers.http_url("/size/" + std::to_string(size))},
                                       {"headers", nlohmann::ordered_json::object()},
                                       {"body", nullptr}};
  const long before_kb = peak_resident_kb();
  std::mutex mutex;
  std::condition_variable all_done;
  std::size_t left = calls;
  std::size_t answered = 0;
  std::string first_error;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < calls; ++i) {
    // Each answer is dropped as soon as it is checked, as the frame hands it on.
    api_proxy_command(
        request,
        [&](CommandAnswer a) {
          const bool ok = a && a->at("body").get_ref<const std::string&>().size() == size;
          std::lock_guard lock(mutex);
          if (ok) {
            ++answered;
          } else if (first_error.empty()) {
            first_error = a ? "a body of the wrong size" : a.error();
          }
          if (--left == 0) all_done.notify_one();
        },
        client);
  }
  {
    std::unique_lock lock(mutex);
    all_done.wait(lock, [&] { return left == 0; });
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("calls %zu of %zu bytes: %zu answered, %zu failed%s%s\n", calls, size, answered,
              calls - answered, first_error.empty() ? "" : " (first: ", first_error.c_str());
  if (!first_error.empty()) std::printf(")\n");
  std::printf("wall time %.1f s\n", seconds);
  std::printf("body bytes held at once, at most: %.1f MiB (budget %.0f MiB + one body)\n",
              static_cast<double>(client.body_bytes_peak()) / 1048576.0,
              static_cast<double>(budget) / 1048576.0);
  std::printf("peak resident set: %.1f MiB (%.1f MiB before the calls)\n",
              static_cast<double>(peak_resident_kb()) / 1024.0,
              static_cast<double>(before_kb) / 1024.0);
  return answered == calls ? 0 : 1;
}
