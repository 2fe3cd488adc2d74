#include "app/settings/AboutParts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

#include "app/settings/Acknowledgements.h"
#include "app/settings/SettingsText.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Appearance.h"
#include "app/ui/InkLink.h"
#include "app/ui/ProgramIcon.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

namespace tovik::settings {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QUrl url(const EndpointUrl& address) { return QUrl(qt(address.text)); }

// One component: the name (12 pt medium), the copyright (wraps), at least 8 of room, the
// licence; the three share the first line's baseline.
QWidget* acknowledgementRow(const Acknowledgement& row) {
  const ui::Font nameFont(12, ui::FontWeight::medium);
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  const int baselineDrop = static_cast<int>(
      std::lround(ui::TextMetrics(nameFont).ascent() - ui::TextMetrics(ui::Font::tovikCaption).ascent()));
  auto captionAt = [&](ui::TextLabel* label) {
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, baselineDrop, 0, 0);
    holderLayout->addWidget(label);
    return holder;
  };
  // The name and the licence keep their one line; the copyright takes what is left and wraps.
  auto* name = new ui::TextLabel(qt(row.name), nameFont, ui::Color::tovikText);
  name->setFixedWidth(name->sizeHint().width() + 2);
  layout->addWidget(name, 0, Qt::AlignTop);
  layout->addWidget(captionAt(new ui::TextLabel(qt(row.copyright), ui::Font::tovikCaption, ui::Color::tovikTextSecondary)),
                    1, Qt::AlignTop);
  layout->addSpacing(8);
  auto* license = new ui::TextLabel(qt(row.license), ui::Font::tovikCaption, ui::Color::tovikTextTertiary);
  license->setFixedWidth(license->sizeHint().width() + 2);
  layout->addWidget(captionAt(license), 0, Qt::AlignTop);
  return box;
}

}  // namespace

ProgramIconTile::ProgramIconTile(QWidget* parent) : QWidget(parent) { setFixedSize(kSide, kSide); }

void ProgramIconTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF tile(0, 0, kSide, kSide);
  painter.setClipPath(ui::Shape::roundedRect(kRadius).path(tile));
  const QRectF drawn(tile.center().x() - kDrawnSide / 2, tile.center().y() - kDrawnSide / 2, kDrawnSide, kDrawnSide);
  app::paintProgramIcon(painter, drawn);
  // The icon's tile is the dark page's own colour: an edge keeps it from vanishing there.
  if (ui::effectiveAppearance(this) == ui::Appearance::dark) {
    painter.setClipping(false);
    ui::strokeInside(painter, ui::Shape::roundedRect(kRadius), tile, kDarkEdgeWidth, ui::Color::tovikHairline.resolve(this));
  }
}

IdentityBlock::IdentityBlock(const AboutLinks& links, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  layout->addWidget(new ProgramIconTile, 0, Qt::AlignVCenter);

  auto* texts = new QWidget;
  auto* column = new QVBoxLayout(texts);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(new ui::TextLabel(qtr("Tovik"), ui::Font(20, ui::FontWeight::semibold), ui::Color::tovikText));
  column->addWidget(new ui::TextLabel(qtr("Голосовая диктовка, которая работает только на вашем компьютере"),
                                      ui::Font::tovikBody, ui::Color::tovikTextSecondary));

  auto* credit = new QWidget;
  auto* creditLayout = new QHBoxLayout(credit);
  creditLayout->setContentsMargins(0, 2, 0, 0);
  creditLayout->setSpacing(6);
  const QString creditTitle = qtr("Разработчик — %@", links.developerName);
  if (links.developerWebsite) {
    creditLink_ = new ui::InkLink(creditTitle, url(*links.developerWebsite));
    creditLink_->setTextFont(ui::Font::tovikCaption);
    creditLayout->addWidget(creditLink_, 0, Qt::AlignVCenter);
  } else {
    creditText_ = new ui::TextLabel(creditTitle, ui::Font::tovikCaption, ui::Color::tovikTextTertiary);
    creditLayout->addWidget(creditText_, 0, Qt::AlignVCenter);
  }
  if (links.productWebsite) {
    creditLayout->addWidget(new ui::TextLabel(QStringLiteral("·"), ui::Font::tovikCaption, ui::Color::tovikTextTertiary), 0,
                            Qt::AlignVCenter);
    siteLink_ = new ui::InkLink(qtr("Сайт Tovik"), url(*links.productWebsite));
    siteLink_->setTextFont(ui::Font::tovikCaption);
    creditLayout->addWidget(siteLink_, 0, Qt::AlignVCenter);
  }
  creditLayout->addStretch(1);
  column->addWidget(credit);
  layout->addWidget(texts, 1, Qt::AlignVCenter);
}

QWidget* makePrivacyLine(const char* symbol, const QString& title, const QString& detail) {
  auto* line = new QWidget;
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(new ui::IconTile(ui::AppIcon::symbol(symbol), ui::Color::tovikSuccess, ui::Color::tovikSuccessSoft, 32),
                    0, Qt::AlignTop);
  auto* texts = new QWidget;
  auto* column = new QVBoxLayout(texts);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  column->addWidget(new ui::TextLabel(title, ui::Font::tovikBodyMedium, ui::Color::tovikText));
  column->addWidget(new ui::TextLabel(detail, ui::Font::tovikCaption, ui::Color::tovikTextSecondary));
  layout->addWidget(texts, 1, Qt::AlignTop);
  return line;
}

SelectableParagraph::SelectableParagraph(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setWordWrap(true);
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFont(ui::Font(10, ui::FontWeight::regular).qfont());
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void SelectableParagraph::paintEvent(QPaintEvent* event) {
  // The colour follows the appearance it paints in (a pinned window, a shot).
  const QColor color = ui::Color::tovikTextTertiary.resolve(this);
  if (palette().color(QPalette::WindowText) != color) {
    QPalette own = palette();
    own.setColor(QPalette::WindowText, color);
    setPalette(own);
  }
  QLabel::paintEvent(event);
}

AcknowledgementsList::AcknowledgementsList(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new ui::TextLabel(qtr("Tovik построен на открытых проектах. Спасибо их авторам."),
                                      ui::Font::tovikCaption, ui::Color::tovikTextSecondary));
  auto* rows = new QWidget;
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(6);
  for (const Acknowledgement& row : Acknowledgement::all()) rowsLayout->addWidget(acknowledgementRow(row));
  column->addWidget(rows);
  column->addWidget(new SelectableParagraph(qt(LicenseParagraphs::mit())));
  for (const std::string& paragraph : LicenseParagraphs::others()) column->addWidget(new SelectableParagraph(qt(paragraph)));
}

}  // namespace tovik::settings
