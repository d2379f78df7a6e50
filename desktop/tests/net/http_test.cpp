// The HTTP layer against loopback servers: redirects (https only, at most five, secrets kept to
// their origin), the address a connection may use, and the reply size cap with the memory a
// capped reply holds.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>

#include <mutex>

#include "fakes/loopback_server.hpp"
#include "net/address.hpp"
#include "net/http.hpp"
#include "support/peak_memory.hpp"

namespace tess::net {
namespace {

using test_support::LoopbackServer;

constexpr std::size_t kMiB = 1024 * 1024;

// Trusts the loopback server's own roots, which is what lets its https certificate pass
// verification. No address policy is set here; the address tests add their own to a copy. The 20 s
// total limit is lifted again by the reply cap test, whose 200 MiB transfer must end by size and
// not by time.
HttpSettings trusting_settings() {
  HttpSettings s;
  s.total_timeout = std::chrono::milliseconds(20000);
  s.connect_timeout = std::chrono::milliseconds(10000);
  s.trusted_roots_pem = LoopbackServer::trusted_roots_pem();
  return s;
}

std::shared_ptr<HttpClient> client(HttpSettings s = trusting_settings()) { return *HttpClient::create(std::move(s)); }

// The handler runs long after this function has returned, so it holds its own copies of the status
// and the location. The body "moved" lets a test see that a redirect which was not followed still
// reaches the caller with its content.
void redirect(LoopbackServer& server, const std::string& path, int status, std::string location) {
  server.route(path, [status, location](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", location);
    res.set_content("moved", "text/plain");
  });
}

// Puts the request's method in front of the body, so a reply of "GET landed" proves both that the
// target was reached and that a POST had been turned into a GET on the way.
void answer(LoopbackServer& server, const std::string& path, std::string body = "landed") {
  server.route(path, [body](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + " " + body, "text/plain");
  });
}

HttpRequest post(std::string url) {
  return HttpRequest{Method::Post, std::move(url), {{"authorization", "Bearer secret"}, {"content-type", "application/json"}},
                     std::string(R"({"x":1})")};
}

// Every redirect status against every kind of target, for a call carrying a secret in its body
// (a refresh token, as sign-in, refresh and sign-out do) and for an authenticated GET. Within the
// origin first asked the request goes on as it was (301 to 303 as a GET); to another scheme, host
// or port no body is sent again and neither the token nor the cookie goes along.
TEST(HttpRedirects, SecretsNeverFollowARedirectToAnotherOrigin) {
  LoopbackServer first(LoopbackServer::Scheme::Https);
  LoopbackServer other_port(LoopbackServer::Scheme::Https);
  LoopbackServer plain;  // http: a request first made here and sent on to https changes scheme
  enum class Target { SameOrigin, OtherPort, OtherHost, OtherScheme };
  // Gives the Location for a case. The change of scheme is made by the starting point and not
  // here: such a case starts at the plain server, so the https address returned for it is what
  // differs from the origin first asked.
  const auto where = [&](Target t, const std::string& path) {
    switch (t) {
      case Target::SameOrigin: return path;  // relative to the address asked
      case Target::OtherPort: return other_port.url() + path;
      case Target::OtherHost: return first.url("localhost") + path;  // the same server and port
      case Target::OtherScheme: return first.url() + path;
    }
    // No listed Target gets this far; the return gives the lambda a value for a number outside the
    // enum.
    return path;
  };
  struct Case {
    int status;
    Target target;
    bool with_body;
  };
  // Five statuses, four targets and two body choices make 40 cases, and the place in this list is
  // the case's identity on the wire. Case 26, for example, is 307 to the other port with a body:
  // it asks /from/26 and should land on /landed/26.
  std::vector<Case> cases;
  for (int status : {301, 302, 303, 307, 308})
    for (Target t : {Target::SameOrigin, Target::OtherPort, Target::OtherHost, Target::OtherScheme})
      for (bool body : {true, false}) cases.push_back({status, t, body});

  // The handler keeps references to cases and where and reads them at request time, so the list
  // has to be complete before the first request and must stay unchanged while the servers are in
  // use.
  const auto from = [&](LoopbackServer& server) {
    server.route(R"(/from/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
      const std::size_t i = std::stoul(req.matches[1]);
      res.status = cases[i].status;
      res.set_header("Location", where(cases[i].target, "/landed/" + std::to_string(i)));
      res.set_content("moved", "text/plain");
    });
  };
  from(first);
  from(plain);
  // The plain server gets no landing route because no case redirects to it; it serves as a
  // starting point alone.
  for (auto* server : {&first, &other_port}) {
    server->route(R"(/landed/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + " landed", "text/plain");
    });
  }
  const std::string secret_body = R"({"refresh":"r-secret"})";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::to_string(c.status) + " to target " + std::to_string(static_cast<int>(c.target)) +
                 (c.with_body ? " with a body" : " without"));
    // Both secrets go out with each request, with or without a body, so their absence at the
    // landing shows that the client removed them.
    HttpRequest req{c.with_body ? Method::Post : Method::Get,
                    (c.target == Target::OtherScheme ? plain.url() : first.url()) + "/from/" + std::to_string(i),
                    {{"authorization", "Bearer secret"}, {"cookie", "session=secret"}},
                    std::nullopt};
    if (c.with_body) {
      req.headers.emplace_back("content-type", "application/json");
      req.body = secret_body;
    }
    auto r = client()->send(req);
    ASSERT_TRUE(r.has_value()) << r.error().text;

    const bool same = c.target == Target::SameOrigin;
    // 307 and 308 keep method and body, while 301, 302 and 303 turn the call into a GET. That is
    // why just the first two can carry the refresh token onward.
    const bool resends_body = c.status == 307 || c.status == 308;
    const std::string landed = "/landed/" + std::to_string(i);
    // The servers' logs grow over the whole loop. Since the path holds the case number, the filter
    // finds this case's landing alone, whichever of the two servers took it.
    std::vector<LoopbackServer::Logged> arrived;
    for (auto* server : {&first, &other_port})
      for (auto& l : server->requests())
        if (l.path == landed) arrived.push_back(l);

    // Six of the 40 cases end here: two statuses times three foreign targets, with a body.
    // Dropping the body would change the meaning of the call, so the client hands the redirect
    // itself back, and the log must show that nothing was sent on.
    if (!same && resends_body && c.with_body) {
      EXPECT_EQ(r->status, c.status) << "answered as it came";
      EXPECT_TRUE(arrived.empty()) << "the body went to another origin";
      continue;
    }
    ASSERT_EQ(arrived.size(), 1u);
    const auto& got = arrived[0];
    // A call without a body was a GET from the start, so it stays one even under 307. A 303 with a
    // body gives true and lands as a GET; a 307 with a body gives false, and only the same origin
    // is left for it at this point.
    const bool as_get = !resends_body || !c.with_body;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(got.method, as_get ? "GET" : "POST");
    EXPECT_EQ(got.body, as_get ? "" : secret_body);
    EXPECT_EQ(got.headers.contains("content-type"), !as_get);
    // The other-host case lands on the very same server and port, yet must arrive without the
    // secrets: the origin is compared by the host as written, not by the machine behind it.
    EXPECT_EQ(got.headers.contains("authorization"), same);
    EXPECT_EQ(got.headers.contains("cookie"), same);
  }
}

