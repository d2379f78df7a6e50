// The speech-model catalogue and its download against a loopback model host: verified install,
// progress events, the failure texts and what each leaves on disk, and two downloads at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "config/temp_data_home.hpp"
#include "events/event_bus.hpp"
#include "fakes/model_host.hpp"
#include "media/stt/model.hpp"
#include "media/stt/sha256.hpp"
#include "support/result_matchers.hpp"
#include "telemetry/log.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;
namespace stt = media::stt;
using json::Json;

// The generator's sequence is fixed by the standard, so a seed gives the same bytes on every run
// and a failure can be repeated.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

std::string digest_of(std::string_view bytes) {
  stt::Sha256 d;
  d.update(bytes);
  return d.hex_digest();
}

// An output stream does not create folders, so the parent comes first. The temporary stream closes
// at the end of the statement, and the file is complete on return.
void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A missing file gives an empty optional and an empty file an empty string, so comparing the
// result with the expected bytes also fails when the file is absent.
std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs download_model for one made-up catalogue row against a fake host, with a temporary data
// folder and a bus that records the events. Tests call use_body first, as it fills the row and the
// body they serve, and then script the host.
class ModelDownload : public ::testing::Test {
 protected:
  // A catalogue row for a small file whose digest the test knows.
  void use_body(std::string body, std::optional<std::uint64_t> bytes = std::nullopt) {
    body_ = std::move(body);
    // The digest is taken from body_, since the parameter has been moved from by now.
    digest_ = digest_of(body_);
    // The row's size is the body's own unless a test passes another, which makes the catalogue
    // disagree with what the host sends.
    row_ = stt::SpeechModel{"tiny.en", "Fastest (32 MB)", "ggml-test.bin", digest_, bytes.value_or(body_.size())};
  }
  // Returns a new value each time, so a test can change a limit on its own copy.
  stt::ModelHost host() const { return stt::ModelHost{models_.base_url(), std::chrono::milliseconds(2000)}; }
  Result<stt::ModelProgress> download() { return stt::download_model(bus_, row_, host()); }
  std::vector<Json> progress() const {
    std::vector<Json> out;
    for (const auto& e : bus_.named(stt::EVENT_MODEL_PROGRESS)) out.push_back(e.json());
    return out;
  }

  // Declared first, so the temporary data folder is there before the other members are built and
  // outlasts them.
  test_support::TempDataHome home_;
  test_support::FakeModelHost models_;
  events::RecordingEventBus bus_;
  std::string body_;
  std::string digest_;
  stt::SpeechModel row_;
};

TEST_F(ModelDownload, InstallsAVerifiedModelWithOneEventPerWholePercent) {
  telemetry::ScopedCapture logs;
  use_body(random_bytes(300 * 1024 + 17, 1));
  models_.serve("ggml-test.bin", body_);

  auto done = download();
  ASSERT_THAT(done, IsOk());
  // The closing state carries zeros for both counts; `done` with a null error is what tells
  // success.
  EXPECT_EQ(json::write(*done), R"({"id":"tiny.en","downloaded":0,"total":0,"done":true,"error":null})");
  EXPECT_EQ(read_file(stt::model_path(row_)), body_);
  EXPECT_FALSE(fs::exists(stt::partial_path(row_)));
  EXPECT_TRUE(stt::model_ready(row_));

  auto events = progress();
  ASSERT_GE(events.size(), 3u);
  // Percentages 0 to 100 allow 101 steps, and the closing event makes 102.
  ASSERT_LE(events.size(), 102u);
  // Starting at -1 lets a first step of 0 percent pass the strict comparison below.
  std::int64_t last_percent = -1;
  std::uint64_t last_downloaded = 0;
  // Leaves out the last event, which is the closing one with zero counts.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const auto& e = events[i];
    EXPECT_EQ(e["done"], false);
    EXPECT_TRUE(e["error"].is_null());
    EXPECT_EQ(e["total"], body_.size()) << "the content length is the total";
    const auto downloaded = e["downloaded"].get<std::uint64_t>();
    // Whole-number division, as 4,096 of 307,217 bytes give 1 percent. Two events inside the same
    // percent would fail the next check.
    const auto percent = static_cast<std::int64_t>(downloaded * 100 / body_.size());
    EXPECT_GT(percent, last_percent) << "one event per whole percent, never repeated";
    EXPECT_GT(downloaded, last_downloaded);
    last_percent = percent;
    last_downloaded = downloaded;
  }
  EXPECT_EQ(last_downloaded, body_.size());
  EXPECT_EQ(events.back(), Json::parse(R"({"id":"tiny.en","downloaded":0,"total":0,"done":true,"error":null})"));

  auto installed = logs.find("whisper model installed");
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].fields["model"], "tiny.en");
}

