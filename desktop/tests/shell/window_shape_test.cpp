// Where an overlay's page says it draws, read into the region its window is cut to without a
// compositing manager: filled cards with their rounded corners, outlines, and what is refused.

#include <gtest/gtest.h>

#include <QRegion>
#include <QString>

#include "shell/window_shape.hpp"

namespace tess::shell {
namespace {

TEST(WindowShape, CardsAreFilledWithTheirCornersCutAndOutlinesAreOnlyTheirBorder) {
  // The tracking card: 376 x 180 at the card's 12 px margin, 16 px corners.
  auto card = parse_window_shape("[[12, 12, 376, 180, 16, 0]]");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->boundingRect(), QRect(12, 12, 376, 180));
  EXPECT_TRUE(card->contains(QPoint(200, 100)));
  EXPECT_TRUE(card->contains(QPoint(28, 12)));    // the top edge past the corner
  EXPECT_FALSE(card->contains(QPoint(12, 12)));   // the corner itself is rounded away
  EXPECT_FALSE(card->contains(QPoint(387, 191)));
  EXPECT_FALSE(card->contains(QPoint(6, 100)));   // the margin shows the desktop

  // A pill's 999 px radius is half its height: its ends are round, its middle whole.
  auto pill = parse_window_shape("[[12, 12, 300, 40, 999, 0]]");
  ASSERT_TRUE(pill);
  EXPECT_TRUE(pill->contains(QPoint(162, 12)));
  EXPECT_TRUE(pill->contains(QPoint(13, 32)));
  EXPECT_FALSE(pill->contains(QPoint(14, 14)));

  // The capture outline: its 1 px border and the badge inside it, nothing of the area between.
  auto outline = parse_window_shape("[[0, 0, 400, 300, 5, 1], [4, 4, 180, 20, 5, 0]]");
  ASSERT_TRUE(outline);
  EXPECT_TRUE(outline->contains(QPoint(200, 0)));
  EXPECT_TRUE(outline->contains(QPoint(399, 150)));
  EXPECT_TRUE(outline->contains(QPoint(90, 14)));
  EXPECT_FALSE(outline->contains(QPoint(200, 150)));
  EXPECT_FALSE(outline->contains(QPoint(200, 1)));

  // Square corners and fractional boxes cover every pixel they touch.
  auto square = parse_window_shape("[[8, 8, 343.5, 99.25, 0, 0]]");
  ASSERT_TRUE(square);
  EXPECT_EQ(*square, QRegion(8, 8, 344, 100));
}

TEST(WindowShape, NothingDrawnIsAnEmptyRegionAndAMalformedReportIsNone) {
  auto nothing = parse_window_shape("[]");
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->isEmpty());
  auto hidden = parse_window_shape("[[10, 10, 0, 0, 0, 0]]");  // a marked element not laid out
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->isEmpty());

  QString many = "[";
  for (int i = 0; i <= kMaxShapeParts; ++i) many += QString(i ? "," : "") + "[0,0,10,10,0,0]";
  many += "]";
  const char* refused[] = {
      "",
      "{}",
      "[[1, 2, 3]]",
      "[[0, 0, 10, 10, 0, 0, 7]]",
      "[[0, 0, \"10\", 10, 0, 0]]",
      "[[0, 0, -10, 10, 0, 0]]",
      "[[0, 0, 10, 10, -1, 0]]",
      "[[0, 0, 1e9, 10, 0, 0]]",
      "[[0, 0, 10, 10, 0, 0], 5]",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_window_shape(text));
  }
  EXPECT_FALSE(parse_window_shape(many));
}

}  // namespace
}  // namespace tess::shell
