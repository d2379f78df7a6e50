// The backend client against the fake backend over real HTTP on loopback: the mapping of
// transport failures and statuses to error kinds, the token refresh and its single flight, the
// request headers, and that no secret reaches the log.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "cloud/api/client.hpp"
#include "cloud/api/endpoints.hpp"
#include "cloud/api/types.hpp"
#include "fakes/api_fixture.hpp"
#include "fakes/loopback_server.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"
#include "telemetry/log.hpp"

namespace tess::cloud::api {
namespace {

using test_support::ApiRig;
using test_support::FakeBackend;
using test_support::FakeReply;
using json::Json;
using std::chrono::milliseconds;

// Most mapping cases go through this call because its reply has a required field, "accepted", so a
// body that is valid JSON can still fail to decode.
constexpr const char* kPush = "/v1/sync/push";

// One scripted reply and the error that the client must make of it.
struct MappingCase {
  const char* name;
  FakeReply reply;
  ErrorKind kind;
  std::string text;  // expected error text ("" for kinds without one; "*" = any)
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(ApiClientMapping, StatusesAndTransportFailuresMapToErrorKinds) {
  // The two bodies lie on either side of the excerpt limit: 500 bytes are quoted whole, 501 are
  // cut to 500 and marked with an ellipsis.
  const std::string b500(500, 'x');
  const std::string b501(501, 'y');
  // An error status gives Backend with "status: body", except 429, which gives RateLimited, and a
  // 403 that tells of a blocked account, which gets a fixed text. A success status with an
  // unusable body gives Network. When an error's body breaks off, the status still counts and the
  // excerpt is empty, hence "500: ".
  std::vector<MappingCase> cases = {
      {"403 suspended", FakeReply::json(R"({"detail":"Account SUSPENDED"})", 403), ErrorKind::Backend,
       std::string(kSuspendedText)},
      {"403 banned", FakeReply::with_status(403, "user banned"), ErrorKind::Backend, std::string(kSuspendedText)},
      {"403 other", FakeReply::with_status(403, "forbidden"), ErrorKind::Backend, "403: forbidden"},
      {"429 retry-after", FakeReply::with_status(429).header("Retry-After", "120"), ErrorKind::RateLimited, "120"},
      {"429 without retry-after", FakeReply::with_status(429), ErrorKind::RateLimited, "later"},
      {"429 unprintable retry-after", FakeReply::with_status(429).header("Retry-After", "12\x7f"),
       ErrorKind::RateLimited, "later"},
      {"500 upstream timeout", FakeReply::with_status(500, "upstream timeout"), ErrorKind::Backend,
       "500: upstream timeout"},
      {"502 with 500-byte body", FakeReply::with_status(502, b500), ErrorKind::Backend, "502: " + b500},
      {"502 with 501-byte body", FakeReply::with_status(502, b501), ErrorKind::Backend,
       "502: " + b501.substr(0, 500) + "\u2026"},
      {"404 empty body", FakeReply::with_status(404), ErrorKind::Backend, "404: "},
      {"302 to plain http is not followed", FakeReply::with_status(302, "moved").header("Location", "/v1/elsewhere"),
       ErrorKind::Backend, "302: moved"},
      {"500 whose body breaks off", FakeReply::truncated("partial", 500), ErrorKind::Backend, "500: "},
      {"200 not JSON", FakeReply::json("<html>oops</html>"), ErrorKind::Network, std::string(kDecodeErrorText)},
      {"200 empty", FakeReply::json(""), ErrorKind::Network, std::string(kDecodeErrorText)},
      {"204 no content", FakeReply::with_status(204), ErrorKind::Network, std::string(kDecodeErrorText)},
      {"200 missing required field", FakeReply::json(R"({"rejected":1})"), ErrorKind::Network,
       std::string(kDecodeErrorText)},
      {"200 trailing text", FakeReply::json(R"({"accepted":1} x)"), ErrorKind::Network, std::string(kDecodeErrorText)},
      {"200 invalid UTF-8", FakeReply::json("{\"accepted\":1,\"x\":\"\xff\xfe\"}"), ErrorKind::Network,
       std::string(kDecodeErrorText)},
      {"200 nested too deep", FakeReply::json(repeat('[', 200) + repeat(']', 200)), ErrorKind::Network,
       std::string(kDecodeErrorText)},
      {"dropped connection", FakeReply::drop(), ErrorKind::Network, "*"},
      {"200 whose body breaks off", FakeReply::truncated(R"({"accepted")"), ErrorKind::Network, "*"},
  };

  // All cases share one signed-in session. None of the replies is a 401, so none may start a
  // refresh or end the session, which the last check of this test confirms.
  ApiRig rig;
  rig.sign_in();
  auto client = rig.client();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    rig.backend.script("POST", kPush, c.reply);
    auto r = sync_push(client, PushRequest{});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().fmt();
    if (c.text != "*") {
      EXPECT_EQ(r.error().text(), c.text);
    }
    // Even where the exact wording is left open, a network error must carry some text.
    if (c.kind == ErrorKind::Network) {
      EXPECT_FALSE(r.error().text().empty());
    }
  }
  // A reply later than the client's time-out (a busy machine only makes it later).
  rig.backend.script("POST", kPush, FakeReply::json(R"({"accepted":1})").after(milliseconds(900)));
  // The reply comes after 900 ms and this client waits 400 ms, so the time-out ends the call. It
  // needs a client of its own because the one above was made with other settings.
  auto late = sync_push(rig.client(ApiRig::fast_settings(milliseconds(400))), PushRequest{});
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind(), ErrorKind::Network) << late.error().fmt();
  EXPECT_FALSE(late.error().text().empty());
  EXPECT_TRUE(rig.tokens->has_session());
}

TEST(ApiClientMapping, AnySuccessStatusDecodesTheBody) {
  ApiRig rig;
  rig.sign_in();
  auto client = rig.client();
  // Success is the whole 2xx range, so 299, which has no standard meaning, decodes like 200. The
  // unknown field "extra" is ignored, and the absent "rejected" reads as 0.
  for (int status : {200, 201, 202, 299}) {
    rig.backend.script("POST", kPush, FakeReply::json(R"({"accepted":3,"extra":[1,{"a":null}]})", status));
    auto r = sync_push(client, PushRequest{});
    ASSERT_TRUE(r.has_value()) << status << ": " << r.error().fmt();
    EXPECT_EQ(r->accepted, 3);
    EXPECT_EQ(r->rejected, 0);
  }
}

TEST(ApiClientMapping, RefusedConnectionIsNetworkWithTheDetailsLogged) {
  telemetry::ScopedCapture capture;
  // The address is taken from a backend that is destroyed at the end of the block. Nothing listens
  // on its port afterwards, so the connection is refused rather than timed out.
  std::string url;
  {
    test_support::FakeBackend gone;
    url = gone.base_url();
  }
  auto tokens = std::make_shared<cloud::auth::TokenStore>(std::make_shared<platform::credentials::MemoryCredentialStore>());
  ApiClient client(url, *net::HttpClient::create(ApiRig::fast_settings()), tokens);
  auto r = client.get_json<MeResponse>("/v1/me");
  ASSERT_FALSE(r);
  EXPECT_THAT(r, ErrorIs(ErrorKind::Network));
  EXPECT_FALSE(r.error().text().empty());
  // The pages word it in a sentence; the transport's text stays in the log for whoever looks.
  auto logged = capture.find("backend unreachable");
  // Exactly one record is expected, so a failure that is logged twice fails here too.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].fields.value("path", ""), "/v1/me");
  EXPECT_EQ(logged[0].fields.value("error", ""), r.error().text());
}

TEST(ApiClientMapping, RepliesOverTheSizeCapAreRefused) {
  ApiRig rig;
  rig.sign_in();
  // The padding alone is as long as the default cap, and the JSON around it adds 23 bytes, so the
  // body is just over the limit.
  const std::string big = R"({"accepted":1,"pad":")" + std::string(net::kDefaultMaxReplyBytes, 'p') + R"("})";
  rig.backend.on("POST", kPush, FakeReply::json(big));
  // Twenty seconds leave room to transfer a body of this size, so that the cap ends the call and
  // not the time-out, which would also be a Network error.
  auto settings = ApiRig::fast_settings(milliseconds(20000));
  auto client = rig.client(settings);
  auto r = sync_push(client, PushRequest{});
  ASSERT_FALSE(r);
  EXPECT_THAT(r, ErrorIs(ErrorKind::Network));
  // The message names the limit, which tells this failure apart from the other Network errors.
  EXPECT_NE(r.error().text().find("32 MiB"), std::string::npos) << r.error().text();

  // The same cap without a length announced up front (a body that streams past it).
  rig.backend.on("POST", kPush, [&](const test_support::LoggedRequest&) { return FakeReply::json(big); });
  settings.max_reply_bytes = 1024;
  auto small = rig.client(settings);
  rig.backend.on("POST", kPush, FakeReply::json(R"({"accepted":1,"pad":")" + std::string(4096, 'p') + R"("})"));
  auto r2 = sync_push(small, PushRequest{});
  ASSERT_FALSE(r2);
  EXPECT_THAT(r2, ErrorIs(ErrorKind::Network));
}

TEST(ApiClientMapping, AReplyThatMayCarryNothingIsSuccessWhenEmpty) {
  ApiRig rig;
  rig.sign_in();
  auto client = rig.client();
  struct Case {
    const char* name;
    FakeReply reply;
    std::optional<Json> value;  // none: the call fails with Network
  };
  // An empty body, or one of blanks alone, becomes JSON null whatever the success status. A body
  // with content must still be whole, valid JSON: a portal's HTML page or a reply that breaks off
  // is not taken for an empty one.
  const std::vector<Case> cases = {
      {"204 no content", FakeReply::with_status(204), Json(nullptr)},
      {"200 empty", FakeReply::json(""), Json(nullptr)},
      {"202 blank", FakeReply::json(" \n"), Json(nullptr)},
      {"200 with a value", FakeReply::json(R"({"recommendations":[1]})"), Json::parse(R"({"recommendations":[1]})")},
      {"200 not JSON", FakeReply::with_status(200, "<html>portal</html>"), std::nullopt},
      {"200 whose body breaks off", FakeReply::truncated(R"({"a")"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rig.backend.script("POST", "/v1/ai/insights", c.reply);
    // The result type OptionalJson is what allows the empty reply. The same 204 fails at the end
    // of this test, where the call expects a record.
    auto r = client.post_json<OptionalJson>("/v1/ai/insights", Json::object());
    if (c.value) {
      ASSERT_TRUE(r.has_value()) << r.error().fmt();
      EXPECT_EQ(r->value, *c.value);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_THAT(r, ErrorIs(ErrorKind::Network));
    }
  }
  // A record still needs its body.
  rig.backend.script("POST", kPush, FakeReply::with_status(204));
  EXPECT_THAT(sync_push(client, PushRequest{}), ErrorIs(ErrorKind::Network));
}

TEST(ApiClientRedirects, ABackendThatMovedIsFollowedAndTheTokenStaysWithItsHost) {
  // Two servers stand for the old and the new address of the backend. Both speak HTTPS, since a
  // redirect to plain HTTP is not followed.
  test_support::LoopbackServer old_home(test_support::LoopbackServer::Scheme::Https);
  test_support::LoopbackServer new_home(test_support::LoopbackServer::Scheme::Https);
  old_home.route("/v1/me", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 308;
    res.set_header("Location", new_home.url("localhost") + "/v1/me");
  });
  new_home.route("/v1/me", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":"u1","email":"learner@example.com","created_at":"2026-01-01"})", "application/json");
  });
  auto tokens = std::make_shared<cloud::auth::TokenStore>(std::make_shared<platform::credentials::MemoryCredentialStore>());
  ASSERT_TRUE(tokens->set("access-1", "refresh-1"));
  auto settings = ApiRig::fast_settings(milliseconds(20000));
  // The loopback servers' certificates are checked against these roots. Without them the TLS
  // handshake would fail before any redirect could be seen.
  settings.trusted_roots_pem = test_support::LoopbackServer::trusted_roots_pem();
  ApiClient client(old_home.url(), *net::HttpClient::create(settings), tokens);

