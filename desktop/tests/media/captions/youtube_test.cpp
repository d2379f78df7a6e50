#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "fakes/fake_backend.hpp"
#include "media/captions/youtube.hpp"
#include "net/address.hpp"
#include "telemetry/log.hpp"

namespace tess {
namespace {

using media::captions::CaptionTrack;
using media::captions::fetch_youtube;
using media::captions::parse_caption_tracks;
using media::captions::pick_track;
using test_support::FakeBackend;
using test_support::FakeReply;

constexpr const char* kVideo = "dQw4w9WgXcQ";
// The two bodies carry different text, so a cue's text tells which one it was read from. Times
// here are in milliseconds; the XML below gives the same span in seconds.
const std::string kJson3 = R"({"events":[{"tStartMs":1000,"dDurationMs":2000,"segs":[{"utf8":"from json3"}]}]})";
const std::string kXml = R"(<transcript><text start="1" dur="2">from xml</text></transcript>)";

// Turns "no list" into an empty vector, so a table row can expect {} for it. A list that is
// present but empty would look the same here.
std::vector<std::string> track_urls(const std::optional<std::vector<CaptionTrack>>& tracks) {
  std::vector<std::string> out;
  if (tracks) {
    for (const auto& t : *tracks) out.push_back(t.baseUrl);
  }
  return out;
}

TEST(CaptionTracks, ReadFromTheWatchPage) {
  struct Case {
    std::string page;
    std::vector<std::string> urls;  // empty: no list
  };
  const std::vector<Case> cases = {
      {R"(x "captionTracks":[{"baseUrl":"https://h/t?a=1\u0026b=2","languageCode":"en","name":{"runs":[]}}],"x":1)",
       {"https://h/t?a=1&b=2"}},
      {R"("captionTracks":[{"baseUrl":"a"},{"baseUrl":"b","kind":"asr"}]] trailing)", {"a", "b"}},
      {R"("captionTracks":[{"baseUrl":"first"}] "captionTracks":[{"baseUrl":"second"}])", {"first"}},
      {R"("captionTracks": [{"baseUrl":"a"}])", {}},          // a space before "["
      {R"("captionTracks":[{"baseUrl":"a"})", {}},             // never closed
      {R"("captionTracks":[])", {}},                           // empty
      {R"("captionTracks":[{"languageCode":"en"}])", {}},      // no baseUrl
      {R"("captionTracks":[{"baseUrl":7}])", {}},              // wrong type
      {R"("captionTracks":[{"baseUrl":"a]"}])", {}},           // brackets in strings count too
      {R"("captionTracks")", {}},
      {"no tracks here", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(track_urls(parse_caption_tracks(c.page)), c.urls) << c.page;
}

TEST(CaptionTracks, PickPrefersTheLearnersManualTrack) {
  // The fields are address, language and kind; an empty kind marks a manual track. Each address
  // names its track, so the expected pick can be written as a plain string.
  const CaptionTrack en_asr{"en-asr", "en", "asr"}, en{"en", "en", ""}, fr{"fr", "fr", ""},
      gb{"gb", "en-GB", ""}, de_asr{"de-asr", "de", "asr"}, es_asr{"es-asr", "es", "asr"};
  struct Case {
    std::vector<CaptionTrack> tracks;
    const char* language;
    std::optional<std::string> picked;
  };
  // Together the rows fix the order of preference: a manual track in the learner's language, an
  // automatic one in that language, the first manual track in another language, then the first
  // track of the list. Language tags are compared without case or region, so "EN_us" finds "en".
  const std::vector<Case> cases = {
      {{en_asr, en, fr}, "en", "en"},
      {{en_asr, en, fr}, "de", "en"},            // the first manual track
      {{en_asr, fr}, "en", "en-asr"},            // the learner's language beats a manual track
      {{de_asr, es_asr}, "en", "de-asr"},        // the first track
      {{fr, gb}, "en", "gb"},                    // "en-GB" is English
      {{fr, en}, "EN_us", "en"},
      {{}, "en", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto t = pick_track(c.tracks, c.language);
    // An empty track list must give no pick, so both sides are optionals and nullopt compares
    // equal to nullopt.
    EXPECT_EQ(t ? std::optional(t->baseUrl) : std::nullopt, c.picked) << c.language;
  }
}

// Fixture for whole fetches. A test first scripts the watch page and the two body replies, then
// calls fetch() and reads the server's log.
class YoutubeFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto settings = net::backend_http_settings();  // our own user agent: the browser header replaces it
    // Limits for a hang only: the test server answers at once.
    settings.total_timeout = std::chrono::milliseconds(30000);
    settings.connect_timeout = std::chrono::milliseconds(30000);
    http_ = std::move(*net::HttpClient::create(settings));
    // Sends the watch page request to the test server in place of the real site.
    site_.origin = backend_.base_url();
    // The test server's own address, and only it.
    site_.track_address_allowed = [](const text::Url& url) { return url.host == "127.0.0.1"; };
  }
  // A watch page listing the given tracks ("<lang>:<kind>"), each served under /timedtext.
  void serve_page(const std::vector<std::pair<std::string, std::string>>& tracks) {
    std::string list;
    for (const auto& [lang, kind] : tracks) {
      if (!list.empty()) list += ",";
      list += R"({"baseUrl":")" + backend_.base_url() + "/timedtext?v=" + kVideo + R"(\u0026lang=)" + lang +
              R"(","languageCode":")" + lang + R"(","kind":")" + kind + R"("})";
    }
    backend_.on("GET", "/watch",
                FakeReply::with_status(200, "<html><script>var x = {\"captionTracks\":[" + list + "]};</script>")
                    .header("content-type", "text/html"));
  }
  // Both formats live under one path and differ only in the query, so the handler chooses by
  // "fmt=json3". The replies are captured by value because the handler outlives this call. Calling
  // this again changes the replies for later fetches.
  void serve_bodies(FakeReply json3, FakeReply xml) {
    backend_.on("GET", "/timedtext", [json3, xml](const test_support::LoggedRequest& r) {
      return r.target.find("fmt=json3") != std::string::npos ? json3 : xml;
    });
  }
  std::optional<std::vector<media::Cue>> fetch(const char* language = "en") {
    return fetch_youtube(*http_, kVideo, language, site_);
  }
  // The targets include the query string and keep the order of the requests, so back() is the last
  // body asked for.
  std::vector<std::string> body_targets() {
    std::vector<std::string> out;
    for (const auto& r : backend_.requests_to("GET", "/timedtext")) out.push_back(r.target);
    return out;
  }

  // Members are destroyed in reverse order, so the client below goes away before the server it
  // talks to.
  FakeBackend backend_;
  std::shared_ptr<net::HttpClient> http_;
  media::captions::VideoSite site_;
};

