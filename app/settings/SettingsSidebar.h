#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "app/settings/SettingsTab.h"

namespace tovik::ui {
class AnimatedValue;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::settings {

// One tab of the sidebar, painted: the tab's icon (line 17, symbol 13, in an 18-wide frame) and
// title (13 pt, semibold when selected), 10 apart, padded 10 × 7, on a radius-9 fill of
// tovikSurfaceHover: full while selected, 0.5 under the pointer, none otherwise, each change
// eased out over 0.12 s. A click selects it. Accessible as a page tab named by its title.
class SidebarRow final : public QWidget {
  Q_OBJECT

 public:
  SidebarRow(SettingsTab tab, QWidget* parent = nullptr);
  ~SidebarRow() override;

  SettingsTab tab() const { return tab_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  bool isHovering() const { return hovering_; }
  // The fill's opacity as drawn now.
  double fillOpacity() const;
  QString title() const;

  QSize sizeHint() const override;

  static constexpr double kIconFrame = 18, kSpacing = 10, kPaddingX = 10, kPaddingY = 7, kRadius = 9,
                          kLineIconSize = 17, kSymbolSize = 13, kFontSize = 13, kHoverOpacity = 0.5,
                          kFadeSeconds = 0.12;

 signals:
  void activated(tovik::settings::SettingsTab tab);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  double targetOpacity() const;
  void fadeFill();

  SettingsTab tab_;
  bool selected_ = false;
  bool hovering_ = false;
  std::unique_ptr<ui::AnimatedValue> fill_;
};

// The rows of every tab, one focus stop: Up and Down move the selection. Accessible as a page
// tab list. It follows the selection and writes it.
class SidebarTabList final : public QWidget {
  Q_OBJECT

 public:
  SidebarTabList(SettingsSelection& selection, QWidget* parent = nullptr);

  const std::vector<SidebarRow*>& rows() const { return rows_; }
  SidebarRow* row(SettingsTab tab) const;
  bool showsFocusRing() const { return keyboardFocus_ && hasFocus(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void follow(SettingsTab tab);

  SettingsSelection& selection_;
  std::vector<SidebarRow*> rows_;
  bool keyboardFocus_ = false;
};

// The settings window's sidebar, 196 wide on tovikSidebar: the brand row (the mark, tinted
// tovikZorvek, and "Tovik"), the tab list, and at the bottom the version caption.
class SettingsSidebar final : public QWidget {
  Q_OBJECT

 public:
  SettingsSidebar(SettingsSelection& selection, const QString& version, QWidget* parent = nullptr);

  SidebarTabList* tabList() const { return tabs_; }
  ui::TextLabel* versionLabel() const { return version_; }

  static constexpr int kWidth = 196;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SidebarTabList* tabs_;
  ui::TextLabel* version_;
};

}  // namespace tovik::settings