  auto me = get_me(client);
  ASSERT_TRUE(me.has_value()) << me.error().fmt();
  EXPECT_EQ(me->email, "learner@example.com");
  // One request at each server shows that the redirect was followed once, and the recorded headers
  // show where the token went.
  ASSERT_EQ(old_home.requests().size(), 1u);
  EXPECT_EQ(old_home.requests()[0].headers.at("authorization"), "Bearer access-1");
  ASSERT_EQ(new_home.requests().size(), 1u);
  EXPECT_FALSE(new_home.requests()[0].headers.contains("authorization")) << "another host never sees the token";
}

// Sign-in, refresh and sign-out carry their secret in the body: a backend that answers them with
// 307 or 308 to another origin gets its redirect refused, and the other origin sees nothing.
TEST(ApiClientRedirects, ACallWithASecretIsNotSentOnToAnotherOrigin) {
  test_support::LoopbackServer old_home(test_support::LoopbackServer::Scheme::Https);
  test_support::LoopbackServer new_home(test_support::LoopbackServer::Scheme::Https);
  for (const std::string_view p : {paths::kLogin, paths::kRefresh, paths::kLogout}) {
    const std::string path(p);
    // The path is captured by value because the handler runs after the loop has moved on. The
    // servers outlive the calls, so a reference is enough for them.
    old_home.route(path, [&, path](const httplib::Request&, httplib::Response& res) {
      // Both statuses tell a client to repeat the request with the same method and body, so
      // following either would hand the secret on. Refresh is tried with 307, the other two with
      // 308.
      res.status = path == paths::kRefresh ? 307 : 308;
      res.set_header("Location", new_home.url() + path);
    });
    // The other origin would answer with a valid token pair, so a redirect that was followed would
    // show up as a successful call.
    new_home.route(path, [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"access":"a","refresh":"r"})", "application/json");
    });
  }
  auto tokens = std::make_shared<cloud::auth::TokenStore>(std::make_shared<platform::credentials::MemoryCredentialStore>());
  ASSERT_TRUE(tokens->set("access-1", "refresh-1"));
  auto settings = ApiRig::fast_settings(milliseconds(20000));
  settings.trusted_roots_pem = test_support::LoopbackServer::trusted_roots_pem();
  ApiClient client(old_home.url(), *net::HttpClient::create(settings), tokens);

  // A redirect that is not followed is reported like any other status outside 2xx, as a Backend
  // error.
  auto signed_in = login(client, Credentials{"learner@example.com", "pw-secret", std::nullopt});
  EXPECT_THAT(signed_in, ErrorIs(ErrorKind::Backend));
  auto out = client.post_public<OptionalJson>(paths::kLogout, RefreshBody{"refresh-1"});
  EXPECT_THAT(out, ErrorIs(ErrorKind::Backend));
  auto refreshed = client.refresh_tokens();
  // The refresh got an answer, if a refusing one, so the result holds a value, and that value is
  // false. An error is kept for an exchange that failed.
  ASSERT_TRUE(refreshed.has_value());
  EXPECT_FALSE(*refreshed);
  // One request for each of the three calls: none is tried again after its redirect was refused.
  EXPECT_EQ(old_home.requests().size(), 3u);
  EXPECT_TRUE(new_home.requests().empty()) << "a password or refresh token reached another origin";
}

