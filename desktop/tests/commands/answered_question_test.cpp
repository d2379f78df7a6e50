// A consent question the learner has answered is closed: on the tracking card, in the tray or in
// the main window, whatever the answer ("Not now" too). An answer sent after it, replayed or
// forged by a page, is refused and changes nothing, until the engine asks again.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/consent.hpp"
#include "commands/consent_shell.hpp"
#include "config/temp_data_home.hpp"

namespace tess {
namespace {

using json::Json;
using test_support::ConsentShell;

const Json kArticle = {{"app", "firefox"}, {"title", "Tides - Mozilla Firefox"}, {"pid", 7},
                       {"source_uri", "https://news.example/tides"}};
const Json kPaper = {{"app", "evince"}, {"title", "paper.pdf"}, {"pid", 8}, {"source_uri", "file:///home/u/paper.pdf"}};

// The article as the main window sends it back: the request it was shown, its consent echoed.
Json as_main_sends(Json window) {
  window["consent"] = {{"key", "https://news.example"}, {"scope", "source"}, {"media_kind", nullptr}};
  return window;
}

Json resolve(const Json& window, const char* choice) { return Json{{"window", window}, {"choice", choice}}; }

void tray_answers(ConsentShell& shell, commands::ConsentChoice choice) {
  auto answered = commands::answer_tray_prompt(shell.policy, shell.capture, shell.tray, choice);
  ASSERT_TRUE(answered) << answered.error().fmt();
  ASSERT_TRUE(*answered);
}

TEST(AnsweredQuestion, AnAnswerSentAgainAfterTheLearnersIsRefusedAndChangesNothing) {
  test_support::TempDataHome home;
  using Choice = commands::ConsentChoice;
  struct Case {
    const char* what;
    std::function<void(ConsentShell&)> answer;
    std::vector<Json> replays;  // each a tracking_resolve a page sends afterwards
  };
  const std::vector<Case> cases = {
      {"Never on the card",
       [](ConsentShell& s) { s.ok("tracking_resolve", resolve(kArticle, "block").dump()); },
       {resolve(kArticle, "allow"), resolve(kArticle, "forget"), resolve(as_main_sends(kArticle), "allow")}},
      {"Never in the main window",
       [](ConsentShell& s) { s.ok("tracking_resolve", resolve(as_main_sends(kArticle), "block").dump()); },
       {resolve(kArticle, "allow"), resolve(as_main_sends(kArticle), "forget")}},
      {"Block in the tray", [](ConsentShell& s) { tray_answers(s, Choice::Block); },
       {resolve(kArticle, "allow"), resolve(as_main_sends(kArticle), "forget")}},
      {"Track in the tray", [](ConsentShell& s) { tray_answers(s, Choice::Allow); },
       {resolve(kArticle, "block"), resolve(kArticle, "allow")}},
      {"Not now on the card",
       [](ConsentShell& s) { s.ok("tracking_not_now", Json{{"window", kArticle}}.dump()); },
       {resolve(kArticle, "allow"), resolve(as_main_sends(kArticle), "allow")}},
      {"Later in the main window",
       [](ConsentShell& s) { s.ok("tracking_not_now", Json{{"window", as_main_sends(kArticle)}}.dump()); },
       {resolve(kArticle, "allow")}},
      {"Stop tracking on the card",
       [](ConsentShell& s) { s.ok("tracking_resolve", resolve(kPaper, "forget").dump()); },
       {resolve(kPaper, "allow"), resolve(kPaper, "block"), resolve(kPaper, "forget")}},
      {"Never here on the card",
       [](ConsentShell& s) { s.ok("tracking_resolve", resolve(kPaper, "block").dump()); },
       {resolve(kPaper, "forget"), resolve(kPaper, "allow")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(config::Prefs::save(config::Prefs::defaults()));
    ConsentShell shell;
    shell.ask(kArticle);
    shell.report_tracked(kPaper);
    shell.tray.set_pending_prompt(ConsentShell::info(kArticle));

    c.answer(shell);
    EXPECT_FALSE(shell.tray.pending_prompt());  // the tray no longer offers the question
    const auto answered = home.read_prefs();
    const Json listing = json::to_json(shell.policy.listing());
    for (const auto& replay : c.replays) {
      SCOPED_TRACE(replay.dump());
      auto r = shell.call("tracking_resolve", replay.dump());
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.error, AppError::invalid_input(std::string(commands::kNotAskedText)).serialize());
      EXPECT_EQ(home.read_prefs(), answered);
      EXPECT_EQ(json::to_json(shell.policy.listing()), listing);
    }
  }
}

TEST(AnsweredQuestion, TheEngineAskingAgainOpensItAndATrackedWindowCanStillBeStopped) {
  test_support::TempDataHome home;
  ConsentShell shell;

  // Not now, then the learner comes back to the page and is asked again: the answer is taken.
  shell.ask(kArticle);
  shell.ok("tracking_not_now", Json{{"window", kArticle}}.dump());
  EXPECT_FALSE(shell.call("tracking_resolve", resolve(kArticle, "allow").dump()).ok);
  shell.ask(kArticle);
  Json l = shell.ok("tracking_resolve", resolve(kArticle, "allow").dump());
  ASSERT_EQ(l["allowed_sources"].size(), 1u);

  // Allowed, the page is tracked: stopping it is an answer to the card that says so.
  EXPECT_FALSE(shell.call("tracking_resolve", resolve(kArticle, "forget").dump()).ok);
  shell.report_tracked(kArticle);
  l = shell.ok("tracking_resolve", resolve(kArticle, "forget").dump());
  EXPECT_TRUE(l["allowed_sources"].empty());

  // "Not now" for a question no longer open is no error and decides nothing.
  const auto bytes = home.read_prefs();
  shell.ok("tracking_not_now", Json{{"window", kArticle}}.dump());
  EXPECT_EQ(home.read_prefs(), bytes);
}

}  // namespace
}  // namespace tess
