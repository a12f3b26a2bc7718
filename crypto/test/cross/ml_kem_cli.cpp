// Test-only driver for the cross-implementation check: one request per input line, one answer
// per output line, all values in hex.
//   keygen_seed <d> <z>   -> <ek> <expanded dk>
//   keygen                -> <seed d||z> <ek>          (random, the public entry point)
//   encaps <ek> <m>       -> <c> <K>  | error <display text>
//   encaps_random <ek>    -> <c> <K>  | error <display text>
//   decaps <seed> <c>     -> <K>      | error <display text>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ml_kem_internal.h"
#include "test_util.h"
#include "vur_rovu/ml_kem.h"

namespace {

using vur_rovu::crypto::test::Bytes;
using vur_rovu::crypto::test::fixed;
using vur_rovu::crypto::test::from_hex;
using vur_rovu::crypto::test::to_hex;
namespace crypto = vur_rovu::crypto;

std::string answer(const std::string& line) {
  std::istringstream in(line);
  std::string op, a, b;
  in >> op >> a >> b;
  if (op == "keygen_seed") {
    const Bytes d = from_hex(a), z = from_hex(b);
    Bytes ek(crypto::ML_KEM_768_ENCAPSULATION_KEY_LEN),
        dk(crypto::ml_kem::kExpandedDecapsulationKeyLen);
    crypto::ml_kem::keygen_internal(
        std::span<std::uint8_t, crypto::ML_KEM_768_ENCAPSULATION_KEY_LEN>(ek.data(), ek.size()),
        std::span<std::uint8_t, crypto::ml_kem::kExpandedDecapsulationKeyLen>(dk.data(), dk.size()),
        fixed<32>(d), fixed<32>(z));
    return to_hex(ek) + " " + to_hex(dk);
  }
  if (op == "keygen") {
    auto pair = crypto::ml_kem_keygen();
    if (!pair) return "error " + pair.error().to_string();
    return to_hex(pair->first.span()) + " " + to_hex(pair->second);
  }
  if (op == "encaps" || op == "encaps_random") {
    const Bytes ek = from_hex(a);
    const Bytes m = op == "encaps" ? from_hex(b) : Bytes{};
    auto r = op == "encaps" ? crypto::ml_kem_encapsulate_with(ek, fixed<32>(m))
                            : crypto::ml_kem_encapsulate(ek);
    if (!r) return "error " + r.error().to_string();
    return to_hex(r->first) + " " + to_hex(r->second.span());
  }
  if (op == "decaps") {
    auto k = crypto::ml_kem::decapsulate(from_hex(a), from_hex(b));
    if (!k) return "error " + k.error().to_string();
    return to_hex(k->span());
  }
  return "error unknown request";
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    try {
      std::cout << answer(line) << '\n';
    } catch (const std::exception& e) {
      std::cout << "error " << e.what() << '\n';
    }
  }
  return 0;
}
