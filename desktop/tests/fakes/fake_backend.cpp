/*
 * Runs an HTTP server on a loopback port and answers it like the backend, with accounts and tokens
 * held in memory. Each request is logged, then answered by the first source that applies: the
 * bearer check, a held request, a scripted reply, a registered handler, or the built-in routes.
 * Server threads and the test share this state under mutex_, which is released before anything
 * sleeps, waits or calls a handler. A HeldRequest has its own lock and lets a test stop a request
 * midway and choose its answer.
 */
#include "fakes/fake_backend.hpp"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tess::test_support {

namespace {

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string route_key(const std::string& method, const std::string& path) { return method + " " + path; }

// "/v1/me" needs a token; "/v1/auth/login" does not, since a client has none yet, and neither does
// a path outside /v1/.
bool needs_bearer(const std::string& path) {
  return path.rfind("/v1/", 0) == 0 && path.rfind("/v1/auth/", 0) != 0;
}

FakeReply unauthorized() { return FakeReply::json(R"({"detail":"Not authenticated"})", 401); }

}  // namespace

FakeReply FakeReply::json(std::string body, int status) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

FakeReply FakeReply::with_status(int status, std::string body) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = "text/plain";
  return r;
}

FakeReply FakeReply::drop() {
  FakeReply r;
  r.mode = Mode::Drop;
  return r;
}

FakeReply FakeReply::truncated(std::string partial_body, int status) {
  FakeReply r;
  r.status = status;
  r.body = std::move(partial_body);
  r.mode = Mode::Truncated;
  return r;
}

FakeReply& FakeReply::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

FakeReply& FakeReply::after(std::chrono::milliseconds d) {
  delay = d;
  return *this;
}

