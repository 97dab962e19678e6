#include "widgets/window_frame.h"

#include <QEvent>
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

}  // namespace

void SetOuterSize(QWidget& window, QSize outer) {
  window.resize(outer);
  new OuterSizeKeeper(window, outer);
}

}  // namespace marquelin