TEST(ApiClientRequests, HeadersAndUrls) {
  ApiRig rig;
  rig.sign_in();
  rig.backend.on("POST", kPush, FakeReply::json(R"({"accepted":0})"));
  // The base URL loses all trailing slashes before the path.
  auto http = *net::HttpClient::create(ApiRig::fast_settings());
  ApiClient client(rig.backend.base_url() + "///", http, rig.tokens);
  EXPECT_EQ(client.endpoint_url("/v1/me"), rig.backend.base_url() + "/v1/me");
  ASSERT_TRUE(sync_push(client, PushRequest{}));
  ASSERT_TRUE(get_me(client));

  // The two calls run one after the other, so the log holds the push first and the GET second.
  auto log = rig.backend.requests();
  ASSERT_EQ(log.size(), 2u);
  const auto& post = log[0];
  EXPECT_EQ(post.target, "/v1/sync/push");
  EXPECT_EQ(post.headers.at("user-agent"), "Tessarine/1.3.0");
  EXPECT_EQ(post.headers.at("content-type"), "application/json");
  EXPECT_EQ(post.headers.count("accept"), 0u);
  EXPECT_TRUE(post.bearer_valid);
  // A push without changes still sends the "tables" object, empty.
  EXPECT_EQ(post.body, R"({"tables":{}})");
  const auto& get = log[1];
  EXPECT_EQ(get.method, "GET");
  // A GET has no body, so it must not announce a content type.
  EXPECT_EQ(get.headers.count("content-type"), 0u);
  EXPECT_EQ(get.headers.count("accept"), 0u);
}

