#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include "app/settings/AboutServices.h"
#include "app/settings/SettingsTab.h"

class QScrollArea;

namespace tovik {
class Clock;
class Executor;
}  // namespace tovik

namespace tovik::app {
class ViewModelBridge;
}

namespace tovik::settings {

class SettingsSidebar;
class UnsavedChangesLine;

// What the pages need beyond the application state: the main executor and clock (the key
// check polls on them), and the program's pieces the about page shows.
struct SettingsEnvironment {
  Executor& executor;
  Clock& clock;
  AboutServices about = {};
};

// The page frame of the content pane: the page padded 32 left and right, 44 on top and 32
// below, at most 640 wide with its padding, at the pane's left. Pages bleed out by their
// cards' shadow room (SettingsSection.h). Height for width, so a scroll area sizes it.
class PageFrame final : public QWidget {
  Q_OBJECT

 public:
  explicit PageFrame(QWidget* parent = nullptr);

  // Puts `page` in (the frame owns it; the page before it is destroyed at once).
  void setPage(QWidget* page);
  QWidget* page() const { return page_; }
  // The width of a scroll bar beside the frame, taken from the right padding: the page keeps
  // the width it has without one.
  void setScrollBarRoom(int room);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static constexpr int kPaddingX = 32, kPaddingTop = 44, kPaddingBottom = 32, kMaxWidth = 640;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect pageRect(int width) const;
  QWidget* page_ = nullptr;
  int scrollBarRoom_ = 0;
};

// The settings window's root: the sidebar of tabs on the left and the page of the selected
// tab on the right, under the line about changes that cannot be saved while there are any. It shows the selection's tab, never the tab it was made for: making it
// writes that tab into the selection. A tab change destroys the old page and makes the new one
// fresh. Outside snapshot mode the page scrolls in the pane; in snapshot mode there is no
// scroll area and the view is as tall as its page needs.
//
// The window that hosts it (WindowsController) is 780 × 640, not resizable, titled
// windowTitle() ("Настройки Tovik").
class SettingsView final : public QWidget {
  Q_OBJECT

 public:
  SettingsView(app::ViewModelBridge& bridge, SettingsEnvironment environment, SettingsTab initialTab,
               SettingsSelection& selection = SettingsSelection::shared(), QWidget* parent = nullptr);
  ~SettingsView() override;

  SettingsSidebar* sidebar() const { return sidebar_; }
  // The page on show.
  QWidget* page() const;
  // The scroll area holding the page; null in snapshot mode.
  QScrollArea* scrollArea() const { return scroll_; }
  // The line over the page while changes cannot be saved.
  UnsavedChangesLine* unsavedChangesLine() const { return unsaved_; }

  // "Настройки Tovik" in the interface language.
  static QString windowTitle();

  QSize sizeHint() const override;

  static constexpr QSize kWindowSize{780, 640};

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void showTab(SettingsTab tab);
  // Puts the page frame in a scroll area, or (snapshot mode) straight into the pane.
  void placeFrame();
  QWidget* makePage(SettingsTab tab);

  app::ViewModelBridge& bridge_;
  SettingsEnvironment environment_;
  SettingsSelection& selection_;
  SettingsSidebar* sidebar_;
  QWidget* pane_;
  UnsavedChangesLine* unsaved_;
  PageFrame* frame_;
  QScrollArea* scroll_ = nullptr;
  bool framedForSnapshot_ = false;
};

}  // namespace tovik::settings
