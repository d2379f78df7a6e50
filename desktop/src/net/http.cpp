#include "net/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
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
  if (t->sink != nullptr) {
    if (!t->deliver_head()) return 0;
    if (n > 0 && t->sink->on_chunk && !t->sink->on_chunk(std::string_view(data, n))) {
      t->sink_stopped = true;
      return 0;
    }
    return n;
  }
  if (t->reply.body.size() + n > t->cap) {
    t->over_cap = true;
    return 0;  // aborts the transfer with CURLE_WRITE_ERROR
  }
  t->reply.body.append(data, n);
  return n;
}

std::string cap_text(std::size_t cap) {
  if (cap % (1024 * 1024) == 0) return "reply body exceeds the " + std::to_string(cap / (1024 * 1024)) + " MiB limit";
  return "reply body exceeds the " + std::to_string(cap) + " byte limit";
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
  CURL* h = pool_->take();
  if (!h) return std::unexpected(TransportError{"could not create an HTTP handle"});
  curl_easy_reset(h);

  Transfer t;
  t.cap = settings_.max_reply_bytes;
  t.sink = sink;
  t.handle = h;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (settings_.follow_redirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (sink == nullptr) {
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.max_reply_bytes));
  }
  if (settings_.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent->c_str());
  if (settings_.total_timeout)
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.total_timeout->count()));
  if (settings_.connect_timeout) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout->count()));
  }
  if (settings_.stall_timeout && settings_.stall_timeout->count() > 0) {
    // Under one byte a second over the whole period: nothing arrived.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.stall_timeout->count()));
  }

  switch (request.method) {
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
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == Method::Post) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }

  // Only the headers the caller names: curl's own "accept" and "expect" are switched off.
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept:");
  headers = curl_slist_append(headers, "Expect:");
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    headers = curl_slist_append(headers, line.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // A reply without body bytes reaches the sink here.
  if (sink != nullptr && rc == CURLE_OK) t.deliver_head();
  // The handle keeps a pointer to the header list and the error buffer; drop them before the
  // handle goes back to the pool.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  pool_->give_back(h);

  t.reply.status = status;
  if (rc == CURLE_OK || t.sink_stopped) return std::move(t.reply);

  std::string text;
  if (t.over_cap || rc == CURLE_FILESIZE_EXCEEDED) {
    text = cap_text(settings_.max_reply_bytes);
  } else {
    text = curl_easy_strerror(rc);
    if (errbuf[0] != '\0') text += std::string(": ") + errbuf;
  }
  // A status with complete headers means the failure hit the body: the caller decides what an
  // unreadable body means for that status.
  if (status > 0 && (t.headers_done || rc == CURLE_FILESIZE_EXCEEDED)) {
    t.reply.body_error = std::move(text);
    return std::move(t.reply);
  }
  return std::unexpected(TransportError{std::move(text)});
}

}  // namespace tess::net
