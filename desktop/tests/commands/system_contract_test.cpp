/*
 * Checks the type catalogue that typed_command_registry fills as it builds the command entries:
 * which record fields may be left out, which type names are present, and which arguments
 * tracking_resolve takes. The registry has to be built before any lookup, since the catalogue
 * starts out empty.
 */
#include <gtest/gtest.h>

#include "contract/command.hpp"

namespace tess::contract {
namespace {

std::vector<std::string> optional_fields(const json::NamedType& t) {
  std::vector<std::string> out;
  for (const auto& f : t.inner.fields)
    if (f.optional) out.push_back(f.name);
  return out;
}

TEST(SystemContract, NamedTypes) {
  json::TypeCatalog catalog;
  auto entries = typed_command_registry(catalog);
  const json::NamedType* prefs = catalog.find("Prefs");
  ASSERT_NE(prefs, nullptr);
  // The exact count catches an optional field being added or dropped, which the list of required
  // names below would not show.
  ASSERT_EQ(prefs->inner.fields.size(), 40u);
  std::vector<std::string> required;
  for (const auto& f : prefs->inner.fields)
    if (!f.optional) required.push_back(f.name);
  EXPECT_EQ(required, (std::vector<std::string>{"quiet_hours_enabled", "quiet_hours_start", "quiet_hours_end",
                                                "allowed_apps", "notification_style"}));
  // The leading blank is part of the stored text, so the comparison has to include it.
  EXPECT_EQ(prefs->inner.fields[1].doc, " 0-23 hour when quiet hours begin.");

  const json::NamedType* window = catalog.find("WindowInfo");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(optional_fields(*window), (std::vector<std::string>{"source_uri", "consent"}));
  EXPECT_EQ(optional_fields(*catalog.find("ConsentTarget")), std::vector<std::string>{"media_kind"});
  for (const char* name : {"PermissionStatus", "TrackingListing", "TrackedApp", "TrackedSource", "ConsentScope",
                           "MediaKind", "ConsentChoice"}) {
    EXPECT_NE(catalog.find(name), nullptr) << name;
  }
  const json::NamedType* choice = catalog.find("ConsentChoice");
  // Asserted before indexing, so a shorter list stops the test instead of reading past its end.
  ASSERT_EQ(choice->inner.variants.size(), 3u);
  EXPECT_EQ(choice->inner.variants[2].name, "forget");

  auto resolve = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "tracking_resolve"; });
  ASSERT_NE(resolve, entries.end());
  ASSERT_EQ(resolve->arguments.size(), 2u);
  EXPECT_EQ(resolve->arguments[0].name, "window");
  EXPECT_EQ(resolve->arguments[1].name, "choice");
}

}  // namespace
}  // namespace tess::contract
