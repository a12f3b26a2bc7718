#pragma once

// Loopback servers for the tests (a node process) and a test certificate authority made with
// the openssl tool. Started once per test process.

#include <string>

namespace vur_rovu::desktop::http::testing {

struct TestServers {
  std::string dir;     // holds ca.pem, server.pem, server.key
  std::string ca_pem;  // the test CA, as PEM text
  int http = 0;
  int https = 0;
  int raw = 0;
  int proxy1 = 0;
  int proxy2 = 0;

  [[nodiscard]] std::string http_url(const std::string& path) const;
  [[nodiscard]] std::string https_url(const std::string& path) const;
  [[nodiscard]] std::string raw_url(const std::string& path) const;
};

// Starts the servers on first use; a failure aborts the test process with a message.
const TestServers& test_servers();

}  // namespace vur_rovu::desktop::http::testing
