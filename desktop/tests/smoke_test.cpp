/*
 * Calls the command table's single entry with a padded name and expects it back trimmed, as JSON
 * text.
 */
#include <gtest/gtest.h>
#include "contract/command.hpp"
TEST(Smoke, Ping) {
  auto& t = tess::contract::command_table();
  ASSERT_EQ(t.size(), 1u);
  tess::contract::ManagedState st;
  auto r = t[0].invoke(t[0], st, tess::json::Json::parse(R"({"name":" x "})"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.ok_json, "\"pong: x\"");
}