TEST_F(ModelDownload, AReadyModelIsNotFetchedAgain) {
  use_body(random_bytes(4096, 2));
  write_file(stt::model_path(row_), std::string(4096, 'x'));  // right size, wrong content: still ready
  models_.serve("ggml-test.bin", body_);

  ASSERT_TRUE(download().has_value());
  EXPECT_EQ(models_.requests("ggml-test.bin"), 0);
  // Even without a transfer the closing event is sent, so a listener still learns that the model
  // is there.
  ASSERT_EQ(progress().size(), 1u);
  EXPECT_EQ(progress()[0]["done"], true);
  EXPECT_EQ(read_file(stt::model_path(row_)), std::string(4096, 'x'));
}

TEST_F(ModelDownload, WithoutAContentLengthTheCatalogueSizeIsTheTotal) {
  const std::string body = random_bytes(64 * 1024, 3);
  // The catalogue claims 131,072 bytes while the host sends 65,536. The download still succeeds,
  // because the digest matches, but its last step stands at half of the total.
  use_body(body, body.size() * 2);
  models_.serve_without_length("ggml-test.bin", body_);

  ASSERT_TRUE(download().has_value());
  auto events = progress();
  ASSERT_GE(events.size(), 2u);
  // The last event is the closing one with zero counts, so the last real step is the one before
  // it. The size check above keeps the index in range.
  const Json& last_step = events[events.size() - 2];
  EXPECT_EQ(last_step["total"], body.size() * 2);
  EXPECT_EQ(last_step["downloaded"], body.size());
  EXPECT_EQ(read_file(stt::model_path(row_)), body);
}

TEST_F(ModelDownload, FailuresAnswerInternalAndTheFinalEventCarriesTheText) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string text;  // exact, or a prefix when it ends with ": "
    bool part_left;
  };
  // A transfer that breaks off midway is the one failure here that leaves its .part file; the
  // others end before any of the body is kept.
  const std::vector<Case> cases = {
      {"missing file", [this] { models_.serve_status("ggml-test.bin", 404); },
       "model download failed: HTTP 404 Not Found", false},
      {"status without phrase", [this] { models_.serve_status("ggml-test.bin", 599); },
       "model download failed: HTTP 599 <unknown status code>", false},
      {"a redirect to plain http is not followed",
       [this] {
         models_.serve("elsewhere.bin", body_);
         models_.serve_redirect("ggml-test.bin", models_.base_url() + "/elsewhere.bin");
       },
       "model download failed: HTTP 302 Found", false},
      {"models folder is a file", [] { write_file(stt::models_dir(), "not a folder"); },
       "could not create model directory: ", false},
      {"cut short", [this] { models_.serve_truncated("ggml-test.bin", body_, body_.size() / 2); },
       "model download interrupted: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // The cases share one data folder, and one of them puts a plain file where the models folder
    // belongs. remove_all clears either kind, and with an error code it does not throw.
    fs::remove_all(stt::models_dir(), ec);
    bus_.clear();
    use_body(random_bytes(200 * 1024, 4));
    // Must come after use_body and the clean-up: the lambdas read body_ when they run, and one of
    // them writes into the place just cleared.
    c.arrange();

    auto r = download();
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r, ErrorIs(ErrorKind::Internal));
    if (c.text.ends_with(": ")) {
      EXPECT_TRUE(r.error().text().starts_with(c.text)) << r.error().text();
      EXPECT_GT(r.error().text().size(), c.text.size()) << "the library's or system's own text follows";
    } else {
      EXPECT_EQ(r.error().text(), c.text);
    }
    ASSERT_FALSE(progress().empty());
    const Json last = progress().back();
    EXPECT_EQ(last["done"], true);
    // The closing event does not report partial progress, not even for the transfer that was cut
    // off halfway.
    EXPECT_EQ(last["downloaded"], 0);
    EXPECT_EQ(last["error"], r.error().text());
    EXPECT_FALSE(fs::is_regular_file(stt::model_path(row_)));
    EXPECT_EQ(fs::exists(stt::partial_path(row_)), c.part_left);
  }
  EXPECT_EQ(models_.requests("elsewhere.bin"), 0) << "redirects go to https only";
}

