#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include "app/settings/AboutLinks.h"

namespace tovik::ui {
class InkLink;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::settings {

// The program's own icon (the desktop entry's drawing) in a 72 × 72 tile with continuous
// corners (radius 16.2), drawn 72 × 1024 / 824 wide so that only its middle 824/1024 shows;
// in the dark appearance a 1-pt tovikHairline edge inside the tile sets it off from the page,
// whose colour its canvas shares. Hidden from accessibility.
class ProgramIconTile final : public QWidget {
  Q_OBJECT

 public:
  explicit ProgramIconTile(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {kSide, kSide}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr int kSide = 72;
  static constexpr double kDrawnSide = 72.0 * 1024.0 / 824.0, kRadius = 16.2, kDarkEdgeWidth = 1;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// What the program is and who made it: the icon, "Tovik", the one-line description, and the
// credit (a link to the developer's site when the build names one, else plain text), followed
// by "·" and a link to the product's site when the build names one.
class IdentityBlock final : public QWidget {
  Q_OBJECT

 public:
  explicit IdentityBlock(const AboutLinks& links, QWidget* parent = nullptr);

  // The credit as a link, or null when it is plain text (creditText()).
  ui::InkLink* creditLink() const { return creditLink_; }
  ui::TextLabel* creditText() const { return creditText_; }
  ui::InkLink* siteLink() const { return siteLink_; }

 private:
  ui::InkLink* creditLink_ = nullptr;
  ui::TextLabel* creditText_ = nullptr;
  ui::InkLink* siteLink_ = nullptr;
};

// One privacy promise: a symbol on a tovikSuccessSoft tile (32), then the title (tovikBodyMedium)
// over the detail (tovikCaption, tovikTextSecondary), 3 apart.
QWidget* makePrivacyLine(const char* symbol, const QString& title, const QString& detail);

// A licence paragraph: 10-pt regular text in tovikTextTertiary that wraps and can be selected
// and copied.
class SelectableParagraph final : public QLabel {
  Q_OBJECT

 public:
  explicit SelectableParagraph(const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The open acknowledgements: the thanks line, one row per component (name, copyright that
// wraps, at least 8 of room, licence name), the MIT paragraph, then the other licences.
class AcknowledgementsList final : public QWidget {
  Q_OBJECT

 public:
  explicit AcknowledgementsList(QWidget* parent = nullptr);
};

}  // namespace tovik::settings
