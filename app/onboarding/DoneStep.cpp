/*
 * Builds a static page by putting the title and the list art into a step layout that fills the
 * page.
 */
#include "app/onboarding/DoneStep.h"

#include <QVBoxLayout>

#include <optional>

#include "app/model/Localization.h"
#include "app/onboarding/DoneArt.h"
#include "app/onboarding/StepLayout.h"

namespace tovik::onboarding {

QString DoneStep::title() { return QString::fromStdString(app::trKeyed(kTitleKey, "Всё готово")); }

// `art_` is declared before `layout_`, so it exists when the layout is built with it.
DoneStep::DoneStep(QWidget* parent)
    : QWidget(parent), art_(new DoneArt), layout_(new StepLayout(title(), std::nullopt, kArtHeight, art_, nullptr, this)) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(layout_);
}

}  // namespace tovik::onboarding
