// Test-only driver for the ML-DSA-65 cross-check: reads one request per line on standard input
// and answers one line each, so a script can compare us with another implementation.
//
//   sign <seed hex> <message hex>               -> <verifying key hex> <signing key hex> <signature
//   hex> verify <key hex> <message hex> <signature hex> -> ok | <error display text>
//
// An empty byte string is written as "-".
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"
#include "vur_rovu/ml_dsa.h"

namespace {

using vur_rovu::crypto::test::from_hex;
using vur_rovu::crypto::test::to_hex;

std::vector<std::uint8_t> field(const std::string& token) {
  return token == "-" ? std::vector<std::uint8_t>{} : from_hex(token);
}

std::string answer(const std::string& line) {
  namespace vc = vur_rovu::crypto;
  std::istringstream in(line);
  std::string op;
  std::string a;
  std::string b;
  std::string c;
  in >> op >> a >> b;
  if (op == "sign") {
    const auto seed = field(a);
    if (seed.size() != vc::kMlDsa65SeedLen) return "error: seed must be 32 bytes";
    const auto pair =
        vc::ml_dsa_keygen_from_seed(std::span<const std::uint8_t, vc::kMlDsa65SeedLen>(seed));
    auto sig = vc::ml_dsa_sign(pair.signing_key.span(), field(b));
    if (!sig) return sig.error().to_string();
    return to_hex(pair.verifying_key) + " " + to_hex(pair.signing_key.span()) + " " + to_hex(*sig);
  }
  if (op == "verify") {
    in >> c;
    const auto verified = vc::ml_dsa_verify(field(a), field(b), field(c));
    return verified ? "ok" : verified.error().to_string();
  }
  return "error: unknown request " + op;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    try {
      std::cout << answer(line) << '\n';
    } catch (const std::exception& e) {  // malformed hex from the script
      std::cout << "error: " << e.what() << '\n';
    }
  }
  return 0;
}