TEST(ApiClientRequests, BaseUrlChoice) {
  const std::string fallback = choose_base_url(std::nullopt);
  // rfind from position 0 tests for a prefix. Only the scheme of the built-in address is pinned,
  // so the host can change without touching this test.
  EXPECT_EQ(fallback.rfind("https://", 0), 0u);
  EXPECT_EQ(choose_base_url("   \t "), fallback);
  EXPECT_EQ(choose_base_url(""), fallback);
  // Blanks decide only whether a value counts as set. One that holds anything else is passed on as
  // it is, with its outer blanks, while invalid UTF-8 counts as not set.
  EXPECT_EQ(choose_base_url(" http://127.0.0.1:9 "), " http://127.0.0.1:9 ");
  EXPECT_EQ(choose_base_url("http://h\xff"), fallback);

  {
    test_support::ScopedEnv env("TESSARINE_BACKEND_URL", "http://127.0.0.1:1234/");
    EXPECT_EQ(base_url_from_environment(), "http://127.0.0.1:1234/");
  }
  // The variable is removed for the rest of the test, so a value set on the machine that runs it
  // cannot change the result.
  test_support::ScopedEnv env("TESSARINE_BACKEND_URL", std::nullopt);
  EXPECT_EQ(base_url_from_environment(), fallback);
}

