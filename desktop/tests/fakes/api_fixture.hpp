#pragma once
// Backend clients wired to a FakeBackend for tests: a memory credential store, a token store and
// an ApiClient with short time-outs.

#include <chrono>
#include <memory>
#include <string>

#include "cloud/api/client.hpp"
#include "cloud/auth/token_store.hpp"
#include "fakes/fake_backend.hpp"
#include "net/user_agent.hpp"
#include "platform/credentials/credential_store.hpp"

namespace tess::test_support {

struct ApiRig {
  FakeBackend backend;
  std::shared_ptr<platform::credentials::MemoryCredentialStore> credentials =
      std::make_shared<platform::credentials::MemoryCredentialStore>();
  std::shared_ptr<cloud::auth::TokenStore> tokens = std::make_shared<cloud::auth::TokenStore>(credentials, "test.tessarine");

  // `total` only ends a request to the fake that will never be answered (a test of a time-out
  // passes its own, shorter than the reply's delay).
  static net::HttpSettings fast_settings(std::chrono::milliseconds total = std::chrono::milliseconds(30000)) {
    auto s = net::apply_user_agent({});
    s.total_timeout = total;
    // Roomy: the fake's listen backlog is short, so a burst of connects may wait for a SYN retry.
    s.connect_timeout = std::chrono::milliseconds(5000);
    return s;
  }

  cloud::api::ApiClient client(net::HttpSettings settings = fast_settings()) const {
    auto http = net::HttpClient::create(std::move(settings));
    return cloud::api::ApiClient(backend.base_url(), std::move(*http), tokens);
  }

  // Signs in with fresh tokens from the fake (held in memory and in the credential store).
  FakeBackend::Tokens sign_in(const std::string& email = "learner@example.com") {
    auto t = backend.issue_tokens(email);
    (void)tokens->set(t.access, t.refresh);
    return t;
  }
};

}  // namespace tess::test_support
