/*
 * Tests the command router at two levels. find_command looks up names in the table, and
 * run_command drives a command body as a coroutine until its answer reaches a Responder.
 * CapturingSink turns that one delivered answer into a blocking wait. RoutedApp starts a headless
 * application with the router installed and calls it like the page's bridge. Registered commands
 * get their own answers, and unknown names fall through to the framework's not-found text.
 * OneShotServer gives api_proxy a loopback HTTP endpoint that answers a single request.
 */
#include "vur_rovu/desktop/command_router.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "routed_app.hpp"
#include "vur_rovu/desktop/app_state.hpp"
#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/headless/backend.hpp"

namespace vur_rovu::desktop {
namespace {

using namespace std::chrono_literals;
using shell::headless::HeadlessBackend;

// Lookup is an exact byte match: case, surrounding spaces, a trailing newline, a prefix or an
// extension of a name all return nullptr.
TEST(CommandRouter, MatchesNamesByteForByte) {
  for (std::string_view name : {"start_voice_call", "end_voice_call", "toggle_mute"}) {
    const CommandEntry* entry = find_command(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->name, name);
  }
  for (std::string_view name :
       {"", "Toggle_mute", "toggle_mute ", " toggle_mute", "toggle_mut", "toggle_mutee",
        "TOGGLE_MUTE", "plugin:x|toggle_mute", "Encrypt_message", "start_voice_call\n",
        "start_voice_calls_and_more_than_any_name"}) {
    EXPECT_EQ(find_command(name), nullptr) << "'" << name << "'";
  }
  // Built with an explicit length of 12 so the string keeps its trailing NUL byte; a plain literal
  // would stop at the NUL.
  const std::string with_nul("toggle_mute\0", 12);
  EXPECT_EQ(find_command(with_nul), nullptr);
}

// Collects the one answer of a call.
class CapturingSink final : public shell::ReplySink {
 public:
  // A std::promise takes a value only once, so this sink can receive one answer; a second deliver
  // would throw.
  void deliver(bool ok, shell::Json value) override { promise_.set_value({ok, std::move(value)}); }
  std::pair<bool, shell::Json> wait() {
    // get_future may be called only once per promise, so wait() can be used once for each sink.
    auto future = promise_.get_future();
    return future.get();
  }

 private:
  std::promise<std::pair<bool, shell::Json>> promise_;
};

// The keys are inserted in this order, and the test expects the dump to keep that order.
asio::awaitable<CommandAnswer> ordered_record(CommandCall& /*call*/) {
  Json out = Json::object();
  out["ratchet_key"] = "a";
  out["counter"] = 1;
  out["previous_counter"] = 0;
  out["nonce"] = nullptr;
  co_return out;
}

asio::awaitable<CommandAnswer> failing(CommandCall& /*call*/) {
  co_return fail("Nonce must be 16 bytes");
}

TEST(CommandFrame, AnswersThroughTheResponder) {
  struct Case {
    CommandBody body;
    bool ok;
    std::string json;
  };
  const Case cases[] = {
      {&ordered_record, true,
       R"({"ratchet_key":"a","counter":1,"previous_counter":0,"nonce":null})"},
      {&failing, false, R"("Nonce must be 16 bytes")"},
  };
  for (const auto& c : cases) {
    auto sink = std::make_shared<CapturingSink>();
    shell::Invocation invocation;
    invocation.command = "cmd";
    invocation.body = Json::object();
    invocation.responder = shell::Responder("cmd", sink);
    asio::io_context io;
    // The coroutine is detached, and io.run() returns once it has finished. The answer is then
    // already in the sink, so wait() does not block.
    asio::co_spawn(io, run_command(c.body, std::move(invocation)), asio::detached);
    io.run();
    const auto [ok, value] = sink->wait();
    EXPECT_EQ(ok, c.ok) << c.json;
    EXPECT_EQ(value.dump(), c.json);
  }
}

// The router installed in a headless application, called the way the page's bridge calls.
class RoutedApp : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::HeadlessRouterApp::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    app_ = std::move(*started);
  }

  HeadlessBackend::Answer invoke(std::string_view cmd, const Json& args) {
    return app_->invoke(cmd, args);
  }

  std::unique_ptr<testing::HeadlessRouterApp> app_;
};

