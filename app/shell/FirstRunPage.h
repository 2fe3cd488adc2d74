#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/model/AppViewModel.h"

namespace tovik::ui {
class SiteButton;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::app {

class ViewModelBridge;

// The first-run window's contents until its pages exist: what a first start needs. The
// recommended speech model's row (size, state, progress, the last failure's sentence) with
// its download and cancel buttons through the backend, the readiness of recognition, the
// permissions' states, the dictation key's name, and "Готово", which finishes the first run.
// It follows the state through the bridge.
class FirstRunPage final : public QWidget {
 public:
  FirstRunPage(std::shared_ptr<AppViewModel> model, ViewModelBridge& bridge, std::string modelHub,
               std::function<void()> finish, QWidget* parent = nullptr);

  // The row the page offers: the recommended one, else the first; none without rows.
  static const ModelRow* offeredModel(const std::vector<ModelRow>& rows);
  // The row's state line: size and state, with the percentage while downloading.
  static std::string modelLine(const ModelRow& row);

 private:
  void refresh();

  std::shared_ptr<AppViewModel> model_;
  std::string modelHub_;
  ui::TextLabel* modelTitle_;
  ui::TextLabel* modelState_;
  ui::TextLabel* failure_;
  ui::TextLabel* readiness_;
  ui::TextLabel* permissions_;
  ui::TextLabel* key_;
  ui::SiteButton* download_;
  ui::SiteButton* cancel_;
};

}  // namespace tovik::app
