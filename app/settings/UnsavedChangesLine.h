#pragma once

#include <QWidget>

namespace tovik::app {
class ViewModelBridge;
}

namespace tovik::settings {

class ErrorMessageLine;

// The settings window's line about changes that cannot be saved: the state's unsaved changes
// as an error line over the pane, padded like the page, shown while any store's saves fail
// (whichever page made the change) and hidden once they are saved again.
class UnsavedChangesLine final : public QWidget {
  Q_OBJECT

 public:
  explicit UnsavedChangesLine(app::ViewModelBridge& bridge, QWidget* parent = nullptr);

  ErrorMessageLine* line() const { return line_; }

  static constexpr int kPaddingX = 32, kPaddingTop = 16;

 private:
  void refresh();

  app::ViewModelBridge& bridge_;
  ErrorMessageLine* line_;
};

}  // namespace tovik::settings
