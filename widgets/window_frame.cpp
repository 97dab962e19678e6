#include "widgets/window_frame.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace marquelin {

namespace {

// Watches one window until its frame is known (at showing on most platforms,
// after a later move under some window managers), then fits it once and goes.
class OuterSizeKeeper final : public QObject {
public:
  OuterSizeKeeper(QWidget& window, QSize outer) : QObject(&window), window_(window), outer_(outer) {
    window.installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && (event->type() == QEvent::Show || event->type() == QEvent::Move)) fit();
    return false;
  }

private:
  void fit() {
    const QWindow* handle = window_.windowHandle();
    if (!handle) return;
    const QMargins frame = handle->frameMargins();
    const QSize client = outer_ - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    if (window_.size() != client) window_.resize(client);
    if (!frame.isNull()) deleteLater();  // fitted for good: the user may resize from here on
  }

  QWidget& window_;
  QSize outer_;
};

// Along one side: the start that puts [start, start + length) inside
// [areaStart, areaStart + areaLength), moving it as little as possible.
int placeAlong(int start, int length, int areaStart, int areaLength) {
  if (length >= areaLength) return areaStart;
  return std::clamp(start, areaStart, areaStart + areaLength - length);
}

bool frameKnown(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return window.isVisible() && handle && !handle->frameMargins().isNull();
}

void keepOnScreen(QWidget& window) {
  const QRect frame = window.frameGeometry();
  if (frame.isEmpty()) return;  // not laid out yet: nothing to place
  const QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = window.screen();
  if (!screen) return;
  const QPoint onScreen = PositionOnScreen(frame, screen->availableGeometry());
  if (onScreen != frame.topLeft()) window.move(onScreen);
}

// Keeps a window that is not shown yet on the screen while its frame becomes
// known (its size may change then too), then goes: from there on the user
// may move the window wherever they like.
class ScreenKeeper final : public QObject {
public:
  static constexpr const char* kName = "screenKeeper";

  explicit ScreenKeeper(QWidget& window) : QObject(&window), window_(window) {
    setObjectName(QString::fromLatin1(kName));
    window.installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == &window_ && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) &&
        window_.isVisible()) {
      keepOnScreen(window_);
      if (frameKnown(window_)) deleteLater();
    }
    return false;
  }

private:
  QWidget& window_;
};

}  // namespace

QPoint PositionOnScreen(const QRect& frame, const QRect& available) {
  return QPoint(placeAlong(frame.left(), frame.width(), available.left(), available.width()),
                placeAlong(frame.top(), frame.height(), available.top(), available.height()));
}

void PlaceOnScreen(QWidget& window, QPoint position) {
  window.move(position);
  if (window.isVisible()) keepOnScreen(window);
  const bool kept = window.findChild<QObject*>(QString::fromLatin1(ScreenKeeper::kName), Qt::FindDirectChildrenOnly);
  if (!frameKnown(window) && !kept) new ScreenKeeper(window);
}

void SetOuterSize(QWidget& window, QSize outer) {
  window.resize(outer);
  new OuterSizeKeeper(window, outer);
}

}  // namespace marquelin
