#include "http_commands.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>

#include "vur_rovu/desktop/http/api_proxy.hpp"

namespace vur_rovu::desktop {
namespace {

// Starts the request and resumes the task with its answer. A named type rather than a lambda
// with captures: g++ 12 copies capturing lambdas in coroutine bodies bytewise, which breaks
// the short-string buffers of the captured request.
struct ProxyInitiation {
  http::ProxyRequest request;

  template <class Handler>
  void operator()(Handler handler) {
    auto executor = asio::get_associated_executor(handler);
    auto shared = std::make_shared<Handler>(std::move(handler));
    // The client answers on its own I/O thread, or at once when nothing could be sent; the
    // answer goes back to the task's executor either way.
    http::api_proxy(std::move(request), [shared, executor](http::CommandAnswer answer) {
      asio::post(executor, [shared, a = std::move(answer)]() mutable { (*shared)(std::move(a)); });
    });
  }
};

}  // namespace

asio::awaitable<CommandAnswer> api_proxy(CommandCall& call) {
  auto request = call.record("request", &http::read_proxy_request);
  if (!request) co_return fail(std::move(request.error()));
  ProxyInitiation initiation{std::move(*request)};
  CommandAnswer answer =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(CommandAnswer)>(
          std::move(initiation), asio::use_awaitable);
  co_return answer;
}

}  // namespace vur_rovu::desktop
