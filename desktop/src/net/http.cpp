#include "net/http.hpp"

#include <curl/curl.h>

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>

#include "config/build_info.hpp"

namespace tess::net {

namespace {

std::once_flag g_curl_once;
CURLcode g_curl_init = CURLE_OK;

CURLcode global_init() {
  std::call_once(g_curl_once, [] { g_curl_init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return g_curl_init;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Bodies up to this size grow as strings do; a longer one gets room for the rest at once.
constexpr std::size_t kSmallBody = 1024 * 1024;

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Transfer {
  HttpReply reply;
  std::size_t cap = kDefaultMaxReplyBytes;
  bool headers_done = false;
  bool over_cap = false;
  // Streaming: the body goes to the sink instead of `reply.body`.
  const StreamSink* sink = nullptr;
  CURL* handle = nullptr;
  bool head_delivered = false;
  bool sink_stopped = false;
  // Whether the reply is a redirect that will be followed (its body is then not wanted), asked
  // once the headers are in; `following` keeps the answer.
  std::function<bool()> follows;
  std::optional<bool> following;
  // The connection's address policy, and the address it refused.
  const AddressPolicy* allow_address = nullptr;
  std::optional<std::string> refused_address;

  bool is_followed_redirect() {
    if (!following) following = follows && follows();
    return *following;
  }

  // Hands the status and headers to the sink once; false when the sink wants no more.
  bool deliver_head() {
    if (head_delivered) return !sink_stopped;
    head_delivered = true;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    reply.status = status;
    if (sink->on_head && !sink->on_head(reply)) sink_stopped = true;
    return !sink_stopped;
  }

  // Room for `n` more bytes. A body whose length was announced (within the cap) gets exactly
  // that once; one without grows as a string does up to a small size, then takes room up to the
  // cap in one allocation. Memory of a fresh allocation that size is only taken from the system
  // as it is written, and no growth step copies more than the small size, so what a reply holds
  // stays near what arrived and never much beyond the cap.
  void make_room(std::size_t n) {
    std::string& body = reply.body;
    const std::size_t need = body.size() + n;
    if (need <= body.capacity()) return;
    curl_off_t announced = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0 && static_cast<std::size_t>(announced) >= need && static_cast<std::size_t>(announced) <= cap) {
      body.reserve(static_cast<std::size_t>(announced));
    } else if (need > kSmallBody) {
      body.reserve(cap);
    }
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after an interim 1xx reply): start over.
    t->reply.headers.clear();
    t->headers_done = false;
    return n;
  }
  if (line.empty()) {
    t->headers_done = true;
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->reply.headers.emplace_back(lower(line.substr(0, colon)), std::string(value));
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The body of a redirect that is followed is of no use: the exchange ends at its first byte.
  if (t->is_followed_redirect()) return 0;
  if (t->sink != nullptr) {
    if (!t->deliver_head()) return 0;
    if (n > 0 && t->sink->on_chunk && !t->sink->on_chunk(std::string_view(data, n))) {
      t->sink_stopped = true;
      return 0;
    }
    return n;
  }
  if (n > t->cap - t->reply.body.size()) {
    t->over_cap = true;
    return 0;  // aborts the transfer with CURLE_WRITE_ERROR
  }
  t->make_room(n);
  t->reply.body.append(data, n);
  return n;
}

// Opens the socket of a connection only to an address the policy allows; the address is the one
// the connection is about to use, so a name is judged by what it resolved to.
curl_socket_t open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && t->allow_address != nullptr && *t->allow_address &&
      !(*t->allow_address)(address->addr)) {
    if (!t->refused_address) t->refused_address = address_text(address->addr);
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// A URL's parts as libcurl reads them (the port filled in from the scheme when the URL names
// none); none for text that is not an absolute URL.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
};

std::optional<UrlParts> url_parts(std::string_view url) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<UrlParts> out;
  const std::string text(url);
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      // A scheme libcurl knows no default port for leaves the port empty.
      const bool has_port = curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
      out = UrlParts{lower(scheme), lower(host), has_port ? std::string(port) : std::string()};
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

// A reference (absolute, or relative to `base`) as an absolute URL; none when it does not read.
std::optional<std::string> resolve_reference(std::string_view base, std::string_view reference) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<std::string> out;
  const std::string b(base);
  const std::string r(reference);
  if (curl_url_set(u, CURLUPART_URL, b.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, r.c_str(), 0) == CURLUE_OK) {
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) out = std::string(full);
    curl_free(full);
  }
  curl_url_cleanup(u);
  return out;
}

bool header_named(const std::pair<std::string, std::string>& h, std::string_view lower_name) {
  return lower(h.first) == lower_name;
}

std::string cap_text(std::size_t cap) {
  if (cap % (1024 * 1024) == 0) return "reply body exceeds the " + std::to_string(cap / (1024 * 1024)) + " MiB limit";
  return "reply body exceeds the " + std::to_string(cap) + " byte limit";
}

// One exchange of a request: what goes out, and what came back.
struct Exchange {
  Method method = Method::Get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  const std::string* body = nullptr;
  const StreamSink* sink = nullptr;
  std::optional<std::chrono::milliseconds> timeout;
  bool may_follow = false;       // a redirect of this reply is followed
  std::string_view first_url;    // the address the request was made for

