#pragma once
// A fake of the cloud backend for tests: a real HTTP server (cpp-httplib) on 127.0.0.1 at an
// ephemeral port, started and stopped by the test. It keeps accounts, issues bearer and refresh
// tokens (a refresh token works once: refreshing rotates it), checks the bearer token of every
// "/v1/" route outside "/v1/auth/", answers scripted replies per route (once, a number of times or
// always: any status, headers, body, a delay, a dropped connection), and logs every request
// without its secrets.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace tess::test_support {

struct FakeReply {
  enum class Mode {
    Normal,
    Drop,       // headers sent, then the connection is closed before the body
    Truncated,  // headers claim more body bytes than are sent, then the connection is closed
  };
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  Mode mode = Mode::Normal;

  static FakeReply json(std::string body, int status = 200);
  static FakeReply with_status(int status, std::string body = "");
  static FakeReply drop();
  static FakeReply truncated(std::string partial_body, int status = 200);
  FakeReply& header(std::string name, std::string value);
  FakeReply& after(std::chrono::milliseconds d);
};

struct LoggedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // with the query, as sent
  std::map<std::string, std::string> headers;  // names lower-cased; the authorization value is "<redacted>"
  bool bearer = false;        // an "authorization: Bearer ..." header came
  bool bearer_valid = false;  // ... and it named a live access token
  std::string account;        // the e-mail address the live access token was issued to
  // The body, except on "/v1/auth/" routes, where only its top-level member names are kept.
  std::string body;
  std::vector<std::string> body_keys;
};

// A request the fake keeps unanswered until the test answers it: a backend that answers late,
// without a fixed delay. The test waits for it to arrive, does what happens meanwhile, then
// answers; a request never answered gets 503 when the fake stops (or after `kHeldLimit`).
class HeldRequest {
 public:
  static constexpr std::chrono::seconds kHeldLimit{120};
  // True once the request has come; false when it did not within `limit`.
  bool wait_arrived(std::chrono::milliseconds limit);
  void answer(FakeReply reply);

  // The fake's side: marks the arrival and waits for the answer.
  FakeReply arrive_and_wait();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  std::optional<FakeReply> answer_;
};

class FakeBackend {
 public:
  using Handler = std::function<FakeReply(const LoggedRequest&)>;

  FakeBackend();
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  std::string base_url() const;  // "http://127.0.0.1:<port>"
  int port() const { return port_; }

  // ---- accounts and tokens
  void add_account(std::string email, std::string password, std::optional<std::string> name = std::nullopt);
  struct Tokens {
    std::string access;
    std::string refresh;
  };
  Tokens issue_tokens(const std::string& email = "learner@example.com");
  void expire_access_tokens();   // every access token issued so far answers 401
  void revoke_refresh_tokens();  // every refresh token issued so far is refused
  bool refresh_token_live(const std::string& token) const;
  // Held before the refresh answers, to widen races in concurrency tests.
  void set_refresh_delay(std::chrono::milliseconds d);

  // ---- routes ("POST", "/v1/ai/flashcards"; the query is not part of the route)
  // The standing answer of a route.
  void on(std::string method, std::string path, Handler handler);
  void on(std::string method, std::string path, FakeReply reply);
  // Answers that come before the standing one, in order, each used `times` times (< 0: always).
  void script(std::string method, std::string path, FakeReply reply, int times = 1);
  void clear_scripts();
  // The next request to the route is held (HeldRequest); the ones after it are answered as usual.
  std::shared_ptr<HeldRequest> hold_next(std::string method, std::string path);

  // ---- the log
  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests_to(const std::string& method, const std::string& path) const;
  std::size_t count(const std::string& method, const std::string& path) const;
  void clear_log();

 private:
  struct Scripted {
    FakeReply reply;
    int remaining;
  };
  struct Account {
    std::string password;
    std::optional<std::string> name;
    std::string id;
  };

  FakeReply dispatch(LoggedRequest& req);
  FakeReply builtin(const LoggedRequest& req, const std::string& raw_body);
  std::optional<FakeReply> take_script(const std::string& key);
  std::shared_ptr<HeldRequest> take_hold(const std::string& key);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, std::string> access_tokens_;   // token -> email
  std::map<std::string, std::string> refresh_tokens_;  // token -> email
  std::size_t next_token_ = 1;
  std::chrono::milliseconds refresh_delay_{0};
  std::map<std::string, Handler> handlers_;
  std::map<std::string, std::deque<Scripted>> scripts_;
  std::map<std::string, std::deque<std::shared_ptr<HeldRequest>>> holds_;
  std::vector<std::shared_ptr<HeldRequest>> all_holds_;
  std::vector<LoggedRequest> log_;
};

}  // namespace tess::test_support
