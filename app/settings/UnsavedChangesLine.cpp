#include "app/settings/UnsavedChangesLine.h"

#include <QVBoxLayout>

#include "app/viewbase/ProblemActions.h"
#include "app/viewbase/ViewModelBridge.h"

namespace tovik::settings {

UnsavedChangesLine::UnsavedChangesLine(app::ViewModelBridge& bridge, QWidget* parent)
    : QWidget(parent), bridge_(bridge), line_(new ErrorMessageLine(QString())) {
  setObjectName(QStringLiteral("unsavedChanges"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPaddingX, kPaddingTop, kPaddingX, 0);
  layout->addWidget(line_);
  connect(&bridge_, &app::ViewModelBridge::unsavedChangesChanged, this, &UnsavedChangesLine::refresh);
  refresh();
}

void UnsavedChangesLine::refresh() {
  const app::UnsavedChanges& unsaved = bridge_.viewModel().unsavedChanges.get();
  line_->setText(QString::fromStdString(unsaved.message()));
  setVisible(!unsaved.empty());
}

}  // namespace tovik::settings