TEST(ApiClientRequests, ExcerptAndBlockedAccount) {
  EXPECT_EQ(error_excerpt(std::string(500, 'a')), std::string(500, 'a'));
  // Byte 500 inside a two-byte character: cut before it, still valid UTF-8.
  const std::string body = std::string(499, 'a') + "\u00e9" + "tail";
  // The two-byte character takes up bytes 499 and 500, counted from 0. A cut at 500 would split
  // it, so 499 bytes are kept before the ellipsis.
  EXPECT_EQ(error_excerpt(body), std::string(499, 'a') + "\u2026");
  // The words that mark a blocked account are found whatever their case, as with "SUSPENDED" in
  // the mapping cases.
  EXPECT_TRUE(is_account_blocked("Your account is DISABLED"));
  EXPECT_FALSE(is_account_blocked("missing scope"));
}

// ---- token refresh

TEST(ApiClientRefresh, CallWithoutAccessTokenRefreshesAndResendsOnce) {
  ApiRig rig;
  auto t = rig.backend.issue_tokens();
  // Only the refresh token is in the credential store, as after a restart of the program. The
  // token store opened on it has a session but no access token.
  rig.credentials->put("test.tessarine", "refresh_token", t.refresh);
  rig.tokens = cloud::auth::TokenStore::open(rig.credentials, "test.tessarine");
  ASSERT_TRUE(rig.tokens->has_session());
  ASSERT_FALSE(rig.tokens->access_token());

  auto client = rig.client();
  auto me = get_me(client);
  ASSERT_TRUE(me) << me.error().fmt();

  // Three requests are expected in this order: the call without a token, the refresh, and the call
  // again with the new token.
  auto log = rig.backend.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_FALSE(log[0].bearer);
  EXPECT_EQ(log[1].path, "/v1/auth/refresh");
  EXPECT_FALSE(log[1].bearer);
  EXPECT_EQ(log[1].body_keys, std::vector<std::string>{"refresh"});
  EXPECT_TRUE(log[2].bearer_valid);
  EXPECT_FALSE(rig.backend.refresh_token_live(t.refresh));  // rotated
  // The rotated token must replace the old one in the credential store, or the next start would
  // offer a token that the backend no longer accepts.
  EXPECT_NE(rig.credentials->peek("test.tessarine", "refresh_token"), t.refresh);
}

TEST(ApiClientRefresh, NoRefreshTokenIsUnauthorizedWithoutRefreshing) {
  ApiRig rig;
  auto client = rig.client();
  auto r = get_me(client);
  ASSERT_FALSE(r);
  EXPECT_THAT(r, ErrorIs(ErrorKind::Unauthorized));
  // Without a refresh token there is nothing to exchange, so the first 401 is final.
  EXPECT_EQ(rig.backend.count("POST", "/v1/auth/refresh"), 0u);
}