FakeBackend::FakeBackend() : server_(std::make_unique<httplib::Server>()) {
  // One thread per kept-alive client connection: enough for the concurrency tests.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  // An idle kept-alive connection occupies a pool thread, so it is let go after a second.
  server_->set_keep_alive_timeout(1);
  auto handle = [this](const httplib::Request& hreq, httplib::Response& hres) {
    LoggedRequest req;
    req.method = hreq.method;
    req.path = hreq.path;
    req.target = hreq.target;
    for (const auto& [k, v] : hreq.headers) {
      std::string name = lower(k);
      if (name == "authorization") {
        req.bearer = v.rfind("Bearer ", 0) == 0;
        if (req.bearer) {
          std::lock_guard lock(mutex_);
          // 7 is the length of "Bearer ". A well-formed but unknown or expired token leaves bearer
          // true and bearer_valid false.
          auto owner = access_tokens_.find(v.substr(7));
          req.bearer_valid = owner != access_tokens_.end();
          if (req.bearer_valid) req.account = owner->second;
        }
        // The token itself stays out of the log; tests look at bearer, bearer_valid and account
        // instead.
        req.headers[name] = "<redacted>";
      } else {
        req.headers[name] = v;
      }
    }
    // Bodies sent to the auth routes hold passwords and tokens, so only their key names are
    // logged. A handler registered for such a route therefore sees an empty body. Text that is not
    // JSON parses to a discarded value without throwing and gives no keys.
    if (hreq.path.rfind("/v1/auth/", 0) == 0) {
      auto parsed = nlohmann::json::parse(hreq.body, nullptr, false);
      if (parsed.is_object())
        for (auto it = parsed.begin(); it != parsed.end(); ++it) req.body_keys.push_back(it.key());
    } else {
      req.body = hreq.body;
    }

    FakeReply reply;
    {
      // Logged before any answer is chosen, so a request that is still held, or refused with 401,
      // already shows up in requests().
      std::lock_guard lock(mutex_);
      log_.push_back(req);
    }
    // This check comes first so that a refused request uses up neither a hold nor a script: after
    // a 401 for "GET /v1/me", a reply scripted for it still waits for the retry.
    if (needs_bearer(req.path) && !req.bearer_valid) {
      reply = unauthorized();
    } else if (auto held = take_hold(route_key(req.method, req.path))) {
      reply = held->arrive_and_wait();
    } else if (auto scripted = take_script(route_key(req.method, req.path))) {
      reply = std::move(*scripted);
    } else {
      reply = builtin(req, hreq.body);
    }

    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    hres.status = reply.status;
    for (const auto& [k, v] : reply.headers) hres.set_header(k, v);
    switch (reply.mode) {
      case FakeReply::Mode::Normal: hres.set_content(reply.body, reply.content_type); break;
      case FakeReply::Mode::Drop:
        // Announces 64 bytes and then fails before writing one, which ends the response early.
        hres.set_content_provider(64, reply.content_type,
                                  [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        break;
      case FakeReply::Mode::Truncated: {
        auto body = reply.body;
        // Announces 64 bytes more than it sends. A body of 3 bytes is announced as 67; the first
        // call writes the 3, and the next, at offset 3, fails. The lambda owns a copy of the body
        // because it runs after this handler has returned.
        hres.set_content_provider(body.size() + 64, reply.content_type,
                                  [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset == 0 && !body.empty()) {
                                      sink.write(body.data(), body.size());
                                      return true;
                                    }
                                    return false;
                                  });
        break;
      }
    }
  };
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  server_->Patch(".*", handle);
  server_->Delete(".*", handle);
  // The system picks a free port, so several fakes can run side by side. It is known before the
  // thread starts, and the constructor returns only once the server is running, so base_url()
  // works at once.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake backend: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeBackend::~FakeBackend() {
  {
    std::lock_guard lock(mutex_);
    // Held requests are answered before the server stops: their worker threads would otherwise
    // keep the join below waiting for up to kHeldLimit. A request that already has an answer keeps
    // it.
    for (auto& held : all_holds_) held->answer(FakeReply::with_status(503, "the fake backend stopped"));
  }
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeBackend::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeBackend::add_account(std::string email, std::string password, std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  const std::string id = "acct-" + std::to_string(accounts_.size() + 1);
  accounts_[std::move(email)] = Account{std::move(password), std::move(name), id};
}

// The email is not looked up, so tokens can be issued without an account. Both tokens of a pair
// share one number, as in "access-7" and "refresh-7".
FakeBackend::Tokens FakeBackend::issue_tokens(const std::string& email) {
  std::lock_guard lock(mutex_);
  const std::string n = std::to_string(next_token_++);
  Tokens t{"access-" + n, "refresh-" + n};
  access_tokens_[t.access] = email;
  refresh_tokens_[t.refresh] = email;
  return t;
}

// Refresh tokens stay live, so a client whose next call gets 401 can still refresh.
void FakeBackend::expire_access_tokens() {
  std::lock_guard lock(mutex_);
  access_tokens_.clear();
}

void FakeBackend::revoke_refresh_tokens() {
  std::lock_guard lock(mutex_);
  refresh_tokens_.clear();
}

bool FakeBackend::refresh_token_live(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return refresh_tokens_.count(token) > 0;
}

void FakeBackend::set_refresh_delay(std::chrono::milliseconds d) {
  std::lock_guard lock(mutex_);
  refresh_delay_ = d;
}

// A second handler for the same route replaces the first, whereas scripts queue up.
void FakeBackend::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[route_key(method, path)] = std::move(handler);
}

void FakeBackend::on(std::string method, std::string path, FakeReply reply) {
  on(std::move(method), std::move(path), [reply](const LoggedRequest&) { return reply; });
}

// Replies for a route are served in the order they were scripted. With times 2 the reply is served
// twice and then removed; with 0 or less it stays in front until clear_scripts().
void FakeBackend::script(std::string method, std::string path, FakeReply reply, int times) {
  std::lock_guard lock(mutex_);
  scripts_[route_key(method, path)].push_back(Scripted{std::move(reply), times});
}

void FakeBackend::clear_scripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

// Returns at once if the request has already arrived, since arrived_ is never reset; false means
// the limit passed first.
bool HeldRequest::wait_arrived(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return arrived_; });
}

void HeldRequest::answer(FakeReply reply) {
  std::lock_guard lock(mutex_);
  // The first answer wins. It may also be given before the request arrives, which then does not
  // wait at all.
  if (!answer_) answer_ = std::move(reply);
  changed_.notify_all();
}

FakeReply HeldRequest::arrive_and_wait() {
  std::unique_lock lock(mutex_);
  arrived_ = true;
  changed_.notify_all();
  // The limit keeps a hold that a test forgot to answer from blocking a server thread for good.
  if (!changed_.wait_for(lock, kHeldLimit, [&] { return answer_.has_value(); })) {
    return FakeReply::with_status(504, "held request never answered");
  }
  return *answer_;
}

std::shared_ptr<HeldRequest> FakeBackend::hold_next(std::string method, std::string path) {
  auto held = std::make_shared<HeldRequest>();
  std::lock_guard lock(mutex_);
  holds_[route_key(method, path)].push_back(held);
  // take_hold removes the entry from holds_, so this second list is how the destructor still
  // reaches a request that is waiting.
  all_holds_.push_back(held);
  return held;
}

std::shared_ptr<HeldRequest> FakeBackend::take_hold(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = holds_.find(key);
  if (it == holds_.end() || it->second.empty()) return nullptr;
  auto held = std::move(it->second.front());
  it->second.pop_front();
  return held;
}