// Every case must fail. Registered commands answer with their own refusal or argument error. An
// unregistered name, such as a different case or a trailing space, falls through to the framework
// and gets "Command <name> not found" with the name inserted as given. The api_proxy cases show
// its request must be an object or a four-element array, and that an ftp URL fails when the
// request is built.
TEST_F(RoutedApp, RoutesRegisteredCommandsAndLeavesOthersToTheFramework) {
  struct Case {
    const char* cmd;
    Json args;
    std::string rejection;
  };
  const Case cases[] = {
      {"toggle_mute", Json::object(), "Voice calls are not yet available in the desktop app."},
      {"end_voice_call", Json::object(), "Voice calls are not yet available in the desktop app."},
      {"start_voice_call", Json::object(),
       "invalid args `peerId` for command `start_voice_call`: command start_voice_call missing "
       "required key peerId"},
      {"start_voice_call", Json::parse(R"({"peerId":"p","profile":null})"),
       "Voice calls are not yet available in the desktop app. The audio engine requires a "
       "dedicated thread architecture that is under development."},
      {"Toggle_mute", Json::object(), "Command Toggle_mute not found"},
      {"toggle_mute ", Json::object(), "Command toggle_mute  not found"},
      {"", Json::object(), "Command  not found"},
      {"Encrypt_message", Json::object(), "Command Encrypt_message not found"},
      {"api_proxy", Json::object(),
       "invalid args `request` for command `api_proxy`: command api_proxy missing required key "
       "request"},
      {"api_proxy", Json::parse(R"({"request":["GET","http://127.0.0.1:9/"]})"),
       "invalid args `request` for command `api_proxy`: invalid length 2, expected struct "
       "ProxyRequest with 4 elements"},
      {"api_proxy",
       Json::parse(R"({"request":{"method":"GET","url":"ftp://example.com/","headers":{}}})"),
       "Request failed: builder error for url (ftp://example.com/)"},
  };
  for (const auto& c : cases) {
    const HeadlessBackend::Answer answer = invoke(c.cmd, c.args);
    EXPECT_FALSE(answer.ok) << "'" << c.cmd << "'";
    EXPECT_EQ(answer.value, Json(c.rejection)) << "'" << c.cmd << "'";
  }
}

// A one-shot HTTP server on loopback: answers the first request with a fixed response.
class OneShotServer {
 public:
  // The address's port is zero after value initialisation, so bind picks a free loopback port and
  // getsockname reads it back. Any failing step aborts the process.
  OneShotServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::abort();
    }
    port_ = ntohs(addr.sin_port);
    // The thread accepts a single connection and reads until the blank line that ends the request
    // headers. It then writes the fixed 201 response and closes the connection.
    thread_ = std::thread([this] {
      const int conn = ::accept(listener_, nullptr, nullptr);
      if (conn < 0) return;
      std::string request;
      char buf[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(conn, buf, sizeof buf);
        // End of stream or a read error stops reading, and the fixed response is sent anyway.
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      const std::string response =
          "HTTP/1.1 201 Created\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
          "Connection: close\r\n\r\nhi";
      [[maybe_unused]] const ssize_t written = ::write(conn, response.data(), response.size());
      ::close(conn);
    });
  }
  ~OneShotServer() {
    thread_.join();
    ::close(listener_);
  }
  [[nodiscard]] unsigned short port() const { return port_; }

 private:
  int listener_ = -1;
  unsigned short port_ = 0;
  std::thread thread_;
};

// api_proxy accepts the lowercase method "get". Its answer is an object with status, headers and
// body in that order. Header names come back lowercase, as "content-type" for the server's
// "Content-Type".
TEST_F(RoutedApp, ApiProxyAnswersTheResponseRecordInDeclarationOrder) {
  OneShotServer server;
  Json request = Json::object();
  request["method"] = "get";
  request["url"] = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
  request["headers"] = Json::object();
  Json args = Json::object();
  args["request"] = request;
  const HeadlessBackend::Answer answer = invoke("api_proxy", args);
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  ASSERT_TRUE(answer.value.is_object());
  std::vector<std::string> keys;
  for (auto it = answer.value.begin(); it != answer.value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "headers", "body"}));
  EXPECT_EQ(answer.value["status"], 201);
  EXPECT_EQ(answer.value["body"], "hi");
  EXPECT_EQ(answer.value["headers"]["content-type"], "text/plain");
}

}  // namespace
}  // namespace vur_rovu::desktop