TEST_F(ModelDownload, AnUnreachableHostIsReportedAsSuch) {
  // The body is never served; it just fills in the row that the download needs.
  use_body("x");
  stt::ModelHost nowhere{"http://127.0.0.1:1/models", std::chrono::milliseconds(2000)};
  auto r = stt::download_model(bus_, row_, nowhere);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("could not reach the model host: ")) << r.error().text();
  EXPECT_FALSE(fs::exists(stt::partial_path(row_)));
}

TEST_F(ModelDownload, ACorruptedTransferIsDiscardedAndThePreviousFileKept) {
  use_body(random_bytes(50 * 1024, 5));
  write_file(stt::model_path(row_), "previous model");  // wrong size, so a download runs
  std::string corrupted = body_;
  // XOR with a value other than zero always changes the byte, and the length stays the same, so
  // the digest is what has to catch it.
  corrupted[1234] ^= 0x5a;
  models_.serve("ggml-test.bin", corrupted);

  auto r = download();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), stt::kChecksumMismatchText);
  // Unlike a transfer that was cut short, one with the wrong digest leaves no .part file. The old
  // model is still in place, so it is not replaced before the check has passed.
  EXPECT_FALSE(fs::exists(stt::partial_path(row_)));
  EXPECT_EQ(read_file(stt::model_path(row_)), "previous model");
  EXPECT_EQ(progress().back()["error"], stt::kChecksumMismatchText);
}

TEST_F(ModelDownload, ASecondDownloadOfTheSameModelWaitsForTheFirst) {
  use_body(random_bytes(256 * 1024, 6));
  // The host sends the first 64 KiB and holds the rest until release(), which keeps the first
  // download busy while the second starts.
  models_.serve_held("ggml-test.bin", body_, 64 * 1024);

  auto first = std::async(std::launch::async, [&] { return download(); });
  // Without this wait the second call could get ahead of the first.
  ASSERT_TRUE(models_.wait_for_requests("ggml-test.bin", 1));
  auto second = std::async(std::launch::async, [&] { return download(); });
  // Gives the second download time to send a request if it were going to. A slow machine can make
  // this check miss a mistake, but not fail by accident.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(models_.requests("ggml-test.bin"), 1) << "the second download must not write the same .part file";
  // Must come before the get() calls, which wait for both downloads to finish.
  models_.release();

  auto a = first.get();
  auto b = second.get();
  ASSERT_THAT(a, IsOk());
  ASSERT_THAT(b, IsOk());
  EXPECT_EQ(models_.requests("ggml-test.bin"), 1) << "the second finds the model installed";
  EXPECT_EQ(read_file(stt::model_path(row_)), body_);
}

TEST_F(ModelDownload, AHostThatStopsSendingEndsTheDownloadAsInterrupted) {
  use_body(random_bytes(256 * 1024, 7));
  models_.serve_held("ggml-test.bin", body_, 100);
  auto h = host();
  // Shortened so that the test takes about a second.
  h.stall_timeout = std::chrono::seconds(1);
  // The host holds the rest of the file until it is released, after the download returned: only
  // the stall time-out can end it.
  auto r = stt::download_model(bus_, row_, h);
  models_.release();
  ASSERT_FALSE(r);
  EXPECT_THAT(r, ErrorIs(ErrorKind::Internal));
  EXPECT_TRUE(r.error().text().starts_with("model download interrupted: ")) << r.error().text();
  EXPECT_FALSE(fs::exists(stt::model_path(row_)));
  EXPECT_EQ(progress().back()["error"], r.error().text());
}

