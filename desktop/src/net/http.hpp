#pragma once
// A small blocking HTTP client over libcurl: one request in, one reply (status, headers, body) or
// a transport failure out. TLS peers are always verified, only http and https are spoken,
// redirects are followed to https only (and never carry secrets to another origin), and a reply
// body is read against a size cap as it arrives (a streamed reply goes to its sink instead). Safe
// to use from many threads at once; each request borrows an easy handle from a small pool so
// connections are kept alive.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/app_error.hpp"
#include "net/address.hpp"

namespace tess::net {

inline constexpr std::size_t kDefaultMaxReplyBytes = 32u * 1024u * 1024u;
inline constexpr int kMaxRedirects = 5;

struct HttpSettings {
  std::optional<std::string> user_agent;                     // none: no "user-agent" header
  std::optional<std::chrono::milliseconds> connect_timeout;  // none: the library's default
  std::optional<std::chrono::milliseconds> total_timeout;    // from sending to the end of the reply
  // Given up when not one byte arrives for this long (whole seconds); none: never.
  std::optional<std::chrono::seconds> stall_timeout;
  // A body is read against this as it arrives and the transfer stops once it is passed; what is
  // held never grows much beyond it.
  std::size_t max_reply_bytes = kDefaultMaxReplyBytes;
  // Redirects (301, 302, 303, 307, 308) are followed, at most `kMaxRedirects`, to https addresses
  // only; one that may not be followed is answered as it came. 301, 302 and 303 turn the request
  // into a GET without a body; 307 and 308 send it again as it was, and are therefore followed
  // with a body only within the origin (scheme, host and port) first asked. The "authorization"
  // and "cookie" headers never go to another origin. Off: every redirect is answered as it came.
  bool follow_redirects = true;
  // When set, a connection is made only to an address it allows. It judges the address the
  // connection actually uses, after the name was resolved and before a byte is sent (so a name
  // that resolves to a refused address is refused too); a refused address fails the request as a
  // transport failure. No proxy is used then: a proxy would resolve the name where it cannot be
  // judged.
  AddressPolicy allow_address;
  // PEM certificates trusted in place of the system's store (a test's own loopback server).
  std::optional<std::string> trusted_roots_pem;
};

// The settings of both backend clients: the user agent, 30 s in all, 8 s to connect.
HttpSettings backend_http_settings();

enum class Method { Get, Post, Patch, Delete };
std::string_view method_name(Method m);

struct HttpRequest {
  Method method = Method::Get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::optional<std::string> body;
};

// Whether a redirect to `url` may be followed: an absolute https address.
bool redirect_allowed(std::string_view url);
// Whether two absolute addresses have the same origin: scheme, host (letters in any case) and
// port (the scheme's own when none is named). The credentials and the body of a request to one
// may go to the other.
bool same_origin(std::string_view a, std::string_view b);

struct HttpReply {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, values as received
  std::string body;
  // Set when the status and headers arrived but the body could not be read whole (connection
  // lost, time-out, over the size cap); `body` then holds what did arrive.
  std::optional<std::string> body_error;
  // The body was cut because it went past the size cap: the server sent it all, and sent too much
  // (a lost connection or a time-out leaves this false).
  bool body_over_cap = false;

  // The first header of that name (lower-case), as received.
  std::optional<std::string_view> header(std::string_view lower_name) const;
  bool success() const { return status >= 200 && status <= 299; }
};

// No reply at all: connection refused, DNS or TLS failure, time-out before the headers.
struct TransportError {
  std::string text;
};

// The receiving end of a streamed reply (a large download that must not be held in memory).
struct StreamSink {
  // Called once with the final status and headers (body empty); false ends the exchange there.
  std::function<bool(const HttpReply& head)> on_head;
  // Called for each piece of the body as it arrives; false ends the exchange there.
  std::function<bool(std::string_view chunk)> on_chunk;
};

class HttpClient {
 public:
  // Fails with Network (the library's description) when the library cannot be set up.
  static Result<std::shared_ptr<HttpClient>> create(HttpSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  std::expected<HttpReply, TransportError> send(const HttpRequest& request) const;
  // Like `send`, but hands the body to `sink` piece by piece (no size cap, nothing kept): the
  // reply carries the status and headers, an empty body, and `body_error` when the body could
  // not be read to its end. An exchange that the sink ended answers without `body_error`.
  std::expected<HttpReply, TransportError> stream(const HttpRequest& request, const StreamSink& sink) const;
  const HttpSettings& settings() const { return settings_; }

 private:
  explicit HttpClient(HttpSettings settings);
  std::expected<HttpReply, TransportError> perform(const HttpRequest& request, const StreamSink* sink) const;
  struct Pool;
  HttpSettings settings_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace tess::net