TEST(HttpRedirects, SeeOtherAndMovedBecomeAGetWithoutBody) {
  LoopbackServer a(LoopbackServer::Scheme::Https);
  for (int status : {301, 302, 303}) {
    SCOPED_TRACE(status);
    const std::string from = "/from" + std::to_string(status);
    redirect(a, from, status, a.url() + "/to");
  }
  answer(a, "/to");
  for (int status : {301, 302, 303}) {
    auto r = client()->send(post(a.url() + "/from" + std::to_string(status)));
    ASSERT_TRUE(r.has_value()) << r.error().text;
    EXPECT_EQ(r->body, "GET landed") << status;
    // The redirecting request is logged before the one it leads to, so the last entry is the
    // landing. Its content-type must be gone along with the body it described, while the
    // authorization stays within the origin.
    const auto last = a.requests().back();
    EXPECT_EQ(last.method, "GET");
    EXPECT_TRUE(last.body.empty());
    EXPECT_FALSE(last.headers.contains("content-type"));
    EXPECT_EQ(last.headers.at("authorization"), "Bearer secret") << "same host";
  }
}

TEST(HttpRedirects, RedirectsThatMayNotBeFollowedAreAnsweredAsTheyCame) {
  LoopbackServer https(LoopbackServer::Scheme::Https);
  LoopbackServer http;
  answer(http, "/plain");
  answer(https, "/secure");
  // The last column of cases differs in what the client does: of these four routes /up alone leads
  // to https and is followed, and the other three must come back with their own status.
  redirect(https, "/down", 301, http.url() + "/plain");           // https to http
  redirect(http, "/up", 308, https.url() + "/secure");            // followed: to https
  redirect(http, "/sideways", 302, http.url() + "/plain");        // http to http
  redirect(https, "/ftp", 302, "ftp://127.0.0.1/file");           // not http at all

  auto r = client()->send(HttpRequest{Method::Get, https.url() + "/down", {}, std::nullopt});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 301);
  EXPECT_EQ(r->body, "moved");
  r = client()->send(HttpRequest{Method::Get, http.url() + "/sideways", {}, std::nullopt});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 302);
  r = client()->send(HttpRequest{Method::Get, https.url() + "/ftp", {}, std::nullopt});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 302);
  // Checked after both /down and /sideways, so one count covers the step down from https and the
  // step from http to http.
  EXPECT_EQ(http.count("/plain"), 0u) << "plain http is never reached through a redirect";

  // An http address upgraded to https is followed (the usual answer of a server that moved).
  r = client()->send(HttpRequest{Method::Get, http.url() + "/up", {}, std::nullopt});
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(r->body, "GET landed");

  // Following switched off: every redirect is answered as it came.
  auto s = trusting_settings();
  s.follow_redirects = false;
  r = client(s)->send(HttpRequest{Method::Get, http.url() + "/up", {}, std::nullopt});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 308);
  // The one hit is from the followed request above. A second would mean that the client with
  // following switched off had gone on to the target.
  EXPECT_EQ(https.count("/secure"), 1u);
}

