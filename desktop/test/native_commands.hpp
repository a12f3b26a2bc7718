#pragma once

// The native commands over the crypto engine and the application state, called the way the
// page's bridge calls them: through the router installed in a headless application. The
// fixtures and helpers of the command groups' tests.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log_capture.hpp"
#include "routed_app.hpp"
#include "vur_rovu/base/base64.hpp"
#include "vur_rovu/bundle.h"
#include "vur_rovu/desktop/app_state.hpp"
#include "vur_rovu/desktop/command_router.hpp"
#include "vur_rovu/desktop/log.hpp"
#include "vur_rovu/hybrid_keys.h"
#include "vur_rovu/ratchet.h"
#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/headless/backend.hpp"

// In a namespace of their own: the tests' constants and helpers share names with the commands'
// own (an inline variable of another type under the same name would be one object).
namespace vur_rovu::desktop::command_tests {

using testing::LogCapture;
using namespace std::chrono_literals;
using shell::headless::HeadlessBackend;
using Answer = HeadlessBackend::Answer;

// The text as the tests expect it. Not inline and not named as the commands' own constant (a
// string_view in this namespace): one inline name of two types would be one symbol.
constexpr const char* kNoKeypairText = "No identity keypair generated";
inline constexpr std::string_view kProtocol =
    "V2 (Vur Protocol \xE2\x80\x94 VPQX3DH + Triple Ratchet + Ascon-AEAD128)";

inline std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

inline std::vector<std::uint8_t> unb64(const Json& text) {
  auto bytes = base::base64_decode(text.get<std::string>());
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

inline std::string b64(std::span<const std::uint8_t> bytes) { return base::base64_encode(bytes); }
inline std::string b64_of_size(std::size_t n, std::uint8_t fill = 7) {
  return base::base64_encode(std::vector<std::uint8_t>(n, fill));
}

inline std::string invalid_args(std::string_view key, std::string_view cmd,
                                std::string_view inner) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
         "`: " + std::string(inner);
}

class NativeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    LogCapture::get().clear();
    state_ = std::make_shared<AppState>();
    auto started = testing::HeadlessRouterApp::start(state_);
    ASSERT_TRUE(started.has_value()) << started.error();
    app_ = std::move(*started);
  }

  std::future<Answer> invoke_async(std::string_view cmd, const Json& args) {
    return app_->invoke_async(cmd, args);
  }

  Answer invoke(std::string_view cmd, const Json& args = Json::object()) {
    return app_->invoke(cmd, args);
  }

  // The answer's value on success; fails the test (naming the call) otherwise.
  Json ok(std::string_view cmd, const Json& args = Json::object()) {
    Answer a = invoke(cmd, args);
    EXPECT_TRUE(a.ok) << cmd << " " << args.dump() << " -> " << a.value.dump();
    return a.value;
  }

  // A keypair in the slot; answers it.
  Json keypair() { return ok("generate_keypair"); }

  // A prekey bundle of a peer made by the engine itself, in the object form.
  struct Peer {
    std::optional<crypto::HybridIdentityKeyPair> identity;
    std::optional<crypto::HybridSignedPreKey> prekey;
    Json bundle;
  };
  static Peer make_peer() {
    Peer p;
    auto identity = crypto::HybridIdentityKeyPair::generate();
    EXPECT_TRUE(identity.has_value());
    p.identity.emplace(std::move(*identity));
    auto prekey = p.identity->generate_signed_prekey(77);
    EXPECT_TRUE(prekey.has_value());
    p.prekey.emplace(std::move(*prekey));
    Json spk = Json::object();
    spk["id"] = p.prekey->id;
    spk["public_key"] = b64(p.prekey->public_key);
    spk["kem_public_key"] = b64(p.prekey->kem_public_key);
    spk["classical_signature"] = b64(p.prekey->classical_signature);
    spk["pq_signature"] = b64(p.prekey->pq_signature);
    spk["timestamp"] = p.prekey->timestamp;
    p.bundle = Json::object();
    p.bundle["identity_key"] = b64(p.identity->identity_key());
    p.bundle["identity_dh_key"] = b64(p.identity->dh_public_key());
    p.bundle["pq_identity_key"] = b64(p.identity->pq_verifying_key());
    p.bundle["kem_identity_key"] = b64(p.identity->kem_encapsulation_key());
    p.bundle["signed_pre_key"] = spk;
    return p;
  }

  std::shared_ptr<AppState> state_;
  std::unique_ptr<testing::HeadlessRouterApp> app_;
};

inline std::vector<std::string> lines_with(std::string_view text) {
  std::vector<std::string> out;
  for (auto& line : LogCapture::get().lines()) {
    if (line.find(text) != std::string::npos) out.push_back(line);
  }
  return out;
}

// Two sessions in one store: "bob" is our initiator session towards Bob, "alice" our
// responder session towards Alice, opened from the same secret and prekey.
struct SessionPair {
  std::string secret = b64_of_size(32, 0x42);
  std::optional<crypto::HybridIdentityKeyPair> bob_identity;
  std::optional<crypto::HybridSignedPreKey> bob_prekey;
};

class RatchetCommands : public NativeCommands {
 protected:
  void SetUp() override {
    NativeCommands::SetUp();
    auto identity = crypto::HybridIdentityKeyPair::generate();
    ASSERT_TRUE(identity.has_value());
    pair_.bob_identity.emplace(std::move(*identity));
    auto prekey = pair_.bob_identity->generate_signed_prekey(1);
    ASSERT_TRUE(prekey.has_value());
    pair_.bob_prekey.emplace(std::move(*prekey));
  }

  Json alice_args(std::string peer) {
    Json a = Json::object();
    a["peerDeviceId"] = std::move(peer);
    a["sharedSecretB64"] = pair_.secret;
    a["theirSpkB64"] = b64(pair_.bob_prekey->public_key);
    a["theirKemEkB64"] = b64(pair_.bob_prekey->kem_public_key);
    return a;
  }
  Json bob_args(std::string peer) {
    Json a = Json::object();
    a["peerDeviceId"] = std::move(peer);
    a["sharedSecretB64"] = pair_.secret;
    a["ourSpkSecretB64"] = b64(pair_.bob_prekey->spk_secret.span());
    a["ourKemSpkDkB64"] = b64(pair_.bob_prekey->kem_spk_dk.span());
    return a;
  }
  void open_both() {
    EXPECT_EQ(ok("init_ratchet_alice", alice_args("bob")), nullptr);
    EXPECT_EQ(ok("init_ratchet_bob", bob_args("alice")), nullptr);
  }
  Json encrypt(const std::string& peer, const std::string& text) {
    Json a = Json::object();
    a["peerDeviceId"] = peer;
    a["plaintext"] = text;
    return ok("encrypt_message", a);
  }
  Answer decrypt(const std::string& peer, const Json& encrypted) {
    Json a = Json::object();
    a["peerDeviceId"] = peer;
    a["encrypted"] = encrypted;
    return invoke("decrypt_message", a);
  }
  Json status(const std::string& peer) {
    Json a = Json::object();
    a["peerDeviceId"] = peer;
    return ok("session_status", a);
  }

  SessionPair pair_;
};

}  // namespace vur_rovu::desktop::command_tests
