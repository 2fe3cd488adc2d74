/*
 * Draws the side column of the settings and turns mouse presses, arrow keys and accessibility
 * actions into changes of the shared SettingsSelection. Rows do not select themselves: a row emits
 * activated(), the list writes the tab to the selection, and the selection's tabChanged signal
 * makes follow() mark the right row. The list takes the keyboard focus for its rows, while the
 * selected row paints the focus ring after asking its parent whether to show one. Each row's
 * background fades through fill_, whose target depends on selection and hover.
 */
#include "app/settings/SettingsSidebar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/settings/SettingsText.h"
#include "app/ui/AppIcon.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/PushControl.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "app/ui/ZorvekMark.h"

namespace tovik::settings {
namespace {

constexpr ui::Font kTitleFont{SidebarRow::kFontSize, ui::FontWeight::regular};
constexpr ui::Font kSelectedTitleFont{SidebarRow::kFontSize, ui::FontWeight::semibold};
constexpr ui::Font kBrandFont{14, ui::FontWeight::semibold};

ui::AppIcon iconOf(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general: return ui::AppIcon::line(ui::TovikIconName::sliders);
    case SettingsTab::insights: return ui::AppIcon::line(ui::TovikIconName::chart);
    case SettingsTab::vocabulary: return ui::AppIcon::symbol("character.book.closed");
    case SettingsTab::history: return ui::AppIcon::line(ui::TovikIconName::history);
    case SettingsTab::about: return ui::AppIcon::symbol("info.circle");
  }
  // A value with no case above falls back to the icon of the general tab.
  return ui::AppIcon::line(ui::TovikIconName::sliders);
}

// The tab list: one focus stop holding the page tabs.
class TabListAccessible final : public QAccessibleWidget {
 public:
  explicit TabListAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::PageTabList) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // The rows take no focus themselves, so the list is what assistive tools can focus.
    s.focusable = true;
    return s;
  }
};

// One page tab: its title, selectable, selected while its page shows; pressing selects it.
class TabAccessible final : public QAccessibleWidget {
 public:
  explicit TabAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::PageTab) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return row()->title();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = row()->isSelected();
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    // Takes the same path as a mouse press, so the selection and the other rows follow.
    if (action == pressAction()) emit row()->activated(row()->tab());
  }

 private:
  // The cast is unchecked; it holds because this interface is registered for SidebarRow alone.
  SidebarRow* row() const { return static_cast<SidebarRow*>(widget()); }
};

// Every row and list calls this, but the static's initialiser runs only once. The strings spell
// the widgets' qualified class names, so renaming a class or its namespace means changing them
// too.
void registerAccessibility() {
  static const bool registered = [] {
    ui::addAccessibleClass("tovik::settings::SidebarTabList",
                           [](QWidget* widget) -> QAccessibleInterface* { return new TabListAccessible(widget); });
    ui::addAccessibleClass("tovik::settings::SidebarRow",
                           [](QWidget* widget) -> QAccessibleInterface* { return new TabAccessible(widget); });
    return true;
  }();
  (void)registered;
}

}  // namespace

// --- SidebarRow ------------------------------------------------------------------------------