TEST(ModelCatalogue, EveryModelCarriesItsPublishedDigest) {
  // Written out here and not read from the catalogue, so a changed digest there fails until this
  // list is changed as well.
  const std::pair<std::string_view, std::string_view> published[] = {
      {"tiny.en", "c77c5766f1cef09b6b7d47f21b546cbddd4157886b3b5d6d4f709e91e66c7c2b"},
      {"base.en", "4baf70dd0d7c4247ba2b81fafd9c01005ac77c2f9ef064e00dcf195d0e2fdd2f"},
      {"small.en", "bfdff4894dcb76bbf647d56263ea2a96645423f1669176f4844a1bf8e478ad30"},
  };
  for (const auto& [id, digest] : published) EXPECT_EQ(stt::find_model(id).sha256, digest) << id;
}

TEST(ModelCatalogue, UnknownIdsFallBackToBaseAndNeverNameAnotherFile) {
  test_support::TempDataHome home;
  EXPECT_EQ(stt::find_model("tiny.en").id, "tiny.en");
  EXPECT_EQ(stt::find_model("small.en").file, "ggml-small.en-q5_1.bin");
  // The match is exact, so even "Base.en" falls back. An id that looks like a path selects the
  // base row and never becomes part of a file name, which keeps model_path inside the models
  // folder.
  for (const char* id : {"", "nope", "Base.en", "../../prefs.json", "/etc/passwd", "tiny.en/../x"}) {
    SCOPED_TRACE(id);
    const auto& row = stt::find_model(id);
    EXPECT_EQ(row.id, "base.en");
    EXPECT_EQ(stt::model_path(row).parent_path(), stt::models_dir());
  }
  std::vector<std::string_view> ids;
  for (const auto& m : stt::catalogue()) ids.push_back(m.id);
  // The order of the catalogue is checked too, not just its contents.
  EXPECT_EQ(ids, (std::vector<std::string_view>{"tiny.en", "base.en", "small.en"}));
  EXPECT_EQ(stt::find_model("base.en").bytes, 59'721'011u);
  EXPECT_EQ(stt::models_dir(), home.data_dir() / "models");
}

TEST(ModelCatalogue, ReadyMeansTheExactCatalogueSize) {
  test_support::TempDataHome home;
  const auto& tiny = stt::find_model("tiny.en");
  EXPECT_FALSE(stt::model_ready(tiny));
  fs::create_directories(stt::models_dir());
  { std::ofstream(stt::model_path(tiny), std::ios::binary); }
  // resize_file needs an existing file, hence the empty one made above. It sets the length without
  // writing the content: one byte under 32,166,155 is not ready, the exact size is.
  fs::resize_file(stt::model_path(tiny), tiny.bytes - 1);
  EXPECT_FALSE(stt::model_ready(tiny));
  fs::resize_file(stt::model_path(tiny), tiny.bytes);
  EXPECT_TRUE(stt::model_ready(tiny)) << "content is not checked here";

  auto status = stt::model_status("tiny.en");
  // The raw string needs its own delimiter j, because the label's closing bracket and quote would
  // end a plain one early. `supported` depends on the build, so it is asked for and not fixed.
  EXPECT_EQ(json::write(status), std::string(R"j({"id":"tiny.en","label":"Fastest (32 MB)","bytes":32166155,)j") +
                                     R"("ready":true,"supported":)" + (stt::speech_supported() ? "true" : "false") +
                                     "}");

  const auto& base = stt::find_model("base.en");
  fs::create_directories(stt::model_path(base));  // a folder of that name is no model
  EXPECT_FALSE(stt::model_ready(base));
}

}  // namespace
}  // namespace tess
