/*
 * Lays out the settings window: the sidebar, the unsaved-changes line and one page built for the
 * selected tab. A change in the shared selection reaches showTab(), which has PageFrame drop the
 * old page and take a new one. PageFrame positions its page by hand and reports a height for a
 * width, which sizes the scroll area's content or, in snapshot mode, the whole view. placeFrame()
 * moves the same frame between those two hosts, so the page survives a mode change.
 */
#include "app/settings/SettingsView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/settings/AboutSettingsView.h"
#include "app/settings/GeneralSettingsView.h"
#include "app/settings/HistorySettingsView.h"
#include "app/settings/InsightsSettingsView.h"
#include "app/settings/SettingsSection.h"
#include "app/settings/SettingsSidebar.h"
#include "app/settings/SettingsText.h"
#include "app/settings/UnsavedChangesLine.h"
#include "app/settings/VocabularySettingsView.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/Theme.h"
#include "app/viewbase/ViewModelBridge.h"
#include "core/insights/InsightsService.h"

namespace tovik::settings {

// --- PageFrame -------------------------------------------------------------------------------

PageFrame::PageFrame(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // A resizable QScrollArea reads this flag from the policy of a widget that has no layout, so
  // overriding hasHeightForWidth() is not enough by itself.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void PageFrame::setPage(QWidget* page) {
  // The current page dies before the new one is adopted, so `page` must never be the page already
  // shown. Null leaves the frame empty, with only its padding for height.
  delete page_;
  page_ = page;
  if (page_) {
    page_->setParent(this);
    page_->setGeometry(pageRect(width()));
    page_->show();
  }
  updateGeometry();
}

QRect PageFrame::pageRect(int width) const {
  const int bleed = PageMetrics::sideBleed();
  // The scroll bar's room is added back before the padding comes off. In a 584-wide pane with a
  // 15-wide bar the frame gets 569: 569 + 15 - 64 = 520, the same as 584 - 64 without a bar. The
  // bleed then widens the widget on both sides, while the 520 inside it stays in place.
  const int pageWidth = std::max(0, std::min(width + scrollBarRoom_, kMaxWidth) - 2 * kPaddingX);
  const int height = page_ ? page_->heightForWidth(pageWidth + 2 * bleed) : 0;
  return QRect(kPaddingX - bleed, kPaddingTop, pageWidth + 2 * bleed, std::max(0, height));
}

int PageFrame::heightForWidth(int width) const {
  // The page's height already includes its bottom bleed, which lies within the bottom padding, so
  // it is taken off once here.
  return kPaddingTop + pageRect(width).height() + kPaddingBottom - PageMetrics::bottomBleed();
}

QSize PageFrame::sizeHint() const {
  const int width = kMaxWidth;
  return {width, heightForWidth(width)};
}

void PageFrame::setScrollBarRoom(int room) {
  if (room == scrollBarRoom_) return;
  scrollBarRoom_ = room;
  // The room can change while the frame keeps its size, and then no resize event would place the
  // page again.
  if (page_) page_->setGeometry(pageRect(width()));
  updateGeometry();
}

QSize PageFrame::minimumSizeHint() const { return {2 * kPaddingX, 0}; }

bool PageFrame::event(QEvent* event) {
  // A page whose content changed its height (a page rebuilt from new data) asks for room.
  if (event->type() == QEvent::LayoutRequest && page_) {
    page_->setGeometry(pageRect(width()));
    updateGeometry();
  }
  return QWidget::event(event);
}

void PageFrame::resizeEvent(QResizeEvent* event) {
  if (page_) page_->setGeometry(pageRect(event->size().width()));
}

// --- SettingsView ----------------------------------------------------------------------------

SettingsView::SettingsView(app::ViewModelBridge& bridge, SettingsEnvironment environment, SettingsTab initialTab,
                           SettingsSelection& selection, QWidget* parent)
    : QWidget(parent), bridge_(bridge), environment_(environment), selection_(selection) {
  // Comes before the sidebar is built, so that it starts on this tab, and before the connection
  // below, so that showTab() cannot run while frame_ is still unset.
  selection_.setTab(initialTab);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  sidebar_ = new SettingsSidebar(selection_, QString::fromStdString(bridge_.viewModel().appVersion()));
  layout->addWidget(sidebar_);
  pane_ = new QWidget;
  pane_->setMinimumWidth(0);
  auto* paneLayout = new QVBoxLayout(pane_);
  paneLayout->setContentsMargins(0, 0, 0, 0);
  paneLayout->setSpacing(0);
  // Over every page: a change made on any of them may be the one that is not saved.
  unsaved_ = new UnsavedChangesLine(bridge_, pane_);
  paneLayout->addWidget(unsaved_);
  layout->addWidget(pane_, 1);
  frame_ = new PageFrame;
  // The frame has no parent until this call. It gets past the early return in either mode, because
  // scroll_ is still null and framedForSnapshot_ false.
  placeFrame();
  showTab(selection_.tab());
  connect(&selection_, &SettingsSelection::tabChanged, this, &SettingsView::showTab);
}

SettingsView::~SettingsView() = default;

QString SettingsView::windowTitle() { return qtr("Настройки Tovik"); }

QWidget* SettingsView::page() const { return frame_->page(); }

QWidget* SettingsView::makePage(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::vocabulary: return new VocabularySettingsView(bridge_, environment_);
    case SettingsTab::history: return new HistorySettingsView(bridge_, environment_);
    case SettingsTab::insights: return new InsightsSettingsView(bridge_, InsightsService::shared(), environment_);
    case SettingsTab::about: return new AboutSettingsView(bridge_, environment_.about);
    case SettingsTab::general: break;
  }
  return new GeneralSettingsView(bridge_, environment_);
}

