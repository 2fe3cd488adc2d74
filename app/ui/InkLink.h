#pragma once

#include <QString>
#include <QUrl>

#include "app/ui/Fonts.h"
#include "app/ui/PushControl.h"

namespace tovik::ui {

// A text link: tovikText text underlined in tovikHairline, the underline tovikText while the
// pointer is over it (switched at once). A click, Space or Return opens the destination with
// the desktop's handler (QDesktopServices::openUrl). In snapshot mode it is plain underlined
// text: no hover, no clicks. It draws in the font of its surroundings, tovikBody unless the
// caller sets another role.
class InkLink final : public PushControl {
  Q_OBJECT

 public:
  InkLink(const QString& title, const QUrl& destination, QWidget* parent = nullptr);

  const QUrl& destination() const { return destination_; }
  void setTextFont(const Font& font);
  // The underline's colour as painted now.
  QColor underlineColor() const;
  // The underline's rectangle, in widget coordinates.
  QRectF underlineRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void open();

  QUrl destination_;
  Font font_ = Font::tovikBody;
};

}  // namespace tovik::ui
