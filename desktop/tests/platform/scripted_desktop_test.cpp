// The scripted desktop refuses a malformed script with a reason instead of crashing.

#include <gtest/gtest.h>

#include "support/scripted_desktop.hpp"

namespace tess::platform {
namespace {

using test_support::ScriptedDesktop;

TEST(ScriptedDesktop, MalformedScriptsAreRefused) {
  // The faults go from the outside in: text that is no JSON, a list at the top, an object where
  // windows needs a list, then bad values inside a window, and last a focus on "nobody" with no
  // windows.
  for (const char* script : {
           "not json",
           "[]",
           R"({"windows": {}})",
           R"({"windows": [{"handle": 1, "root": {"control": "spaceship"}}]})",
           R"({"windows": [{"handle": 1, "root": {"rect": [1, 2, 3]}}]})",
           R"({"windows": [{"handle": 1, "root": {"rect": ["a", 2, 3, 4]}}]})",
           R"({"windows": [{"handle": "one"}]})",
           R"({"focused": "nobody", "windows": []})",
       }) {
    auto d = ScriptedDesktop::from_json(script);
    // Stops here on success, since there would be no error to read below.
    ASSERT_FALSE(d.has_value()) << script;
    EXPECT_EQ(d.error().kind(), ErrorKind::InvalidInput) << script;
  }
}

}  // namespace
}  // namespace tess::platform