TEST_F(YoutubeFetch, Json3BodyOfTheChosenTrack) {
  // The wanted track is last on purpose: taking the first track would give the automatic English
  // one, and taking the first manual one would give French.
  serve_page({{"en", "asr"}, {"fr", ""}, {"en", ""}});
  serve_bodies(FakeReply::json(kJson3), FakeReply::with_status(200, kXml));
  telemetry::ScopedCapture capture;
  const auto cues = fetch();
  ASSERT_TRUE(cues);
  // A cue holds its end, not its length: 1000 + 2000 = 3000.
  EXPECT_EQ(*cues, (std::vector<media::Cue>{{"from json3", 1000, 3000}}));

  const auto watch = backend_.requests_to("GET", "/watch");
  // The size is asserted, not just expected, because the lines below index the first element.
  ASSERT_EQ(watch.size(), 1u);
  EXPECT_EQ(watch[0].target, std::string("/watch?v=") + kVideo);
  EXPECT_EQ(watch[0].headers.at("user-agent"), media::captions::kBrowserUserAgent);
  EXPECT_EQ(watch[0].headers.at("accept-language"), "en-US,en;q=0.9");
  EXPECT_EQ(watch[0].headers.at("cookie"), "CONSENT=YES+1");
  const auto body = backend_.requests_to("GET", "/timedtext");
  ASSERT_EQ(body.size(), 1u);
  // The format is appended to the track's own address, whose other parameters stay as the page
  // gave them.
  EXPECT_EQ(body[0].target, std::string("/timedtext?v=") + kVideo + "&lang=en&fmt=json3");
  EXPECT_EQ(body[0].headers.at("user-agent"), media::captions::kBrowserUserAgent);
  EXPECT_EQ(body[0].headers.at("referer"), backend_.base_url() + "/");
  // The consent cookie belongs to the watch page request alone and must not travel to the track's
  // address.
  EXPECT_FALSE(body[0].headers.contains("cookie"));

  const auto selected = capture.find("caption track selected");
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0].level, telemetry::Level::Debug);
  EXPECT_EQ(selected[0].fields["video"], kVideo);
  EXPECT_EQ(selected[0].fields["lang"], "en");
  // Both English tracks have the same address, so the request log cannot tell them apart; this
  // field is what proves the manual one was chosen.
  EXPECT_EQ(selected[0].fields["asr"], false);
}

