#include "app/hud/HUDPanel.h"

#include <QGuiApplication>
#include <QRegion>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include "platform/x11/X11Capabilities.h"
#include "platform/x11/X11InputShape.h"

namespace tovik::hud {

HUDPanel::HUDPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::X11BypassWindowManagerHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  // The native window exists from the start, so that input settings go straight to it.
  winId();
}

HUDPanel::~HUDPanel() = default;

void HUDPanel::setContent(QWidget* content) {
  if (content_ == content) return;
  delete content_;
  content_ = content;
  if (!content_) return;
  content_->setParent(this);
  content_->setGeometry(rect());
  content_->show();
}

void HUDPanel::setIgnoresMouseEvents(bool ignores) {
  ignoresMouse_ = ignores;
  // On the native window: QWidget::setWindowFlags would hide a shown panel. The widget's own
  // flags follow, so that a re-created window keeps the setting.
  overrideWindowFlags(ignores ? windowFlags() | Qt::WindowTransparentForInput
                              : windowFlags() & ~Qt::WindowTransparentForInput);
  if (QWindow* window = windowHandle()) window->setFlag(Qt::WindowTransparentForInput, ignores);
  applyClickArea();
}

void HUDPanel::setClickArea(std::optional<QRect> area) {
  if (clickArea_ == area) return;
  clickArea_ = area;
  applyClickArea();
}

void HUDPanel::applyClickArea() {
  // Ignoring the mouse is the toolkit's empty input region; taking it, ours replaces the whole
  // window the toolkit set (it sets its own only when that flag changes).
  if (ignoresMouse_ || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->display()) return;
  std::optional<x11::WindowRect> rect;
  if (clickArea_) {
    rect = x11::WindowRect{clickArea_->x(), clickArea_->y(), clickArea_->width(), clickArea_->height()};
  } else {
    rect = x11::WindowRect{0, 0, width(), height()};
  }
  x11::setInputRegion(x11->display(), winId(), rect);
}

void HUDPanel::setShape(const QPainterPath& shape) {
  shape_ = shape;
  applyShape();
}

void HUDPanel::orderFront() {
  const bool composited = compositingManagerRunning();
  const bool changed = composited != composited_;
  composited_ = composited;
  applyShape();
  if (changed) emit compositedChanged(composited_);
  show();
  raise();
  applyClickArea();
}

void HUDPanel::orderOut() { hide(); }

bool HUDPanel::compositingManagerRunning() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->display()) return true;
  return x11::compositingManagerRunning(x11->display());
}

void HUDPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (content_) content_->setGeometry(rect());
  if (!clickArea_) applyClickArea();
}

void HUDPanel::applyShape() {
  if (composited_ || shape_.isEmpty()) {
    clearMask();
  } else {
    setMask(QRegion(shape_.toFillPolygon().toPolygon(), Qt::WindingFill));
  }
}

}  // namespace tovik::hud