TEST(HttpRedirects, AtMostFiveAreFollowed) {
  LoopbackServer a(LoopbackServer::Scheme::Https);
  // /hop0 to /hop5 each point to the next by a relative Location, so the starting hop sets the
  // length of the chain. From /hop1 there are five redirects and the landing is reached; from
  // /hop0 there are six, and the reply of /hop5 is returned as a 302.
  for (int i = 0; i < 6; ++i) redirect(a, "/hop" + std::to_string(i), 302, "/hop" + std::to_string(i + 1));
  answer(a, "/hop6");
  auto r = client()->send(HttpRequest{Method::Get, a.url() + "/hop1", {}, std::nullopt});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, "GET landed") << "five redirects: /hop1 to /hop6";
  r = client()->send(HttpRequest{Method::Get, a.url() + "/hop0", {}, std::nullopt});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 302) << "the sixth is answered as it came";
  EXPECT_EQ(a.count("/hop6"), 1u);
}

TEST(HttpRedirects, RuleAndHostComparison) {
  EXPECT_TRUE(redirect_allowed("https://example.org/x"));
  EXPECT_TRUE(redirect_allowed("HTTPS://example.org"));
  EXPECT_FALSE(redirect_allowed("http://example.org/x"));
  EXPECT_FALSE(redirect_allowed("ftp://example.org/x"));
  // The rule judges an absolute address. Relative Locations are followed in the tests above, so
  // they must be resolved against the address asked before this rule can pass them.
  EXPECT_FALSE(redirect_allowed("/relative"));
  // A missing port counts as the scheme's default, the host ignores case, and path and query play
  // no part. The host must match in full: a longer name that merely starts with the same text is
  // another origin.
  EXPECT_TRUE(same_origin("https://API.example.org/v1", "https://api.example.org:443/v2?x"));
  EXPECT_TRUE(same_origin("http://example.org:80/", "HTTP://example.org"));
  EXPECT_FALSE(same_origin("http://api.example.org/", "https://api.example.org/"));
  EXPECT_FALSE(same_origin("https://api.example.org/", "https://api.example.org:8443/"));
  EXPECT_FALSE(same_origin("https://api.example.org/", "https://api.example.org.evil.test/"));
  EXPECT_FALSE(same_origin("https://127.0.0.1:1/", "https://localhost:1/"));
  EXPECT_FALSE(same_origin("https://a.example/", "/relative"));
}