TEST_F(YoutubeFetch, TrackAddressesAreFetchedOnlyWhenTheyArePublicHttps) {
  serve_page({{"en", ""}});
  serve_bodies(FakeReply::json(kJson3), FakeReply::with_status(200, kXml));
  site_.track_address_allowed = media::captions::public_https_address;  // the production default
  EXPECT_FALSE(fetch());
  EXPECT_TRUE(body_targets().empty());

  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://www.youtube.com/api/timedtext?v=x", true},
      {"https://93.184.216.34/t", true},
      {"https://[2606:2800:220:1::]/t", true},
      {"http://www.youtube.com/api/timedtext", false},
      {"file:///etc/passwd", false},
      {"https://localhost/t", false},
      {"https://LOCALHOST./t", false},
      {"https://a.localhost/t", false},
      {"https://127.0.0.1/t", false},
      {"https://127.1/t", false},
      {"https://2130706433/t", false},
      {"https://0x7f000001/t", false},
      {"https://0.0.0.0/t", false},
      {"https://10.1.2.3/t", false},
      {"https://172.16.0.1/t", false},
      {"https://172.31.255.255/t", false},
      {"https://172.32.0.1/t", true},
      {"https://192.168.1.1/t", false},
      {"https://169.254.169.254/latest/meta-data", false},
      {"https://[::1]/t", false},
      {"https://[::]/t", false},
      {"https://[fe80::1]/t", false},
      {"https://[fd00::1]/t", false},
      {"https://[::ffff:127.0.0.1]/t", false},
      {"https://[::ffff:10.0.0.1]/t", false},
  };
  for (const auto& c : cases) {
    const auto url = text::parse_absolute_url(c.url);
    // Every address has to parse, so that a refusal below comes from the rule and not from the
    // parser.
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(media::captions::public_https_address(*url), c.allowed) << c.url;
  }
}

