// The updater against a loopback update server and a key pair made here: minisign signatures
// (both forms, and the ways a signature can be wrong), a signed manifest accepted and installed
// with its download events, a bad signature refused with nothing replaced, no key configured
// refused before anything is fetched, and the addresses it fetches from.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <fstream>
#include <thread>

#include "app/update_calls.hpp"
#include "app/updater.hpp"
#include "support/temp_dir.hpp"
#include "text/base64.hpp"

namespace tess::app {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string b64(const Bytes& b) { return text::base64_encode(b); }
std::string b64(std::string_view s) { return b64(bytes_of(s)); }

// A minisign key pair.
struct TestKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};

  explicit TestKey(std::uint8_t id_seed = 1) {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk.data(), sk.data());
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(id_seed + i);
  }
  // The configuration's form: the base64 of the public-key file.
  std::string config_text() const {
    Bytes line = {'E', 'd'};
    line.insert(line.end(), id.begin(), id.end());
    line.insert(line.end(), pk.begin(), pk.end());
    return b64("untrusted comment: minisign public key\n" + b64(line) + "\n");
  }
  std::array<std::uint8_t, 64> sign_raw(const Bytes& m) const {
    std::array<std::uint8_t, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, m.data(), m.size(), sk.data());
    return sig;
  }
  // A signature file's text; `signed_id` lets a test claim another key's id.
  std::string signature_file(const Bytes& data, bool prehashed = true, std::string comment = "timestamp:1765800000",
                             std::optional<std::array<std::uint8_t, 8>> signed_id = std::nullopt) const {
    Bytes message = data;
    if (prehashed) {
      message.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(message.data(), message.size(), data.data(), data.size(), nullptr, 0);
    }
    const auto sig = sign_raw(message);
    Bytes line = {'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
    const auto& claimed = signed_id ? *signed_id : id;
    line.insert(line.end(), claimed.begin(), claimed.end());
    line.insert(line.end(), sig.begin(), sig.end());
    Bytes global(sig.begin(), sig.end());
    global.insert(global.end(), comment.begin(), comment.end());
    const auto global_sig = sign_raw(global);
    return "untrusted comment: signature from minisign secret key\n" + b64(line) + "\ntrusted comment: " + comment +
           "\n" + b64(Bytes(global_sig.begin(), global_sig.end())) + "\n";
  }
};

TEST(Minisign, BothFormsVerifyAndEveryAlterationIsRefused) {
  const TestKey key;
  auto pub = parse_minisign_public_key(key.config_text());
  ASSERT_TRUE(pub) << pub.error().fmt();
  const Bytes data = bytes_of("the new program");
  for (bool prehashed : {true, false}) {
    auto ok = verify_minisign(*pub, key.signature_file(data, prehashed), data);
    ASSERT_TRUE(ok) << ok.error().fmt();
    EXPECT_EQ(*ok, "timestamp:1765800000");
  }

  const TestKey other(9);
  std::string altered_comment = key.signature_file(data);
  altered_comment.replace(altered_comment.find("timestamp:1765800000"), 20, "timestamp:1765899999");
  struct Case {
    const char* what;
    std::string signature;
    Bytes data;
    const char* reason;
  };
  const Case cases[] = {
      {"tampered bytes", key.signature_file(data), bytes_of("the new program!"), "does not match"},
      {"another key's id", other.signature_file(data), data, "another key"},
      {"another key claiming this id", other.signature_file(data, true, "timestamp:1", key.id), data, "does not match"},
      {"altered trusted comment", altered_comment, data, "trusted comment"},
      {"not a signature", "hello", data, "not a minisign signature"},
  };
  for (const auto& c : cases) {
    auto refused = verify_minisign(*pub, c.signature, c.data);
    ASSERT_FALSE(refused) << c.what;
    EXPECT_NE(refused.error().text().find(c.reason), std::string::npos) << c.what << ": " << refused.error().text();
  }
  EXPECT_FALSE(parse_minisign_public_key("not a key"));
}