std::optional<FakeReply> FakeBackend::take_script(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = scripts_.find(key);
  if (it == scripts_.end() || it->second.empty()) return std::nullopt;
  Scripted& front = it->second.front();
  // Copied before the pop below, which destroys the entry that front refers to.
  FakeReply r = front.reply;
  if (front.remaining > 0 && --front.remaining == 0) it->second.pop_front();
  return r;
}

FakeReply FakeBackend::builtin(const LoggedRequest& req, const std::string& raw_body) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(route_key(req.method, req.path));
    // The handler is copied out and called without the lock, so it may itself call methods that
    // take mutex_, such as issue_tokens.
    if (it != handlers_.end()) handler = it->second;
  }
  if (handler) return handler(req);

  const auto body = nlohmann::json::parse(raw_body, nullptr, false);
  auto text = [&](const char* key) -> std::string {
    // A missing key, a value that is not a string and an unreadable body all come out as an empty
    // string.
    if (body.is_object() && body.contains(key) && body[key].is_string()) return body[key].get<std::string>();
    return {};
  };
  auto token_reply = [](const Tokens& t) {
    nlohmann::json j = {{"access", t.access}, {"refresh", t.refresh}, {"token_type", "bearer"}};
    return FakeReply::json(j.dump());
  };

  if (req.method == "POST" && req.path == "/v1/auth/login") {
    const std::string email = text("email");
    {
      std::lock_guard lock(mutex_);
      auto it = accounts_.find(email);
      if (it == accounts_.end() || it->second.password != text("password")) {
        return FakeReply::json(R"({"detail":"Invalid credentials"})", 401);
      }
    }
    // Called after the block above has released mutex_, because issue_tokens locks it again.
    return token_reply(issue_tokens(email));
  }
  if (req.method == "POST" && req.path == "/v1/auth/register") {
    const std::string email = text("email");
    {
      std::lock_guard lock(mutex_);
      if (accounts_.count(email)) return FakeReply::json(R"({"detail":"Email already registered"})", 409);
    }
    std::optional<std::string> name;
    if (body.is_object() && body.contains("name") && body["name"].is_string()) name = body["name"].get<std::string>();
    add_account(email, text("password"), name);
    return token_reply(issue_tokens(email));
  }
  if (req.method == "POST" && req.path == "/v1/auth/refresh") {
    std::chrono::milliseconds delay;
    std::optional<std::string> email;
    {
      // The token is looked up and used up in one locked step, before the delay. Of two concurrent
      // refreshes with the same token, one gets a new pair and the other 401, however long the
      // delay is.
      std::lock_guard lock(mutex_);
      delay = refresh_delay_;
      auto it = refresh_tokens_.find(text("refresh"));
      if (it != refresh_tokens_.end()) {
        email = it->second;
        refresh_tokens_.erase(it);  // a refresh token works once
      }
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    if (!email) return FakeReply::json(R"({"detail":"Invalid refresh token"})", 401);
    return token_reply(issue_tokens(*email));
  }
  if (req.method == "POST" && req.path == "/v1/auth/logout") {
    std::lock_guard lock(mutex_);
    // Only the refresh token ends here; access tokens stay valid. An unknown token gets the same
    // reply.
    refresh_tokens_.erase(text("refresh"));
    return FakeReply::json(R"({"ok":true})");
  }
  if (req.method == "POST" && req.path == "/v1/auth/forgot-password") {
    return FakeReply::json(R"({"detail":"If the address is known, a reset link is on its way."})");
  }
  if ((req.method == "GET" || req.method == "PATCH") && req.path == "/v1/me") {
    // The account of the bearer token; tokens issued without an account speak for a nameless one.
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(req.account);
    if (req.method == "PATCH" && it != accounts_.end() && body.is_object() && body.contains("name")) {
      // A name that is null or not a string clears the stored one; a PATCH without the key leaves
      // it alone.
      it->second.name = body["name"].is_string() ? std::optional(body["name"].get<std::string>()) : std::nullopt;
    }
    nlohmann::json j = {{"id", it != accounts_.end() ? it->second.id : "acct-0"},
                        {"email", req.account},
                        {"name", nullptr},
                        {"created_at", "2026-01-01T00:00:00Z"}};
    if (it != accounts_.end() && it->second.name) j["name"] = *it->second.name;
    return FakeReply::json(j.dump());
  }
  return FakeReply::json(R"({"detail":"Not Found"})", 404);
}

std::vector<LoggedRequest> FakeBackend::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can walk it while server threads go on logging.
  return log_;
}

std::vector<LoggedRequest> FakeBackend::requests_to(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<LoggedRequest> out;
  for (const auto& r : log_)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

std::size_t FakeBackend::count(const std::string& method, const std::string& path) const {
  // Counts every logged request, including those answered with 401.
  return requests_to(method, path).size();
}

void FakeBackend::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

}  // namespace tess::test_support