TEST_F(YoutubeFetch, ATrackWhoseNameResolvesToThisMachineIsNotFetched) {
  // The track's host is a name that passes the address text check; only the address it resolves
  // to, judged when the connection is made, shows it is this machine.
  FakeBackend tracks;
  // A second server with its own port stands for the track's host, so a request that got through
  // would show up in its log alone.
  const std::string track_url = "http://localhost:" + std::to_string(tracks.port()) + "/timedtext?v=x";
  backend_.on("GET", "/watch",
              FakeReply::with_status(200, R"(<script>{"captionTracks":[{"baseUrl":")" + track_url +
                                              R"(","languageCode":"en"}]}</script>)"));
  tracks.on("GET", "/timedtext", FakeReply::json(kJson3));
  // Lets the name through at the text check, which leaves only the check of the resolved address
  // to refuse it.
  site_.track_address_allowed = [](const text::Url& url) { return url.host == "localhost"; };
  auto settings = net::backend_http_settings();
  // Limits for a hang only, as above: the watch page must arrive however loaded the machine is.
  settings.total_timeout = std::chrono::milliseconds(30000);
  settings.connect_timeout = std::chrono::milliseconds(30000);
  const int watch_port = backend_.port();
  // The watch page's own test server is let through; every other address must be public.
  settings.allow_address = [watch_port](const sockaddr& a) {
    // The family is tested first because the cast to sockaddr_in holds only for AF_INET. The port
    // is stored in network byte order, hence ntohs before comparing.
    if (a.sa_family == AF_INET && ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port) == watch_port) return true;
    return net::is_public_address(a);
  };
  // A client of its own, since the fixture's client was created in SetUp without this address
  // rule.
  auto checked = std::move(*net::HttpClient::create(settings));
  EXPECT_FALSE(fetch_youtube(*checked, kVideo, "en", site_));
  // One watch request shows that the fetch got as far as the track list, so the missing captions
  // are due to the track and not to an earlier failure.
  EXPECT_EQ(backend_.requests_to("GET", "/watch").size(), 1u);
  EXPECT_EQ(tracks.count("GET", "/timedtext"), 0u);
}

TEST_F(YoutubeFetch, FallsBackToTheXmlBody) {
  serve_page({{"en", ""}});
  // Three ways for the first body to be of no use: an error status, valid JSON without events, and
  // a reply that breaks off.
  for (auto json3 : {FakeReply::with_status(404), FakeReply::json(R"({"events":[]})"), FakeReply::truncated("{")}) {
    // The log is cleared in each round so that the count of two below covers one fetch only.
    backend_.clear_log();
    serve_bodies(json3, FakeReply::with_status(200, kXml));
    const auto cues = fetch();
    ASSERT_TRUE(cues) << json3.status;
    EXPECT_EQ(cues->front().text, "from xml");
    EXPECT_EQ(body_targets().size(), 2u);
    // The second request is the bare track address, without the format parameter.
    EXPECT_EQ(body_targets().back(), std::string("/timedtext?v=") + kVideo + "&lang=en");
  }
  // Neither body gives cues.
  backend_.clear_log();
  serve_bodies(FakeReply::with_status(500), FakeReply::with_status(200, "<transcript></transcript>"));
  EXPECT_FALSE(fetch());
  EXPECT_EQ(body_targets().size(), 2u);
}

TEST_F(YoutubeFetch, BlankBodyEndsTheTierAtOnce) {
  serve_page({{"en", ""}});
  // A successful but blank body is not treated like a failed one. The XML reply would give cues,
  // so a single body request shows that it was never tried.
  serve_bodies(FakeReply::with_status(200, " \n "), FakeReply::with_status(200, kXml));
  telemetry::ScopedCapture capture;
  EXPECT_FALSE(fetch());
  EXPECT_EQ(body_targets().size(), 1u);
  EXPECT_TRUE(capture.contains(telemetry::Level::Debug, "youtube withheld the caption body; falling through to listening"));
}

TEST_F(YoutubeFetch, WatchPageFailuresGiveNoCaptions) {
  telemetry::ScopedCapture capture;
  backend_.on("GET", "/watch", FakeReply::with_status(503, "busy"));
  EXPECT_FALSE(fetch());
  const auto failed = capture.find("watch page request failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].fields["status"], 503);

  // Replaces the 503 reply. The capture still holds the first round's records, which does no harm
  // because the two rounds are searched for different messages.
  backend_.on("GET", "/watch", FakeReply::with_status(200, "<html>no captions for this one</html>"));
  EXPECT_FALSE(fetch());
  const auto none = capture.find("watch page carried no caption tracks");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].fields["video"], kVideo);
  // Covers both fetches above: without a track list there is no address to ask for a body.
  EXPECT_TRUE(body_targets().empty());

  // Nobody listening: no reply at all, and nothing logged.
  capture.clear();
  site_.origin = "http://127.0.0.1:1";
  EXPECT_FALSE(fetch());
  EXPECT_TRUE(capture.records().empty());
}

}  // namespace
}  // namespace tess
