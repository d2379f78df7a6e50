#pragma once
// A bare HTTP or HTTPS server on 127.0.0.1 for tests of the HTTP layer itself: routes are plain
// cpp-httplib handlers, every request is logged (method, path, headers lower-cased). An HTTPS
// server presents a certificate made for this run (127.0.0.1 and "localhost"), which a client
// trusts through `trusted_roots_pem()`.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <map>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tess::test_support {

class LoopbackServer {
 public:
  enum class Scheme { Http, Https };
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit LoopbackServer(Scheme scheme = Scheme::Http);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>"; `host` replaces 127.0.0.1.
  std::string url(const std::string& host = "127.0.0.1") const;
  int port() const { return port_; }

  // Registered before the first request; any method.
  void route(const std::string& path, Handler handler);

  struct Logged {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body;
  };
  std::vector<Logged> requests() const;
  std::size_t count(const std::string& path) const;

  // The PEM certificate a client must trust to reach an HTTPS server of this run.
  static const std::string& trusted_roots_pem();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  Scheme scheme_;
  mutable std::mutex mutex_;
  std::vector<Logged> log_;
};

}  // namespace tess::test_support