  Transfer transfer;
  CURLcode rc = CURLE_OK;
  std::string error_text;
  std::optional<std::string> redirect_to;  // where a followed redirect leads
};

// Runs one exchange on an easy handle, leaving the handle free of pointers into it.
void run_exchange(const HttpSettings& settings, CURL* h, Exchange& x) {
  curl_easy_reset(h);

  Transfer& t = x.transfer;
  t.cap = settings.max_reply_bytes;
  t.sink = x.sink;
  t.handle = h;
  t.allow_address = &settings.allow_address;
  if (x.may_follow) {
    t.follows = [&x, h]() {
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      if (!is_redirect_status(status)) return false;
      // The library gives the redirect's address only once the exchange ends, so it is
      // resolved here, against the address just asked, as the headers arrive.
      const auto location = x.transfer.reply.header("location");
      if (!location) return false;
      auto target = resolve_reference(x.url, *location);
      if (!target || !redirect_allowed(*target)) return false;
      // 307 and 308 would send the body again: never to another origin than it was meant for
      // (a sign-in's password, a refresh token, the learner's own text).
      if ((status == 307 || status == 308) && x.body != nullptr && !same_origin(x.first_url, *target)) return false;
      x.redirect_to = std::move(*target);
      return true;
    };
  }
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, x.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, one exchange at a time, never by the library.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_blob roots{};
  if (settings.trusted_roots_pem) {
    roots.data = const_cast<char*>(settings.trusted_roots_pem->data());
    roots.len = settings.trusted_roots_pem->size();
    roots.flags = CURL_BLOB_COPY;
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots);
  }
  if (settings.allow_address) {
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t);
  }
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (x.sink == nullptr) {
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_reply_bytes));
  }
  if (settings.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, settings.user_agent->c_str());
  if (x.timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, x.timeout->count())));
  if (settings.connect_timeout) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout->count()));
  }
  if (settings.stall_timeout && settings.stall_timeout->count() > 0) {
    // Under one byte a second over the whole period: nothing arrived.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_timeout->count()));
  }

  switch (x.method) {
    case Method::Get:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Post:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      break;
    case Method::Patch:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PATCH");
      break;
    case Method::Delete:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
  }
  if (x.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, x.body->data());
  } else if (x.method == Method::Post) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }

  // Only the headers the caller names: curl's own "accept" and "expect" are switched off.
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept:");
  headers = curl_slist_append(headers, "Expect:");
  for (const auto& [name, value] : x.headers) {
    std::string line = name + ": " + value;
    headers = curl_slist_append(headers, line.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  x.rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  t.reply.status = status;
  // A reply without body bytes is judged (and reaches the sink) here.
  if (x.rc == CURLE_OK && !t.is_followed_redirect() && x.sink != nullptr) t.deliver_head();
  if (x.rc != CURLE_OK) {
    if (t.over_cap || x.rc == CURLE_FILESIZE_EXCEEDED) {
      x.error_text = cap_text(settings.max_reply_bytes);
    } else if (t.refused_address) {
      x.error_text = "connection to " + *t.refused_address + " refused: not a public address";
    } else {
      x.error_text = curl_easy_strerror(x.rc);
      if (errbuf[0] != '\0') x.error_text += std::string(": ") + errbuf;
    }
  }
  // The handle keeps pointers to the header list, the error buffer and the transfer; drop them
  // before the handle goes back to the pool.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
}

}  // namespace

std::string_view method_name(Method m) {
  switch (m) {
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
    case Method::Patch:
      return "PATCH";
    case Method::Delete:
      return "DELETE";
  }
  return "GET";
}