TEST(Updater, FetchesOnlyOverHttpsOrFromThisMachine) {
  const std::pair<const char*, bool> cases[] = {
      {"https://updates.example.org/updater/latest.json", true},
      {"http://127.0.0.1:8123/updater/latest.json", true},
      {"http://127.5.0.1/x", true},
      {"http://localhost:8123/x", true},
      {"http://[::1]:8123/x", true},
      {"http://updates.example.org/updater/latest.json", false},
      {"http://127.0.0.1.example.org/x", false},
      {"http://10.0.0.1/x", false},
      {"ftp://updates.example.org/x", false},
      {"file:///tmp/latest.json", false},
      {"latest.json", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(update_address_allowed(url), allowed) << url;
}

// The update server: the manifest at "/updater/latest.json" and the package at "/pkg".
class UpdateServer {
 public:
  UpdateServer() {
    server_.Get("/updater/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      ++manifest_requests;
      std::lock_guard lock(mutex_);
      res.set_content(manifest_, "application/json");
    });
    server_.Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
      ++package_requests;
      std::lock_guard lock(mutex_);
      res.set_content(package_, "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UpdateServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

  // Offers `package` as `version`, signed with `signature` (a signature file's text).
  void offer(const std::string& version, const std::string& package, const std::string& signature,
             std::optional<std::string> package_url = std::nullopt) {
    nlohmann::json m = {{"version", version},
                        {"notes", "Faster start"},
                        {"pub_date", "2026-12-01T00:00:00Z"},
                        {"platforms",
                         {{"linux-x86_64", {{"url", package_url.value_or(url("/pkg"))}, {"signature", b64(signature)}}}}}};
    std::lock_guard lock(mutex_);
    manifest_ = m.dump();
    package_ = package;
  }

  std::atomic<int> manifest_requests{0};
  std::atomic<int> package_requests{0};

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::string manifest_ = "{}";
  std::string package_;
};

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    program_ = dir_ / "tessarine";
    std::ofstream(program_) << "old program";
    ::chmod(program_.c_str(), 0750);
  }
  UpdaterSettings settings(std::string pubkey) {
    UpdaterSettings s;
    s.endpoint = server_.url("/updater/latest.json");
    s.pubkey = std::move(pubkey);
    s.current_version = "1.3.0";
    s.install_path = program_;
    return s;
  }
  std::string program_text() {
    std::ifstream in(program_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> folder() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    return names;
  }

  TestKey key_;
  UpdateServer server_;
  test_support::TempDir dir_;
  fs::path program_;
};

TEST_F(UpdaterTest, SignedUpdateIsOfferedDownloadedWithProgressAndInstalled) {
  const std::string package(300'000, 'n');
  server_.offer("1.4.0", package, key_.signature_file(bytes_of(package)));
  Updater updater(settings(key_.config_text()));
  UpdateCalls calls(updater);

  auto offered = calls.check();
  ASSERT_TRUE(offered) << offered.error().fmt();
  EXPECT_EQ(*offered, (json::Json{{"rid", 1},
                                  {"version", "1.4.0"},
                                  {"currentVersion", "1.3.0"},
                                  {"body", "Faster start"},
                                  {"date", "2026-12-01T00:00:00Z"}}));

  std::vector<json::Json> events;
  auto installed = calls.download_and_install(json::Json{{"rid", 1}}, [&](const json::Json& e) { events.push_back(e); });
  ASSERT_TRUE(installed) << installed.error().fmt();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (json::Json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  EXPECT_EQ(events.back(), (json::Json{{"event", "Finished"}}));
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i]["event"], "Progress");
    received += events[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, package.size());

  EXPECT_EQ(program_text(), package);
  struct stat st {};
  ASSERT_EQ(::stat(program_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(folder(), std::vector<std::string>{"tessarine"});  // no temporary file left behind
}

TEST_F(UpdaterTest, BadSignatureIsRefusedAndNothingIsReplaced) {
  const std::string package = "tampered program";
  server_.offer("1.4.0", package, key_.signature_file(bytes_of("the real program")));
  Updater updater(settings(key_.config_text()));
  auto update = updater.check();
  ASSERT_TRUE(update && *update);
  std::vector<DownloadEvent> events;
  auto refused = updater.download_and_install(**update, [&](const DownloadProgress& p) { events.push_back(p.event); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidInput);
  EXPECT_NE(refused.error().text().find("does not match"), std::string::npos);
  EXPECT_EQ(events.back(), DownloadEvent::Finished);  // the download ran; the package did not verify
  EXPECT_EQ(program_text(), "old program");
  EXPECT_EQ(folder(), std::vector<std::string>{"tessarine"});
}

TEST_F(UpdaterTest, NoConfiguredKeyRefusesBeforeAnythingIsFetched) {
  const std::string package = "new program";
  server_.offer("1.4.0", package, key_.signature_file(bytes_of(package)));
  for (const char* pubkey : {"", "   "}) {
    Updater updater(settings(pubkey));
    auto refused = updater.check();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("no update signing key"), std::string::npos) << refused.error().text();
    UpdateInfo info{"1.4.0", std::nullopt, std::nullopt, server_.url("/pkg"), key_.signature_file(bytes_of(package))};
    EXPECT_FALSE(updater.download_and_install(info));
  }
  EXPECT_EQ(server_.manifest_requests.load(), 0);
  EXPECT_EQ(server_.package_requests.load(), 0);
  EXPECT_EQ(program_text(), "old program");
}

TEST_F(UpdaterTest, ManifestOutcomes) {
  Updater updater(settings(key_.config_text()));
  UpdateCalls calls(updater);
  const std::string package = "p";
  const std::string signature = key_.signature_file(bytes_of(package));

  server_.offer("1.3.0", package, signature);  // the running version: nothing offered
  auto same = calls.check();
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->is_null());

  server_.offer("1.4.0", package, signature, "http://updates.example.org/pkg");  // a plain-http package
  auto insecure = calls.check();
  ASSERT_FALSE(insecure);
  EXPECT_NE(insecure.error().text().find("https"), std::string::npos);

  UpdaterSettings plain = settings(key_.config_text());
  plain.endpoint = "http://updates.example.org/updater/latest.json";
  EXPECT_FALSE(Updater(plain).check());

  // A handle the page never got, or one it released, is refused.
  server_.offer("1.4.0", package, signature);
  ASSERT_TRUE(calls.check());
  EXPECT_FALSE(calls.download_and_install(json::Json{{"rid", 99}}, {}));
  EXPECT_FALSE(calls.download_and_install(json::Json::object(), {}));
  calls.close(json::Json{{"rid", 1}});
  EXPECT_EQ(calls.open_handles(), 0u);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(calls.check());
  EXPECT_LE(calls.open_handles(), 8u);
  EXPECT_EQ(program_text(), "old program");
}

TEST_F(UpdaterTest, ProgramWhereItCannotBeReplacedPointsToThePackageManager) {
  const std::string package = "new program";
  server_.offer("1.4.0", package, key_.signature_file(bytes_of(package)));
  UpdaterSettings s = settings(key_.config_text());
  s.install_path = dir_ / "no-such-folder" / "tessarine";
  Updater updater(s);
  auto update = updater.check();
  ASSERT_TRUE(update && *update);
  auto refused = updater.download_and_install(**update);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("package manager"), std::string::npos) << refused.error().text();
  EXPECT_EQ(folder(), std::vector<std::string>{"tessarine"});
  EXPECT_EQ(program_text(), "old program");
}

TEST_F(UpdaterTest, CancelledUpdaterFetchesNothing) {
  server_.offer("1.4.0", "p", key_.signature_file(bytes_of("p")));
  Updater updater(settings(key_.config_text()));
  updater.cancel();
  EXPECT_FALSE(updater.check());
  EXPECT_EQ(server_.manifest_requests.load(), 0);
}

}  // namespace
}  // namespace tess::app