// ---- the address a connection uses

TEST(HttpAddresses, ANameIsJudgedByTheAddressItResolvesTo) {
  LoopbackServer server;
  answer(server, "/x");
  auto s = trusting_settings();
  s.allow_address = is_public_address;
  // "localhost" is a name: only its resolved address shows it is this machine.
  auto r = client(s)->send(HttpRequest{Method::Get, server.url("localhost") + "/x", {}, std::nullopt});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().text.find("not a public address"), std::string::npos) << r.error().text;
  EXPECT_EQ(server.count("/x"), 0u) << "not one byte was sent";

  // The policy sees the address the connection would use, port included.
  std::mutex m;
  std::vector<std::pair<std::string, int>> seen;
  // Records what the client is about to connect to and refuses IPv6. Where localhost resolves to
  // ::1 first, that entry is seen and turned down, and the client goes on to 127.0.0.1. The lock
  // guards the list should the client call this from another thread.
  s.allow_address = [&](const sockaddr& a) {
    std::lock_guard lock(m);
    // The port lies in the socket address in network byte order, so it is converted before it can
    // be compared with the server's number.
    const int port = a.sa_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port)
                                            : ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    seen.emplace_back(address_text(a), port);
    return a.sa_family == AF_INET;
  };
  r = client(s)->send(HttpRequest{Method::Get, server.url("localhost") + "/x", {}, std::nullopt});
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(r->body, "GET landed");
  std::lock_guard lock(m);
  ASSERT_FALSE(seen.empty());
  // The last address asked about is the one that was accepted and used; earlier entries may be
  // refused ones.
  EXPECT_EQ(seen.back(), (std::pair<std::string, int>{"127.0.0.1", server.port()}));
}

TEST(HttpAddresses, PublicAddresses) {
  const std::pair<const char*, bool> v4[] = {
      {"93.184.216.34", true},  {"8.8.8.8", true},       {"172.32.0.1", true},    {"127.0.0.1", false},
      {"127.255.0.9", false},   {"10.0.0.1", false},     {"172.16.0.1", false},   {"172.31.255.255", false},
      {"192.168.0.1", false},   {"169.254.169.254", false}, {"100.64.0.1", false}, {"0.0.0.0", false},
      {"224.0.0.1", false},     {"255.255.255.255", false},
  };
  for (const auto& [text, expected] : v4) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ASSERT_EQ(::inet_pton(AF_INET, text, &a.sin_addr), 1);
    EXPECT_EQ(is_public_address(reinterpret_cast<const sockaddr&>(a)), expected) << text;
  }
  const std::pair<const char*, bool> v6[] = {
      {"2606:2800:220:1::", true}, {"::1", false},        {"::", false},          {"fe80::1", false},
      {"fd00::1", false},          {"fc00::1", false},    {"ff02::1", false},     {"::ffff:127.0.0.1", false},
      {"::ffff:10.1.1.1", false},  {"::ffff:8.8.8.8", true},
  };
  for (const auto& [text, expected] : v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    ASSERT_EQ(::inet_pton(AF_INET6, text, &a.sin6_addr), 1);
    EXPECT_EQ(is_public_address(reinterpret_cast<const sockaddr&>(a)), expected) << text;
  }
  // A host may be written as one decimal number: 127 * 2^24 + 1 is 2130706433, which is 127.0.0.1.
  // A real name gives no answer at all, because it can be judged only after it has been resolved.
  EXPECT_EQ(literal_host_is_public("2130706433"), false);
  EXPECT_EQ(literal_host_is_public("[::1]"), false);
  EXPECT_EQ(literal_host_is_public("8.8.8.8"), true);
  EXPECT_EQ(literal_host_is_public("captions.example.org"), std::nullopt);
}