TEST(ApiClientRefresh, SecondUnauthorizedAfterResendIsUnauthorizedAndKeepsNewTokens) {
  ApiRig rig;
  rig.sign_in();
  // With -1 the scripted 401 answers every request for this path, so the resend with fresh tokens
  // is refused as well.
  rig.backend.script("GET", "/v1/me", FakeReply::with_status(401), -1);
  auto client = rig.client();
  auto r = get_me(client);
  ASSERT_FALSE(r);
  EXPECT_THAT(r, ErrorIs(ErrorKind::Unauthorized));
  EXPECT_EQ(rig.backend.count("POST", "/v1/auth/refresh"), 1u);  // never a second refresh in one call
  EXPECT_EQ(rig.backend.count("GET", "/v1/me"), 2u);
  // The refresh itself succeeded, so its tokens stay, although the call failed.
  EXPECT_TRUE(rig.tokens->has_session());
}

TEST(ApiClientRefresh, RefusedRefreshSignsOut) {
  // Any error status in answer to a refresh counts as a refusal and ends the session, even 429 and
  // 500, which for other calls leave it alone. Only an exchange without a usable answer keeps the
  // tokens.
  for (int status : {401, 429, 500}) {
    SCOPED_TRACE(status);
    ApiRig rig;
    rig.sign_in();
    rig.backend.expire_access_tokens();
    rig.backend.script("POST", "/v1/auth/refresh", FakeReply::with_status(status));
    auto client = rig.client();
    auto r = get_me(client);
    ASSERT_FALSE(r);
    EXPECT_THAT(r, ErrorIs(ErrorKind::Unauthorized));
    EXPECT_FALSE(rig.tokens->has_session());
    EXPECT_FALSE(rig.tokens->access_token());
    // The stored token goes too, or the next start would open the refused session again.
    EXPECT_FALSE(rig.credentials->peek("test.tessarine", "refresh_token"));
  }
}

