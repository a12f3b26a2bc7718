// Load check and overhead of the `api_proxy` client against a loopback server, next to the same
// requests made with plain libcurl. A wrong or missing answer ends the run with a failure.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "root_certificates.hpp"
#include "test_server.hpp"
#include "vur_rovu/desktop/http/api_proxy.hpp"
#include "vur_rovu/desktop/http/http_client.hpp"

namespace vur_rovu::desktop::http {
namespace {

using testing::test_servers;
using Json = nlohmann::ordered_json;

// Exits the whole process with status 1, so a wrong answer can never end up as a timing; it may be
// called from the client's I/O thread inside a completion.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "load check failed: %s\n", what.c_str());
  std::exit(1);
}

// The lookup answers every proxy variable as unset, so no proxy from the environment is used.
// Trust is the test CA alone or, with builtin_sized_trust, the built-in roots followed by the test
// CA.
ClientOptions bench_options(bool builtin_sized_trust = false) {
  ClientOptions o;
  o.environment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  std::string pem = test_servers().ca_pem;
  if (builtin_sized_trust) {
    // The production list plus the test CA: the same parsing cost as in production.
    const auto roots = builtin_root_certificates();
    pem = std::string(reinterpret_cast<const char*>(roots.data()), roots.size()) + pem;
  }
  o.trust_anchors_pem_for_tests = pem;
  return o;
}

// Call i asks for /item/i and sends x-call: i; check_answer then expects status 200 and the body
// "item i", for example "item 7" for call 7.
Json item_request(const std::string& base, std::size_t i) {
  return Json{{"method", "GET"},
              {"url", base + "/item/" + std::to_string(i)},
              {"headers", Json{{"x-call", std::to_string(i)}}},
              {"body", nullptr}};
}

void check_answer(const CommandAnswer& a, std::size_t i) {
  if (!a) fail("call " + std::to_string(i) + ": " + a.error());
  if (a->at("status") != 200 || a->at("body") != "item " + std::to_string(i)) {
    fail("call " + std::to_string(i) + " answered " + a->dump());
  }
}

// `count` calls in flight at once through the command body; waits for all answers.
void run_concurrent(HttpClient& client, const std::string& base, std::size_t count,
                    double& submit_seconds) {
  std::mutex mutex;
  std::condition_variable all_done;
  std::size_t left = count;
  // Only the loop of api_proxy_command calls is timed here, not the wait for answers; the time
  // adds up in submit_seconds across iterations.
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    api_proxy_command(
        item_request(base, i),
        [&, i](CommandAnswer a) {
          check_answer(a, i);
          std::lock_guard lock(mutex);
          // The count drops under the mutex, so the waiter's predicate sees it, and only the last
          // answer notifies.
          if (--left == 0) all_done.notify_one();
        },
        client);
  }
  submit_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::unique_lock lock(mutex);
  // A 60 s bound turns a lost answer into a failure instead of a run that never ends.
  if (!all_done.wait_for(lock, std::chrono::seconds(60), [&] { return left == 0; })) {
    fail(std::to_string(left) + " calls never answered");
  }
}

// libcurl's write callback appends each piece to the std::string in user. Returning the full size
// tells libcurl the piece was taken.
size_t append(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// The same requests with libcurl alone: one multi handle, fresh connections, no checks of ours.
void run_plain_concurrent(const std::string& base, std::size_t count, const std::string& ca_pem) {
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> handles(count);
  std::vector<std::string> bodies(count);
  std::vector<curl_slist*> headers(count, nullptr);
  // With CURL_BLOB_NOCOPY libcurl reads ca_pem in place, so the caller's string must outlive every
  // handle; it does, because the handles are cleaned up before this function returns.
  curl_blob blob{const_cast<char*>(ca_pem.data()), ca_pem.size(), CURL_BLOB_NOCOPY};
  for (std::size_t i = 0; i < count; ++i) {
    CURL* e = curl_easy_init();
    const std::string url = base + "/item/" + std::to_string(i);
    headers[i] = curl_slist_append(nullptr, ("x-call: " + std::to_string(i)).c_str());
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers[i]);
    // Fresh connections, no reuse, HTTP/1.1 and an empty proxy match what the client sets for each
    // hop, so both paths open the same kind of connection.
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &bodies[i]);
    curl_multi_add_handle(multi, e);
    handles[i] = e;
  }
  // running starts at 1 so the loop is entered; the poll waits up to 1000 ms, and only while
  // transfers remain.
  int running = 1;
  while (running > 0) {
    curl_multi_perform(multi, &running);
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  for (std::size_t i = 0; i < count; ++i) {
    // Bodies are checked only after every transfer has ended; the status code is not checked.
    if (bodies[i] != "item " + std::to_string(i)) fail("plain call " + std::to_string(i));
    curl_multi_remove_handle(multi, handles[i]);
    curl_easy_cleanup(handles[i]);
    curl_slist_free_all(headers[i]);
  }
  curl_multi_cleanup(multi);
}

std::string base_url(bool tls) {
  return tls ? test_servers().https_url("") : test_servers().http_url("");
}

void BM_ApiProxyConcurrent(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const bool tls = state.range(1) != 0;
  HttpClient client(bench_options());
  double submit = 0;
  for (auto _ : state) run_concurrent(client, base_url(tls), count, submit);
  // Items are iterations times calls: 3 iterations of 1000 calls count as 3000.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // For example, 0.5 s of submitting over 3000 calls gives about 166.7 µs per call.
  state.counters["submit_us_per_call"] =
      benchmark::Counter(submit * 1e6 / static_cast<double>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_ApiProxyConcurrent)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PlainCurlConcurrent(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const bool tls = state.range(1) != 0;
  for (auto _ : state) run_plain_concurrent(base_url(tls), count, test_servers().ca_pem);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainCurlConcurrent)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One call at a time: the latency of a single call.
void BM_ApiProxySequential(benchmark::State& state) {
  // range(0) selects https; a nonzero range(1) adds the built-in roots, so each run includes the
  // cost of parsing the full trust list.
  const bool tls = state.range(0) != 0;
  HttpClient client(bench_options(state.range(1) != 0));
  double submit = 0;
  for (auto _ : state) run_concurrent(client, base_url(tls), 1, submit);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApiProxySequential)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_PlainCurlSequential(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  // This is the same PEM that bench_options builds, so both sequential benchmarks trust the same
  // list.
  std::string pem = test_servers().ca_pem;
  if (state.range(1) != 0) {
    const auto roots = builtin_root_certificates();
    pem = std::string(reinterpret_cast<const char*>(roots.data()), roots.size()) + pem;
  }
  for (auto _ : state) run_plain_concurrent(base_url(tls), 1, pem);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCurlSequential)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
}  // namespace vur_rovu::desktop::http

int main(int argc, char** argv) {
  // 1000 calls in flight at once with fresh connections need that many descriptors, so the soft
  // limit is raised to the hard limit; a failure is ignored.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)vur_rovu::desktop::http::testing::test_servers();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
