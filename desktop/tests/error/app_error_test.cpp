/*
 * Pins down every form an AppError takes: display text, JSON, debug text and the type description
 * that the JSON layer publishes. One table with a row per kind drives the first test, which also
 * reads each JSON form back into an error. The other tests build their own values and share no
 * state with it.
 */
#include "error/app_error.hpp"

#include <gtest/gtest.h>

#include "error/app_error_codec.hpp"

namespace tess {
namespace {

struct KindCase {
  AppError error;
  const char* display;
  const char* json;
  const char* debug;
};

TEST(AppError, DisplayJsonAndDebugFormOfEveryKind) {
  // The rows include edge texts. An empty network message still yields a "message" key and the
  // display text "network error: ", and the quotes and newline of the internal row stay raw for
  // display but are escaped in JSON and debug form.
  const KindCase cases[] = {
      {AppError::invalid_input("source must not be empty"), "invalid input: source must not be empty",
       R"({"kind":"InvalidInput","message":"source must not be empty"})", R"(InvalidInput("source must not be empty"))"},
      {AppError::not_found(), "not found", R"({"kind":"NotFound"})", "NotFound"},
      {AppError::database("disk I/O error"), "database error: disk I/O error",
       R"({"kind":"Database","message":"disk I/O error"})", R"(Database("disk I/O error"))"},
      {AppError::internal("write \"x\"\n"), "internal error: write \"x\"\n",
       R"({"kind":"Internal","message":"write \"x\"\n"})", R"(Internal("write \"x\"\n"))"},
      {AppError::network(""), "network error: ", R"({"kind":"Network","message":""})", R"(Network(""))"},
      {AppError::unauthorized(), "unauthorized", R"({"kind":"Unauthorized"})", "Unauthorized"},
      {AppError::rate_limited("3600"), "rate limited: 3600", R"({"kind":"RateLimited","message":"3600"})",
       R"(RateLimited("3600"))"},
      {AppError::backend("boom"), "backend error: boom", R"({"kind":"Backend","message":"boom"})",
       R"(Backend("boom"))"},
      {AppError::queued("r-1"), "offline; queued: r-1", R"({"kind":"Queued","message":"r-1"})", R"(Queued("r-1"))"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since all rows fail on the same lines.
    SCOPED_TRACE(c.display);
    EXPECT_EQ(c.error.fmt(), c.display);
    EXPECT_EQ(json::dump(c.error.serialize()), c.json);
    EXPECT_EQ(c.error.debug(), c.debug);
    // The JSON form reads back to the same error.
    auto back = json::read<AppError>(c.json);
    // Must be an ASSERT: the next check dereferences the result.
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, c.error);
  }
}

TEST(AppError, KindsWithoutTextDropAnyText) {
  // NotFound carries no text, so the constructor has to drop what it is given; kept text would
  // show up as a "message" key in the JSON.
  AppError e(ErrorKind::NotFound, "ignored");
  EXPECT_EQ(e.text(), "");
  EXPECT_EQ(json::dump(e.serialize()), R"({"kind":"NotFound"})");
}

TEST(AppError, StorageAndPoolConversions) {
  // The flag picks the kind: true gives NotFound and false gives Database with the text kept.
  EXPECT_EQ(AppError::from_storage(true, "Query returned no rows").kind(), ErrorKind::NotFound);
  EXPECT_EQ(AppError::from_storage(false, "no such table: x"), AppError::database("no such table: x"));
  EXPECT_EQ(AppError::from_pool("timed out waiting for connection").fmt(),
            "database error: timed out waiting for connection");
}

TEST(AppError, TypeDescriptionIsAdjacentlyTaggedInKindOrder) {
  json::TypeCatalog catalog;
  auto ref = json::describe<AppError>(catalog);
  EXPECT_EQ(ref.kind, json::TypeKind::Reference);
  const auto* named = catalog.find("AppError");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->doc, "");
  EXPECT_EQ(named->inner.representation.kind, json::Representation::Adjacent);
  EXPECT_EQ(named->inner.representation.tag, "kind");
  EXPECT_EQ(named->inner.representation.content, "message");
  ASSERT_EQ(named->inner.variants.size(), 9u);
  // Position matters here: variant i is compared with kAllErrorKinds[i], so a reordered
  // description fails even if its names are complete. A kind with text has one unnamed field, and
  // a kind without has none.
  for (std::size_t i = 0; i < 9; ++i) {
    const auto& v = named->inner.variants[i];
    EXPECT_EQ(v.name, kind_name(kAllErrorKinds[i]));
    bool has_text = kind_carries_text(kAllErrorKinds[i]);
    EXPECT_EQ(v.shape, has_text ? json::VariantShape::Unnamed : json::VariantShape::Unit);
    EXPECT_EQ(v.unnamed.size(), has_text ? 1u : 0u);
  }
}

}  // namespace
}  // namespace tess
