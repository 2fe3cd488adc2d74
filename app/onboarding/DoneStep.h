#pragma once

#include <QString>
#include <QWidget>

namespace tovik::onboarding {

class DoneArt;
class StepLayout;

// The last first-run page: "Всё готово" over the list of what the program promises. It has no
// state and no action; the window's footer finishes the first run.
class DoneStep final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kArtHeight = 292;
  static constexpr const char* kTitleKey = "onboarding.done.title";

  explicit DoneStep(QWidget* parent = nullptr);

  // The title: the text of its own key, "Всё готово" without one.
  static QString title();
  StepLayout* stepLayout() const { return layout_; }
  DoneArt* art() const { return art_; }

 private:
  DoneArt* art_;
  StepLayout* layout_;
};

}  // namespace tovik::onboarding