void SettingsView::showTab(SettingsTab tab) {
  // Two calls are needed because makePage() runs before setPage() is entered: with one, both pages
  // would exist together for a moment.
  frame_->setPage(nullptr);  // the old page goes first: nothing of it outlives the switch
  frame_->setPage(makePage(tab));
  if (scroll_) scroll_->verticalScrollBar()->setValue(0);
  updateGeometry();
}

void SettingsView::placeFrame() {
  const bool snapshot = ui::snapshotMode(this);
  // Nothing to do when the mode is unchanged and the frame is already placed. The scroll_ test
  // lets the first call outside snapshot mode through, where both flags are false but no scroll
  // area exists yet.
  if (snapshot == framedForSnapshot_ && (snapshot || scroll_)) return;
  framedForSnapshot_ = snapshot;
  auto* paneLayout = static_cast<QVBoxLayout*>(pane_->layout());
  if (snapshot) {
    if (scroll_) {
      // A scroll area owns its widget, so the frame must be taken out first or it would be deleted
      // along with it.
      scroll_->takeWidget();
      delete scroll_;
      scroll_ = nullptr;
    }
    frame_->setScrollBarRoom(0);
    frame_->setParent(pane_);
    paneLayout->addWidget(frame_);
    frame_->show();
  } else {
    paneLayout->removeWidget(frame_);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, in the page's right padding: the page keeps its width whatever its height.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    scroll_->setWidget(frame_);
    frame_->setScrollBarRoom(scroll_->verticalScrollBar()->sizeHint().width());
    // Must follow setWidget(), which turns the widget's background filling on; the background
    // drawn in paintEvent() would be covered otherwise.
    frame_->setAutoFillBackground(false);
    paneLayout->addWidget(scroll_);
  }
  updateGeometry();
}

bool SettingsView::event(QEvent* event) {
  if (event->type() == QEvent::DynamicPropertyChange) placeFrame();
  return QWidget::event(event);
}

QSize SettingsView::sizeHint() const {
  if (!ui::snapshotMode(this)) return kWindowSize;
  const int paneWidth = kWindowSize.width() - SettingsSidebar::kWidth;
  // isVisibleTo() counts the line even before the window itself is on screen. With a 30-high line
  // and a 700-high frame the hint is 780 × 730; with a 400-high frame it stays 780 × 640.
  const int line = unsaved_->isVisibleTo(this) ? unsaved_->heightForWidth(paneWidth) : 0;
  return {kWindowSize.width(), std::max(kWindowSize.height(), line + frame_->heightForWidth(paneWidth))};
}

void SettingsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::Color::tovikBackground.resolve(this));
}

}  // namespace tovik::settings
