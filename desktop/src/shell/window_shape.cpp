/*
 * Turns a page's JSON report into one region, the union of its parts, and hands it to the window.
 * A single bad part rejects the whole report, so the window keeps its last region instead of
 * taking half of a new one. The other way, the window's compositing signal is passed on to the
 * page.
 */
#include "shell/window_shape.hpp"

#include <algorithm>
#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPainterPath>
#include <QPolygon>

#include "shell/windows.hpp"
#include "telemetry/log.hpp"

namespace tess::shell {

namespace {

constexpr std::string_view kShapeLogTarget = "tessarine_lib::shell";
// Far beyond any display: a value past it is not a place on a page.
constexpr double kFar = 100000;

QRegion rounded(const QRectF& box, double radius) {
  if (radius < 1) return QRegion(box.toAlignedRect());
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  return QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill);
}

std::optional<QRegion> part_region(const QJsonArray& part) {
  if (part.size() != 6) return std::nullopt;
  double v[6];
  for (int i = 0; i < 6; ++i) {
    if (!part[i].isDouble()) return std::nullopt;
    v[i] = part[i].toDouble();
    // The finite test is needed beside the range test, since a NaN compares false with kFar and
    // would pass it.
    if (!std::isfinite(v[i]) || std::abs(v[i]) > kFar) return std::nullopt;
  }
  const QRectF box(v[0], v[1], v[2], v[3]);
  if (box.width() < 0 || box.height() < 0 || v[4] < 0 || v[5] < 0) return std::nullopt;
  // A part without area is valid and adds nothing, whereas nullopt would reject the report.
  if (box.isEmpty()) return QRegion();
  const double half = std::min(box.width(), box.height()) / 2;
  // Corners cannot exceed half the shorter side: a 100 x 40 box with radius 30 gets 20.
  const double radius = std::min(v[4], half);
  const double ring = v[5];
  // A ring of half the shorter side or more leaves no hole, so the part is filled.
  if (ring == 0 || ring >= half) return rounded(box, radius);
  const QRectF inside = box.adjusted(ring, ring, -ring, -ring);
  // The hole's radius shrinks by the ring to keep the border even around corners: radius 12 and
  // ring 2 give a hole of radius 10. A ring wider than the radius gives square inner corners.
  return rounded(box, radius).subtracted(rounded(inside, std::max(0.0, radius - ring)));
}

}  // namespace

std::optional<QRegion> parse_window_shape(const QString& json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  const QJsonArray parts = doc.array();
  if (parts.size() > kMaxShapeParts) return std::nullopt;
  QRegion out;
  for (const QJsonValue& part : parts) {
    if (!part.isArray()) return std::nullopt;
    auto region = part_region(part.toArray());
    if (!region) return std::nullopt;
    out += *region;
  }
  return out;
}

// The window is also the parent, so it deletes this object and window_ needs no check.
WindowShapeReport::WindowShapeReport(ShellWindow* window) : QObject(window), window_(window) {
  connect(window, &ShellWindow::compositingChanged, this, &WindowShapeReport::compositingChanged);
}

bool WindowShapeReport::compositing() const { return window_->compositing(); }

void WindowShapeReport::report(const QString& json) {
  auto region = parse_window_shape(json);
  if (!region) {
    telemetry::debug(kShapeLogTarget, "unreadable window shape from a page ignored", {{"window", window_->label()}});
    return;
  }
  window_->set_drawn_region(std::move(*region));
}

}  // namespace tess::shell