TEST(ApiClientRefresh, RefusedRefreshIsToldOnceToEveryCopyOfTheClient) {
  ApiRig rig;
  rig.sign_in();
  auto main_client = rig.client();
  // Atomic because the hook may run on any of the three threads below.
  std::atomic<int> told{0};
  main_client.on_session_refused([&] { ++told; });
  // Copies made before and after the hook is set share it, the queue worker's own one too.
  auto worker_client = main_client.with_own_http(ApiRig::fast_settings());
  ApiClient copy = main_client;
  rig.backend.expire_access_tokens();
  // The delay holds the refresh open, so that the other two clients meet their own 401 while it is
  // still running and have to share its outcome.
  rig.backend.set_refresh_delay(milliseconds(100));
  rig.backend.script("POST", "/v1/auth/refresh", FakeReply::with_status(401));
  std::vector<std::thread> threads;
  for (ApiClient* c : {&main_client, &worker_client, &copy}) {
    threads.emplace_back([c] { EXPECT_THAT(get_me(*c), ErrorIs(ErrorKind::Unauthorized)); });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(told.load(), 1);
  EXPECT_FALSE(rig.tokens->has_session());
}

TEST(ApiClientRefresh, FailedRefreshExchangeKeepsTheTokens) {
  struct Case {
    const char* name;
    FakeReply reply;
  };
  // None of these replies says that the refresh token was refused, so the session must survive and
  // a later call can try again. The second one lacks the "refresh" field, and half a pair must not
  // be stored.
  std::vector<Case> cases = {
      {"dropped", FakeReply::drop()},
      {"not a token pair", FakeReply::json(R"({"access":"a"})")},
      {"empty 204", FakeReply::with_status(204)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiRig rig;
    auto t = rig.sign_in();
    rig.backend.expire_access_tokens();
    rig.backend.script("POST", "/v1/auth/refresh", c.reply);
    auto client = rig.client();
    auto r = get_me(client);
    ASSERT_FALSE(r);
    EXPECT_THAT(r, ErrorIs(ErrorKind::Network));
    // The expired access token is still there: the failed exchange has changed neither memory nor
    // the credential store.
    EXPECT_EQ(rig.tokens->access_token(), t.access);
    EXPECT_EQ(rig.credentials->peek("test.tessarine", "refresh_token"), t.refresh);
  }
}

TEST(ApiClientRefresh, CredentialWriteFailureKeepsNewTokensInMemory) {
  ApiRig rig;
  auto t = rig.sign_in();
  rig.backend.expire_access_tokens();
  rig.credentials->fail(platform::credentials::MemoryCredentialStore::Op::Write,
                        {platform::credentials::CredentialError::Stage::Operation, "locked"});
  auto client = rig.client();
  auto r = get_me(client);
  ASSERT_FALSE(r);
  // The failed write is reported although the backend did issue new tokens, and the call ends with
  // that error.
  EXPECT_EQ(r.error(), AppError::internal("keyring write: locked"));
  ASSERT_TRUE(rig.tokens->access_token());
  // The backend has already rotated the old refresh token. Dropping the new pair because it could
  // not be stored would therefore lose the session.
  EXPECT_NE(*rig.tokens->access_token(), t.access);
  EXPECT_TRUE(rig.tokens->has_session());
}

TEST(ApiClientRefresh, ConcurrentUnauthorizedCallsShareOneRefresh) {
  ApiRig rig;
  rig.sign_in();
  rig.backend.expire_access_tokens();
  // For 150 ms the refresh stays unanswered, time enough for the other threads to get their 401
  // and wait for it. The client's time-out of 5 seconds is well above that.
  rig.backend.set_refresh_delay(milliseconds(150));
  auto client = rig.client(ApiRig::fast_settings(milliseconds(5000)));

  constexpr int kCalls = 10;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i) {
    threads.emplace_back([&] {
      auto r = get_me(client);
      if (r) {
        ++ok;
      } else {
        ADD_FAILURE() << r.error().fmt();
      }
    });
  }
  for (auto& th : threads) th.join();

  EXPECT_EQ(ok.load(), kCalls);
  EXPECT_EQ(rig.backend.count("POST", "/v1/auth/refresh"), 1u);
  EXPECT_TRUE(rig.tokens->has_session());
  // Every call met 401 with the expired token and was resent with the new one.
  std::size_t valid = 0;
  // bearer_valid adds 0 or 1. Each of the ten calls must end in one request with a live token, so
  // the sum is 10.
  for (const auto& r : rig.backend.requests_to("GET", "/v1/me")) valid += r.bearer_valid;
  EXPECT_EQ(valid, static_cast<std::size_t>(kCalls));
}

TEST(ApiClientRefresh, ClientsSharingATokenStoreShareTheRefresh) {
  ApiRig rig;
  rig.sign_in();
  rig.backend.expire_access_tokens();
  rig.backend.set_refresh_delay(milliseconds(100));
  auto main_client = rig.client();
  // This client has its own HTTP connection but the same token store, so the single refresh cannot
  // depend on the connection.
  auto worker_client = main_client.with_own_http(ApiRig::fast_settings());
  std::thread a([&] { EXPECT_TRUE(get_me(main_client)); });
  std::thread b([&] { EXPECT_TRUE(get_me(worker_client)); });
  a.join();
  b.join();
  EXPECT_EQ(rig.backend.count("POST", "/v1/auth/refresh"), 1u);
  EXPECT_TRUE(rig.tokens->has_session());
}

// A request belongs to the session it was sent in: when the learner signed out, or someone else
// signed in, while it was on its way, its 401 stands; it is never resent with the other tokens.
TEST(ApiClientRefresh, ARequestIsNeverResentUnderAnotherSession) {
  // The session is changed inside the backend's handler, after the request has left and before its
  // 401 comes back. That is the moment at which a resend could pick up the wrong tokens.
  for (const bool sign_in_again : {true, false}) {
    SCOPED_TRACE(sign_in_again ? "someone else signed in" : "signed out");
    ApiRig rig;
    rig.sign_in("ada@example.com");
    FakeBackend::Tokens other;
    rig.backend.on("GET", "/v1/me", [&](const test_support::LoggedRequest&) {
      if (sign_in_again) {
        // Kept so that the new session's tokens can be compared after the call. get_me waits for
        // the handler's reply, so the value is set by then.
        other = rig.sign_in("bob@example.com");
      } else {
        (void)rig.tokens->clear();
      }
      return FakeReply::with_status(401);
    });
    auto client = rig.client();
    auto r = get_me(client);
    EXPECT_THAT(r, ErrorIs(ErrorKind::Unauthorized));
    EXPECT_EQ(rig.backend.count("GET", "/v1/me"), 1u);
    // The refresh is left out as well, since it would use up the other learner's refresh token.
    EXPECT_EQ(rig.backend.count("POST", "/v1/auth/refresh"), 0u);
    if (sign_in_again) {
      EXPECT_EQ(rig.tokens->access_token(), other.access);
      EXPECT_TRUE(rig.backend.refresh_token_live(other.refresh));  // the new session's tokens untouched
    } else {
      EXPECT_FALSE(rig.tokens->has_session());
    }
  }
}

TEST(ApiClientRefresh, ARefreshAnsweredAfterASignOutKeepsNothing) {
  ApiRig rig;
  rig.sign_in();
  rig.backend.expire_access_tokens();
  rig.backend.on("POST", "/v1/auth/refresh", [&](const test_support::LoggedRequest&) {
    (void)rig.tokens->clear();  // the learner signs out while the refresh is on its way
    // The backend answers with a pair that is valid in itself. The client must notice that the
    // session has ended before it stores them, or the sign-out would be undone.
    auto t = rig.backend.issue_tokens();
    return FakeReply::json(R"({"access":")" + t.access + R"(","refresh":")" + t.refresh + R"("})");
  });
  auto client = rig.client();
  EXPECT_THAT(get_me(client), ErrorIs(ErrorKind::Unauthorized));
  EXPECT_FALSE(rig.tokens->has_session());
  EXPECT_FALSE(rig.tokens->access_token());
  EXPECT_FALSE(rig.credentials->peek("test.tessarine", "refresh_token"));
  // Only the first request went out; the new tokens were not used for a resend either.
  EXPECT_EQ(rig.backend.count("GET", "/v1/me"), 1u);
}

TEST(ApiClientRefresh, APinnedClientSendsNothingOnceItsSessionEnded) {
  ApiRig rig;
  rig.sign_in();
  // The pinned client is tied to the session that is open now, not to whichever one the token
  // store holds later.
  auto pinned = rig.client().pinned_to(rig.tokens->session());
  EXPECT_TRUE(get_me(pinned));
  rig.sign_in("someone-else@example.com");
  EXPECT_THAT(get_me(pinned), ErrorIs(ErrorKind::Unauthorized));
  // The count stays at 1 from the first call: the second is refused on this side, before anything
  // is sent.
  EXPECT_EQ(rig.backend.count("GET", "/v1/me"), 1u);
}

// ---- secrets stay out of the log

TEST(ApiClientLogging, NoSecretIsLogged) {
  // The capture comes before the rig and the clients, so that whatever they log from the start is
  // recorded.
  telemetry::ScopedCapture capture;
  ApiRig rig;
  rig.backend.add_account("learner@example.com", "hunter2-very-secret", std::string("Ada"));
  auto client = rig.client();
  auto pair = login(client, Credentials{"learner@example.com", "hunter2-very-secret", std::nullopt});
  ASSERT_TRUE(pair) << pair.error().fmt();
  // login only returns the pair; the test puts it into the token store so that the next calls use
  // it.
  ASSERT_TRUE(rig.tokens->set(pair->access, pair->refresh));
  rig.backend.expire_access_tokens();
  ASSERT_TRUE(get_me(client));  // refresh and resend
  rig.backend.script("POST", "/v1/auth/refresh", FakeReply::with_status(500));
  rig.backend.expire_access_tokens();
  EXPECT_FALSE(get_me(client));  // refused refresh: signed out

  // The tokens from the refresh are not listed by value, but "Bearer " catches any authorization
  // header written out, whichever token it carries.
  std::vector<std::string> secrets = {"hunter2-very-secret", pair->access, pair->refresh, "Bearer "};
  for (const auto& rec : capture.records()) {
    // Message and fields are searched together, because a secret could stand in either.
    const std::string line = rec.message + " " + rec.fields.dump();
    for (const auto& s : secrets) EXPECT_EQ(line.find(s), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace tess::cloud::api
