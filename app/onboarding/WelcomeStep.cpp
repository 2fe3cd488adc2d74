/*
 * Assembles the welcome page from the animated scene, a title, a subtitle and a row of chips, all
 * placed by a StepLayout. The key in use is read from the settings through the bridge, once while
 * building and again on every settingsChanged, and feeds both the scene and the subtitle. The
 * chips measure themselves once and stay at that size.
 */
#include "app/onboarding/WelcomeStep.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "app/model/Localization.h"
#include "app/onboarding/PracticeArt.h"
#include "app/onboarding/StepLayout.h"
#include "app/onboarding/WelcomeArt.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Shapes.h"
#include "app/ui/TextLabel.h"
#include "app/ui/TovikIcon.h"
#include "app/viewbase/ViewModelBridge.h"

namespace tovik::onboarding {
namespace {

constexpr ui::Font kChipFont{12, ui::FontWeight::medium};

QString text(const std::string& value) { return QString::fromStdString(value); }

QWidget* chipRow() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(static_cast<int>(WelcomeStep::kChipSpacing));
  layout->addWidget(new WelcomeChip(ui::TovikIconName::lock, text(app::tr("Работает офлайн"))));
  layout->addWidget(new WelcomeChip(ui::TovikIconName::lang, text(app::tr("Несколько языков"))));
  layout->addWidget(new WelcomeChip(ui::TovikIconName::sparkle, text(app::tr("Без «эээ» и повторов"))));
  // Measured once from chips that are themselves fixed in size; a chip that grew later would not
  // widen the row.
  row->setFixedSize(layout->sizeHint());
  return row;
}

}  // namespace

// art_ is declared before layout_ and so exists when it is passed on; StepLayout then becomes its
// parent. The bridge is kept by reference and must outlive the page.
WelcomeStep::WelcomeStep(app::ViewModelBridge& bridge, QWidget* parent)
    : QWidget(parent),
      bridge_(bridge),
      art_(new WelcomeArt),
      layout_(new StepLayout(text(app::tr("Добро пожаловать в Tovik")), subtitle(bridge), kArtHeight, art_, chipRow())) {
  // The signal reports only later changes, so the current key has to be set here.
  art_->setKey(PracticeArt::keyFace(bridge_.viewModel().settings.get().keyInUse()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(layout_);
  // With this as the context object, the connection ends when the page is destroyed.
  connect(&bridge_, &app::ViewModelBridge::settingsChanged, this, [this] {
    art_->setKey(PracticeArt::keyFace(bridge_.viewModel().settings.get().keyInUse()));
    // The label is never null here, because the constructor always passes a subtitle.
    layout_->subtitleLabel()->setText(subtitle(bridge_));
    // A longer key name may take another line.
    layout_->relayout();
  });
}

// Static, because the constructor calls it while the members are still being initialised.
QString WelcomeStep::subtitle(const app::ViewModelBridge& bridge) {
  const std::string key = app::keyName(bridge.viewModel().settings.get().keyInUse());
  return text(app::tr("Удерживайте %@, говорите, отпустите — текст появится там, где курсор.", key));
}

WelcomeChip::WelcomeChip(ui::TovikIconName icon, const QString& label, QWidget* parent)
    : QWidget(parent), icon_(new ui::TovikIcon(icon, kIcon, std::nullopt, this)), label_(new ui::TextLabel(label, kChipFont, ui::Site::fg, this)) {
  static_cast<ui::TovikIcon*>(icon_)->setColor(ui::Site::fg2);
  // The size is fixed from the label as built, so changing the label's text later would need this
  // call again.
  setFixedSize(sizeHint());
}

QSize WelcomeChip::sizeHint() const {
  const QSize label = label_->sizeHint();
  // A label of 100 by 15 gives 12 + 14 + 6 + 100 + 12 = 144 wide and 15 + 14 = 29 high.
  const double width = kPadX + kIcon + kSpacing + label.width() + kPadX;
  const double height = std::max<double>(kIcon, label.height()) + 2 * kPadY;
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void WelcomeChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The fill goes first and the line is stroked inside the same bounds, so the border stays
  // visible and is not clipped by the widget's edge.
  const QRectF bounds = rect();
  ui::fillShape(painter, ui::Shape::capsule(), bounds, ui::Site::surface);
  ui::strokeInside(painter, ui::Shape::capsule(), bounds, 1, ui::Site::line);
}

void WelcomeChip::resizeEvent(QResizeEvent*) {
  const QSize label = label_->sizeHint();
  // Icon and label are centred separately, as their heights differ: in a 29-high chip the icon's
  // top is 7.5, rounded to 8, and a 15-high label's top is 7.
  const double mid = height() / 2.0;
  icon_->setGeometry(static_cast<int>(kPadX), static_cast<int>(std::round(mid - kIcon / 2)), static_cast<int>(kIcon),
                     static_cast<int>(kIcon));
  label_->setGeometry(static_cast<int>(kPadX + kIcon + kSpacing), static_cast<int>(std::round(mid - label.height() / 2.0)),
                      label.width(), label.height());
}

}  // namespace tovik::onboarding