// ---- the size cap

// Serves `total` bytes of 'x' in 64 KiB chunks without announcing a length; nothing is held.
void serve_chunked(LoopbackServer& server, const std::string& path, std::size_t total) {
  // With no length announced, the client cannot refuse the reply up front and has to count as it
  // reads. A total of 1024 is sent in one write of min(65536, 1024) bytes; the next call comes
  // with offset 1024 and ends the stream.
  server.route(path, [total](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [total](std::size_t offset, httplib::DataSink& sink) {
      static const std::string piece(64 * 1024, 'x');
      if (offset >= total) {
        sink.done();
        return true;
      }
      // The result of the write is passed on, so once the client has cut the connection the
      // provider reports failure and the rest is not produced.
      return sink.write(piece.data(), std::min(piece.size(), total - offset));
    });
  });
}

TEST(HttpReplyCap, AReplyPastTheCapIsCutAndHoldsLittleMoreThanTheCap) {
  LoopbackServer server;
  serve_chunked(server, "/big", 200 * kMiB);
  serve_chunked(server, "/fits", 20 * kMiB);
  serve_chunked(server, "/small", 1024);
  // However slow the transfer, the cap is what ends it: no time limit but for a server that stops
  // sending altogether.
  auto settings = trusting_settings();
  settings.total_timeout.reset();
  settings.stall_timeout = std::chrono::seconds(60);
  auto http = client(settings);
  // Once through first, so what the library and the server set up on first use is not counted.
  ASSERT_TRUE(http->send(HttpRequest{Method::Get, server.url() + "/small", {}, std::nullopt}).has_value());

  const auto before = test_support::resident_bytes();
  // The peak is reset just before the request, so it covers this transfer alone. Where resident
  // memory cannot be measured the reset is not even tried, and the growth check is skipped while
  // the checks on the reply still run.
  const bool measured = test_support::kResidentMemoryMeaningful && test_support::reset_peak_resident();
  auto reply = http->send(HttpRequest{Method::Get, server.url() + "/big", {}, std::nullopt});
  const auto peak = test_support::peak_resident_bytes();
  // A cut reply is still a reply: send succeeds, and the cut is told in body_error next to the
  // part of the body that was kept.
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  ASSERT_TRUE(reply->body_error.has_value());
  EXPECT_EQ(*reply->body_error, "reply body exceeds the 32 MiB limit");
  EXPECT_LE(reply->body.size(), kDefaultMaxReplyBytes);
  if (measured && before && peak) {
    const double grown = static_cast<double>(*peak - *before) / kMiB;
    RecordProperty("peak_growth_mib", std::to_string(grown));
    // Growth may reach 38 MiB, the cap plus 6 MiB for buffers. A second full copy of the capped
    // body would take about 64 MiB and fail here.
    EXPECT_LT(grown, 32.0 + 6.0) << "a 200 MiB reply cut at the 32 MiB cap";
  }
  // The cut body is given up before the next baseline is read, so it does not count towards the
  // memory of the following request.
  reply = {};

  // A reply under the cap arrives whole, without a length announced.
  const auto before_fit = test_support::resident_bytes();
  const bool measured_fit = test_support::kResidentMemoryMeaningful && test_support::reset_peak_resident();
  reply = http->send(HttpRequest{Method::Get, server.url() + "/fits", {}, std::nullopt});
  const auto peak_fit = test_support::peak_resident_bytes();
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->body_error.has_value());
  EXPECT_EQ(reply->body.size(), 20 * kMiB);
  if (measured_fit && before_fit && peak_fit) {
    const double grown = static_cast<double>(*peak_fit - *before_fit) / kMiB;
    // The limit is 26 MiB for a 20 MiB body; holding it twice would need about 40.
    EXPECT_LT(grown, 20.0 + 6.0) << "a 20 MiB reply is held about once";
  }
}

}  // namespace
}  // namespace tess::net