SidebarRow::SidebarRow(SettingsTab tab, QWidget* parent)
    : QWidget(parent),
      tab_(tab),
      fill_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 0, [this] { update(); })) {
  registerAccessibility();
  // Keys are handled by the list, so a row must not become a focus stop of its own.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

SidebarRow::~SidebarRow() = default;

QString SidebarRow::title() const { return QString::fromStdString(settings::title(tab_)); }

void SidebarRow::setSelected(bool selected) {
  // follow() calls this on every row at each change; the early return lets only the rows that gain
  // or lose the selection fade and send an event.
  if (selected == selected_) return;
  selected_ = selected;
  fadeFill();
  updateGeometry();
  QAccessible::State changed;
  // In a state change event a set bit means that this state changed, not that it is now on. The
  // new value is read from TabAccessible::state(), so selected_ has to be set before the event
  // goes out.
  changed.selected = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

// Selection wins over hover: a selected row stays at 1 when the pointer comes or goes, and falls
// to kHoverOpacity if it is deselected under the pointer.
double SidebarRow::targetOpacity() const {
  if (selected_) return 1;
  return hovering_ ? kHoverOpacity : 0;
}

void SidebarRow::fadeFill() {
  // Only a row on screen animates; one not shown yet starts where it belongs.
  if (isVisible()) {
    fill_->animate(targetOpacity(), ui::Animation::easeOut(kFadeSeconds));
  } else {
    fill_->set(targetOpacity());
  }
  update();
}

double SidebarRow::fillOpacity() const { return fill_->value(); }

QSize SidebarRow::sizeHint() const {
  // Measured in the semibold font even while the row is unselected, so selecting it does not
  // change its size.
  const ui::TextMetrics metrics(kSelectedTitleFont);
  const double height = std::max(kLineIconSize, metrics.lineHeight()) + 2 * kPaddingY;
  const double width = 2 * kPaddingX + kIconFrame + kSpacing + metrics.width(title());
  // Rounded up so that a fraction of a pixel is not cut off: a width of 100.2 becomes 101.
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void SidebarRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  const ui::Shape shape = ui::Shape::roundedRect(kRadius);
  const double opacity = fill_->value();
  if (opacity > 0) {
    // Hover and selection share one colour and differ only in its opacity.
    ui::fillShape(painter, shape, bounds, ui::withAlpha(ui::Color::tovikSurfaceHover.resolve(this), opacity));
  }
  const QRectF iconFrame(kPaddingX, 0, kIconFrame, height());
  const ui::Color iconColor = selected_ ? ui::Color::tovikText : ui::Color::tovikTextSecondary;
  ui::paintAppIcon(painter, iconOf(tab_), iconFrame, kLineIconSize, kSymbolSize, iconColor.resolve(this));
  const double textX = kPaddingX + kIconFrame + kSpacing;
  painter.setPen(ui::Color::tovikText.resolve(this));
  ui::drawText(painter, selected_ ? kSelectedTitleFont : kTitleFont, QRectF(textX, 0, width() - textX - kPaddingX, height()),
               Qt::AlignLeft | Qt::AlignVCenter, title());
  // Under any other parent the cast gives null and the row paints no ring.
  auto* list = qobject_cast<SidebarTabList*>(parentWidget());
  if (selected_ && list && list->showsFocusRing()) {
    ui::PushControl::paintFocusRing(painter, shape, bounds, ui::Color::tovikText.resolve(this),
                                    ui::Color::tovikBackground.resolve(this));
  }
}

void SidebarRow::enterEvent(QEnterEvent*) {
  hovering_ = true;
  fadeFill();
}

void SidebarRow::leaveEvent(QEvent*) {
  hovering_ = false;
  fadeFill();
}

void SidebarRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // Switches on the press, without waiting for the release; selected_ changes only when the
  // selection reports back.
  emit activated(tab_);
}

// --- SidebarTabList --------------------------------------------------------------------------

SidebarTabList::SidebarTabList(SettingsSelection& selection, QWidget* parent) : QWidget(parent), selection_(selection) {
  registerAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  for (SettingsTab tab : SettingsTabs::allCases) {
    auto* row = new SidebarRow(tab, this);
    rows_.push_back(row);
    layout->addWidget(row);
    connect(row, &SidebarRow::activated, this, [this](SettingsTab chosen) { selection_.setTab(chosen); });
  }
  // Marks the current tab while the rows are not yet visible, so its fill is set at once instead
  // of fading in.
  follow(selection_.tab());
  // The selection is held by reference, so it must outlive the list.
  connect(&selection_, &SettingsSelection::tabChanged, this, &SidebarTabList::follow);
}

SidebarRow* SidebarTabList::row(SettingsTab tab) const {
  for (SidebarRow* row : rows_) {
    if (row->tab() == tab) return row;
  }
  return nullptr;
}

void SidebarTabList::follow(SettingsTab tab) {
  for (SidebarRow* row : rows_) row->setSelected(row->tab() == tab);
}

void SidebarTabList::keyPressEvent(QKeyEvent* event) {
  const auto& tabs = SettingsTabs::allCases;
  // If the current tab is not in the list, this is the list's size: Down then does nothing and Up
  // goes to the last tab.
  const auto at = std::find(tabs.begin(), tabs.end(), selection_.tab()) - tabs.begin();
  // The ends do not wrap. Down on the last tab or Up on the first changes no tab, but the key is
  // still taken and counts as keyboard use; other keys go to the base class.
  if (event->key() == Qt::Key_Down && at + 1 < static_cast<long>(tabs.size())) {
    selection_.setTab(tabs[static_cast<std::size_t>(at + 1)]);
  } else if (event->key() == Qt::Key_Up && at > 0) {
    selection_.setTab(tabs[static_cast<std::size_t>(at - 1)]);
  } else if (event->key() != Qt::Key_Down && event->key() != Qt::Key_Up) {
    return QWidget::keyPressEvent(event);
  }
  keyboardFocus_ = true;
  update();
  // The selected row paints the ring, and at an end of the list no selection change would repaint
  // it.
  for (SidebarRow* row : rows_) row->update();
}

void SidebarTabList::focusInEvent(QFocusEvent* event) {
  keyboardFocus_ = ui::PushControl::keyboardFocusAfterFocusIn(event->reason(), keyboardFocus_);
  QWidget::focusInEvent(event);
  // A change of focus shows or hides the ring, which is painted by a row, so repainting the list's
  // own area is not what matters here.
  for (SidebarRow* row : rows_) row->update();
}

void SidebarTabList::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  for (SidebarRow* row : rows_) row->update();
}

// --- SettingsSidebar -------------------------------------------------------------------------

SettingsSidebar::SettingsSidebar(SettingsSelection& selection, const QString& version, QWidget* parent)
    : QWidget(parent), tabs_(new SidebarTabList(selection)) {
  setFixedWidth(kWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 0, 8, 0);
  layout->setSpacing(2);

  auto* brand = new QWidget;
  auto* brandLayout = new QHBoxLayout(brand);
  brandLayout->setContentsMargins(10, 48, 10, 16);
  brandLayout->setSpacing(10);
  brandLayout->addWidget(new ui::ZorvekMarkView(ui::Color::tovikZorvek, 15, 18), 0, Qt::AlignVCenter);
  brandLayout->addWidget(new ui::TextLabel(qtr("Tovik"), kBrandFont, ui::Color::tovikText), 1, Qt::AlignVCenter);
  layout->addWidget(brand);

  // Created without a parent; adding it to the layout makes the sidebar its parent and owner.
  layout->addWidget(tabs_);
  // Takes the spare height, which holds the tabs at the top and the version caption at the bottom.
  layout->addStretch(1);

  version_ = new ui::TextLabel(qtr("Версия %@", QString(version).toStdString()), ui::Font::tovikCaption,
                               ui::Color::tovikTextTertiary);
  auto* caption = new QWidget;
  auto* captionLayout = new QVBoxLayout(caption);
  captionLayout->setContentsMargins(14, 0, 14, 14);
  captionLayout->addWidget(version_);
  layout->addWidget(caption);
}

void SettingsSidebar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The colour is resolved for this widget at each paint rather than stored.
  painter.fillRect(rect(), ui::Color::tovikSidebar.resolve(this));
}

}  // namespace tovik::settings
