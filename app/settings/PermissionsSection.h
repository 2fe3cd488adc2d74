#pragma once

#include <QWidget>

#include <array>

#include "app/model/ViewRows.h"

namespace tovik::app {
class AppViewModel;
class ViewModelBridge;
}  // namespace tovik::app
namespace tovik::ui {
class Badge;
class Button;
}  // namespace tovik::ui

namespace tovik::settings {

class SettingsSection;

// One permission: its tile (30, the kind's line icon), title and detail, then the status badge
// and the one action that helps: "Открыть" (the permission's settings) while granted,
// "Разрешить" otherwise.
class PermissionRow final : public QWidget {
  Q_OBJECT

 public:
  PermissionRow(app::AppViewModel& model, app::PermissionKind kind, QWidget* parent = nullptr);

  app::PermissionKind kind() const { return kind_; }
  ui::Badge* badge() const { return badge_; }
  ui::Button* button() const { return button_; }
  // Shows the status (badge, button title and tooltip).
  void showStatus(app::PermissionStatus status);

 private:
  app::AppViewModel& model_;
  app::PermissionKind kind_;
  app::PermissionStatus status_ = app::PermissionStatus::unknown;
  ui::Badge* badge_;
  ui::Button* button_;
};

// The section "Разрешения": the microphone and accessibility rows (input monitoring has none),
// following AppViewModel::permissions. Each time it is shown it asks the backend to refresh.
class PermissionsSection final : public QWidget {
  Q_OBJECT

 public:
  PermissionsSection(app::ViewModelBridge& bridge, QWidget* parent = nullptr);

  PermissionRow* row(app::PermissionKind kind) const;
  SettingsSection* section() const { return section_; }

  // "Разрешить": asks for the permission, then opens its settings, except for a microphone that
  // is still not denied after the request (its prompt is the system's own).
  static void allow(app::AppViewModel& model, app::PermissionKind kind);
  // "Открыть": the permission's settings.
  static void open(app::AppViewModel& model, app::PermissionKind kind);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void follow();

  app::ViewModelBridge& bridge_;
  SettingsSection* section_;
  std::array<PermissionRow*, 2> rows_{};
};

}  // namespace tovik::settings
