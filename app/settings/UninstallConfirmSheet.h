#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "app/ui/TovikIconCatalog.h"

namespace tovik::ui {
class Button;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::settings {

// The last question before the uninstall: what goes (the program, the speech model with the
// room it frees, the history, vocabulary and statistics, the settings and logs; the desktop
// keeps no grants of ours to reset) and «Отмена» / «Удалить». A window-modal dialog 440 wide on
// the window's background; no default button, so Return confirms nothing; Escape and the
// window's close button run `onCancel`. It never closes itself: the presenter closes it in its
// closures.
//
// The models' size: `modelsSize` when the caller knows it; otherwise `measure` runs on a thread
// of its own as the sheet opens (it shows "Считаю размер…" meanwhile). Closing the sheet never
// waits for it; its result reaches the sheet only if the sheet still exists.
class UninstallConfirmSheet final : public QDialog {
  Q_OBJECT

 public:
  // Sums the models folder; safe to run on any thread.
  using Measure = std::function<std::int64_t()>;

  UninstallConfirmSheet(std::function<void()> onConfirm, std::function<void()> onCancel,
                        std::optional<std::int64_t> modelsSize, QWidget* parent = nullptr,
                        Measure measure = defaultMeasure());

  // The models folder of this user, 0 when it is missing or unreadable.
  static Measure defaultMeasure();
  // The speech model item's detail for a size (absent: still measuring).
  static QString modelDetail(std::optional<std::int64_t> size);

  // The size shown: the given one, else the measured one (absent while measuring).
  std::optional<std::int64_t> shownSize() const { return modelsSize_ ? modelsSize_ : measuredSize_; }
  bool isMeasuring() const { return measuring_; }
  ui::TextLabel* modelDetailLabel() const { return modelDetail_; }
  ui::Button* confirmButton() const { return confirm_; }
  ui::Button* cancelButton() const { return cancel_; }

  static constexpr int kWidth = 440, kPadding = 24, kSpacing = 18;

 public slots:
  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void startMeasuring(Measure measure);
  void measured(std::int64_t size);
  QWidget* item(ui::TovikIconName icon, const QString& title, const std::optional<QString>& detail, ui::TextLabel** detailLabel);

  std::function<void()> onConfirm_;
  std::function<void()> onCancel_;
  std::optional<std::int64_t> modelsSize_;
  std::optional<std::int64_t> measuredSize_;
  bool measuring_ = false;
  ui::TextLabel* modelDetail_ = nullptr;
  ui::Button* cancel_;
  ui::Button* confirm_;
};

}  // namespace tovik::settings
