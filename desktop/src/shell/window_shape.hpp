#pragma once
// Where an overlay's page draws, as the page reports it (resources/window_shape.js), and the
// object it reports through. Without a compositing manager the X server shows the transparent
// pixels of a see-through window as black; the window is then cut to where its page draws
// (ShellWindow::set_drawn_region), so that the desktop shows around the card.

#include <optional>

#include <QObject>
#include <QRegion>
#include <QString>

namespace tess::shell {

class ShellWindow;

// A report: a JSON array of parts [x, y, width, height, radius, ring] in the page's CSS pixels
// (the window's logical pixels), each a rectangle with rounded corners, filled when ring is 0,
// else only its border, ring pixels wide. An empty array: the page draws nothing. None: not a
// report (not such an array, more than kMaxShapeParts parts, a value out of range).
std::optional<QRegion> parse_window_shape(const QString& json);
inline constexpr int kMaxShapeParts = 32;

// The page's side of its window: registered on the page's channel as "tessarineWindow". It also
// tells the page whether a compositing manager blends its window over the desktop now (the
// script marks the page's root data-compositing="true" or "false", and follows each change).
class WindowShapeReport final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool compositing READ compositing NOTIFY compositingChanged)
 public:
  explicit WindowShapeReport(ShellWindow* window);  // a child of the window
  // Where the page draws now; a report that cannot be read is ignored (logged).
  Q_INVOKABLE void report(const QString& json);
  bool compositing() const;

 Q_SIGNALS:
  void compositingChanged(bool compositing);

 private:
  ShellWindow* window_;
};

}  // namespace tess::shell
