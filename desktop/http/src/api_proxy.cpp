/*
 * Turns the command's JSON `request` argument into one call on an HttpClient and its result into
 * the command's answer. api_proxy_command reads the argument first and answers a reading failure
 * at once, on the calling thread, with the frame's invalid-args text. Otherwise api_proxy hands
 * the request to the client's perform. An error text from the client passes through unchanged. The
 * overloads without a client use HttpClient::shared().
 */
#include "vur_rovu/desktop/http/api_proxy.hpp"

#include "vur_rovu/desktop/http/http_client.hpp"
#include "vur_rovu/shell/args.hpp"

namespace vur_rovu::desktop::http {

void api_proxy(ProxyRequest request, CommandCompletion done, HttpClient& client) {
  client.perform(std::move(request), [done = std::move(done)](Result<ProxyResponse> r) {
    if (!r) {
      done(tl::unexpected(std::move(r.error())));
      return;
    }
    // Moving the response picks the to_json overload that takes the body over instead of copying
    // it.
    done(to_json(std::move(*r)));
  });
}

void api_proxy(ProxyRequest request, CommandCompletion done) {
  api_proxy(std::move(request), std::move(done), HttpClient::shared());
}

void api_proxy_command(const nlohmann::ordered_json& request_arg, CommandCompletion done,
                       HttpClient& client) {
  auto request = read_proxy_request(request_arg);
  if (!request) {
    done(tl::unexpected(shell::invalid_args_text("request", "api_proxy", request.error())));
    return;
  }
  api_proxy(std::move(*request), std::move(done), client);
}

void api_proxy_command(const nlohmann::ordered_json& request_arg, CommandCompletion done) {
  api_proxy_command(request_arg, std::move(done), HttpClient::shared());
}

}  // namespace vur_rovu::desktop::http