HttpSettings backend_http_settings() {
  HttpSettings s;
  s.user_agent = "Tessarine/" + std::string(config::version());
  s.total_timeout = std::chrono::seconds(30);
  s.connect_timeout = std::chrono::seconds(8);
  return s;
}

std::optional<std::string_view> HttpReply::header(std::string_view lower_name) const {
  for (const auto& [k, v] : headers)
    if (k == lower_name) return std::string_view(v);
  return std::nullopt;
}

// Idle easy handles; each keeps its own live connections between requests.
struct HttpClient::Pool {
  std::mutex mutex;
  std::vector<CURL*> idle;

  CURL* take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }
  void give_back(CURL* h) {
    std::lock_guard lock(mutex);
    if (idle.size() < 16) {
      idle.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }
  ~Pool() {
    for (CURL* h : idle) curl_easy_cleanup(h);
  }
};

HttpClient::HttpClient(HttpSettings settings) : settings_(std::move(settings)), pool_(std::make_unique<Pool>()) {}
HttpClient::~HttpClient() = default;

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpSettings settings) {
  if (CURLcode rc = global_init(); rc != CURLE_OK) return fail(AppError::network(curl_easy_strerror(rc)));
  std::shared_ptr<HttpClient> client(new HttpClient(std::move(settings)));
  CURL* probe = client->pool_->take();
  if (!probe) return fail(AppError::network("could not create an HTTP handle"));
  client->pool_->give_back(probe);
  return client;
}

std::expected<HttpReply, TransportError> HttpClient::send(const HttpRequest& request) const {
  return perform(request, nullptr);
}

std::expected<HttpReply, TransportError> HttpClient::stream(const HttpRequest& request, const StreamSink& sink) const {
  return perform(request, &sink);
}

std::expected<HttpReply, TransportError> HttpClient::perform(const HttpRequest& request, const StreamSink* sink) const {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  Method method = request.method;
  std::string url = request.url;
  std::vector<std::pair<std::string, std::string>> headers = request.headers;
  const std::string* body = request.body ? &*request.body : nullptr;

  for (int redirects = 0;; ++redirects) {
    Exchange x;
    x.method = method;
    x.url = url;
    x.headers = headers;
    x.body = body;
    x.sink = sink;
    x.may_follow = settings_.follow_redirects && redirects < kMaxRedirects;
    x.first_url = request.url;
    if (settings_.total_timeout) {
      // One time limit for the whole request, redirects included.
      const auto left = *settings_.total_timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      if (left.count() <= 0) return std::unexpected(TransportError{"Timeout was reached: the request took too long"});
      x.timeout = left;
    }
    CURL* h = pool_->take();
    if (!h) return std::unexpected(TransportError{"could not create an HTTP handle"});
    run_exchange(settings_, h, x);
    pool_->give_back(h);
    Transfer& t = x.transfer;

    if (x.redirect_to) {
      const long status = t.reply.status;
      if (status == 301 || status == 302 || status == 303) {
        if (method != Method::Get) {
          method = Method::Get;
          body = nullptr;
          std::erase_if(headers, [](const auto& h) { return header_named(h, "content-type"); });
        }
      }
      // Credentials stay with the origin they were meant for; once dropped, they stay dropped.
      if (!same_origin(request.url, *x.redirect_to)) {
        std::erase_if(headers, [](const auto& h) { return header_named(h, "authorization") || header_named(h, "cookie"); });
      }
      url = std::move(*x.redirect_to);
      continue;
    }

    if (x.rc == CURLE_OK || t.sink_stopped) return std::move(t.reply);
    // A status with complete headers means the failure hit the body: the caller decides what an
    // unreadable body means for that status.
    if (t.reply.status > 0 && (t.headers_done || x.rc == CURLE_FILESIZE_EXCEEDED)) {
      t.reply.body_error = std::move(x.error_text);
      t.reply.body_over_cap = t.over_cap || x.rc == CURLE_FILESIZE_EXCEEDED;
      return std::move(t.reply);
    }
    return std::unexpected(TransportError{std::move(x.error_text)});
  }
}

bool redirect_allowed(std::string_view url) {
  const auto parts = url_parts(url);
  return parts && parts->scheme == "https" && !parts->host.empty();
}

bool same_origin(std::string_view a, std::string_view b) {
  const auto pa = url_parts(a);
  const auto pb = url_parts(b);
  return pa && pb && pa->scheme == pb->scheme && pa->host == pb->host && pa->port == pb->port;
}

}  // namespace tess::net
