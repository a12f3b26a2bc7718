// One encrypt_message + decrypt_message round (a 32-byte text) three ways: the engine alone,
// the two command bodies in their frame (argument reading, Base64, JSON, the store's lock),
// and the whole road through the router of a headless application (IPC message, invoke key,
// runtime task, answer). The WebKit bridge figure comes from the end-to-end script.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "../src/commands/ratchet_commands.hpp"
#include "../test/routed_app.hpp"
#include "vur_rovu/base/base64.hpp"
#include "vur_rovu/desktop/app_state.hpp"
#include "vur_rovu/desktop/command_router.hpp"
#include "vur_rovu/ratchet.h"
#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/headless/backend.hpp"

namespace vur_rovu::desktop {
namespace {

// Only the first bytes are listed; the rest of each 32-byte array is zero.
constexpr std::array<std::uint8_t, 32> kSecret = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::array<std::uint8_t, 32> kSpkSecret = {9, 8, 7, 6, 5, 4, 3, 2, 1};
const std::string kText(32, 'x');

// The X25519 public key of kSpkSecret, taken from a responder session's ratchet key.
std::array<std::uint8_t, 32> spk_public() {
  // The probe session is discarded; only its ratchet public key, derived from kSpkSecret, is kept
  // for the Alice side.
  auto probe = crypto::TripleRatchet::initialize_bob(kSecret, kSpkSecret, {});
  std::array<std::uint8_t, 32> out{};
  std::copy(probe.ratchet_public_key().begin(), probe.ratchet_public_key().end(), out.begin());
  return out;
}

void BM_EngineRound(benchmark::State& state) {
  const auto spk = spk_public();
  // Alice's session uses Bob's public key and Bob's uses the secret half, so each message Alice
  // encrypts decrypts on Bob's side in the same iteration.
  auto alice = crypto::TripleRatchet::initialize_alice(kSecret, spk, {});
  auto bob = crypto::TripleRatchet::initialize_bob(kSecret, kSpkSecret, {});
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(kText.data());
  for (auto _ : state) {
    auto message = alice.encrypt(std::span<const std::uint8_t>(bytes, kText.size()));
    auto plain = bob.decrypt(*message);
    benchmark::DoNotOptimize(plain);
  }
}
BENCHMARK(BM_EngineRound);

// Each side names the other as peer: Alice's session is keyed by b and Bob's by a, which is why
// encrypt uses b and decrypt uses a. Both KEM fields are empty strings.
Json init_args(bool alice) {
  Json a = Json::object();
  a["peerDeviceId"] = alice ? "b" : "a";
  a["sharedSecretB64"] = base::base64_encode(kSecret);
  if (alice) {
    a["theirSpkB64"] = base::base64_encode(spk_public());
    a["theirKemEkB64"] = "";
  } else {
    a["ourSpkSecretB64"] = base::base64_encode(kSpkSecret);
    a["ourKemSpkDkB64"] = "";
  }
  return a;
}

// Runs one command body on a fresh io_context. io.run returns only once the coroutine has ended,
// so payload and states, which the CommandCall points to, outlive the call.
CommandAnswer run(CommandBody body, std::string_view name, const Json& args,
                  const shell::StateRegistry& states) {
  asio::io_context io;
  std::optional<CommandAnswer> answer;
  const shell::InvokeBody payload = args;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        CommandCall call(name, payload, &states);
        answer = co_await body(call);
      },
      asio::detached);
  io.run();
  return std::move(*answer);
}

void BM_CommandBodiesRound(benchmark::State& state) {
  shell::StateRegistry states;
  // One AppState in a shared registry lets the init calls and every later encrypt and decrypt see
  // the same sessions.
  states.manage(std::make_shared<AppState>());
  // A CommandAnswer tests false on failure; if either init fails, the benchmark is skipped.
  if (!run(&init_ratchet_alice, "init_ratchet_alice", init_args(true), states) ||
      !run(&init_ratchet_bob, "init_ratchet_bob", init_args(false), states)) {
    state.SkipWithError("init failed");
    return;
  }
  Json enc = Json::object();
  enc["peerDeviceId"] = "b";
  enc["plaintext"] = kText;
  for (auto _ : state) {
    auto message = run(&encrypt_message, "encrypt_message", enc, states);
    Json dec = Json::object();
    dec["peerDeviceId"] = "a";
    // The encrypt answer is passed unchanged as the encrypted argument.
    dec["encrypted"] = std::move(*message);
    auto plain = run(&decrypt_message, "decrypt_message", dec, states);
    if (!plain) state.SkipWithError("decrypt failed");
    // The answers as the frame writes them.
    benchmark::DoNotOptimize(plain->dump());
  }
}
BENCHMARK(BM_CommandBodiesRound);

void BM_HeadlessRouterRound(benchmark::State& state) {
  // Unlike the other two rounds, each invoke here goes through the router and its runtime; the
  // init answers are not checked.
  auto app = testing::HeadlessRouterApp::start();
  if (!app) {
    state.SkipWithError(app.error().c_str());
    return;
  }
  auto invoke = [&](const char* cmd, const Json& args) { return (*app)->invoke(cmd, args); };
  invoke("init_ratchet_alice", init_args(true));
  invoke("init_ratchet_bob", init_args(false));
  Json enc = Json::object();
  enc["peerDeviceId"] = "b";
  enc["plaintext"] = kText;
  for (auto _ : state) {
    auto message = invoke("encrypt_message", enc);
    Json dec = Json::object();
    dec["peerDeviceId"] = "a";
    dec["encrypted"] = std::move(message.value);
    auto plain = invoke("decrypt_message", dec);
    if (!plain.ok) state.SkipWithError("decrypt failed");
  }
}
// Real time is measured because the work runs on the application's threads, not the benchmark's.
BENCHMARK(BM_HeadlessRouterRound)->UseRealTime();

}  // namespace
}  // namespace vur_rovu::desktop

BENCHMARK_MAIN();
