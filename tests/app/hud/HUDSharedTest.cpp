// The HUD's shared pieces: the presentation model, the panel window and the node host.
#include <QAccessible>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/hud/HUDPanel.h"
#include "app/hud/HUDPresentation.h"
#include "app/hud/RecordingButton.h"
#include "app/hud/UndoButton.h"
#include "tests/app/hud/HUDStage.h"

namespace tovik::hud {
namespace {

using testing::Stage;

// Each field is first set to the value it already has, so the zero counts also show that
// subscribing does not report the current value.
TEST(HUDPresentationTest, EveryFieldTellsOnlyOfARealChange) {
  HUDPresentation presentation;
  int widths = 0, heights = 0, phases = 0, reopens = 0;
  Subscription w = presentation.pillWidth.subscribe([&](const double&) { ++widths; });
  Subscription h = presentation.pillHeight.subscribe([&](const double&) { ++heights; });
  Subscription p = presentation.phase.subscribe([&](const HUDPresentation::Phase&) { ++phases; });
  Subscription r = presentation.reopens.subscribe([&](const bool&) { ++reopens; });

  presentation.pillWidth.set(84);
  EXPECT_EQ(widths, 0) << "84 is a fresh presentation's width";
  presentation.pillWidth.set(85);
  presentation.pillWidth.set(85);
  EXPECT_EQ(widths, 1);
  presentation.pillHeight.set(32);
  presentation.phase.set(HUDPresentation::Phase::hidden);
  presentation.reopens.set(false);
  // The counters only go up, so a sum of zero means that each of the three is zero.
  EXPECT_EQ(heights + phases + reopens, 0);
  presentation.phase.set(HUDPresentation::Phase::shown);
  presentation.reopens.set(true);
  EXPECT_EQ(phases, 1);
  EXPECT_EQ(reopens, 1);
}

TEST(HUDPresentationTest, AnEqualTooltipIsSilentAndAnyCoordinateChangeTells) {
  HUDPresentation presentation;
  int told = 0;
  Subscription s = presentation.tooltip.subscribe([&](const std::optional<HUDTooltip>&) { ++told; });
  const HUDTooltip tip{"Отменить запись", QRectF(6, 10, 20, 20)};
  presentation.tooltip.set(tip);
  ASSERT_EQ(told, 1);
  // This is a second object built from the same values, so silence here needs a comparison by
  // value.
  presentation.tooltip.set(HUDTooltip{"Отменить запись", QRectF(6, 10, 20, 20)});
  EXPECT_EQ(told, 1) << "same text, equal rectangle";

  // Qt compares QRectF values approximately, and its == would take 6 and the next double after it
  // for the same x. The first change therefore passes only if the tooltip compares its coordinates
  // exactly.
  struct Change {
    const char* what;
    HUDTooltip tip;
  };
  // Each differs from the one before it in one thing only, the smallest step a double takes.
  const Change changes[] = {
      {"x", {"Отменить запись", QRectF(std::nextafter(6.0, 7.0), 10, 20, 20)}},
      {"y", {"Отменить запись", QRectF(std::nextafter(6.0, 7.0), 10.5, 20, 20)}},
      {"width", {"Отменить запись", QRectF(std::nextafter(6.0, 7.0), 10.5, 20.25, 20)}},
      {"height", {"Отменить запись", QRectF(std::nextafter(6.0, 7.0), 10.5, 20.25, 19)}},
      {"text", {"Закончить и вставить", QRectF(std::nextafter(6.0, 7.0), 10.5, 20.25, 19)}},
  };
  int expected = 1;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    presentation.tooltip.set(c.tip);
    // The expected count rises with each change, from 2 to 6 over the five. Clearing the tooltip
    // afterwards tells once more and makes 7, and the second clearing is silent.
    EXPECT_EQ(told, ++expected);
  }
  presentation.tooltip.set(std::nullopt);
  presentation.tooltip.set(std::nullopt);
  EXPECT_EQ(told, expected + 1);
}

class HUDPanelTest : public ui::ControlsTest {};

TEST_F(HUDPanelTest, AnUnmanagedToolWindowThatNeverActivatesAndCanLetThePointerThrough) {
  HUDPanel panel;
  const Qt::WindowFlags flags = panel.windowFlags();
  // The window type is compared as a whole because Qt's types share bits. Testing for the Tool
  // bits alone would also accept a splash screen, whose value contains them.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(flags.testFlag(Qt::X11BypassWindowManagerHint));
  EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));

  auto* content = new QWidget;
  panel.setContent(content);
  panel.resize(112, 62);
  panel.orderFront();
  ASSERT_TRUE(panel.isVisible());
  EXPECT_EQ(content->geometry(), QRect(0, 0, 112, 62)) << "the content fills the panel";
  // The second size shows that the content follows the panel and is not merely fitted once when it
  // is set.
  panel.resize(120, 62);
  EXPECT_EQ(content->geometry(), QRect(0, 0, 120, 62));
  EXPECT_FALSE(panel.isActiveWindow());
  // The native window is there only once the widget has been created or shown, and the checks
  // below read its flags through this pointer.
  ASSERT_NE(panel.windowHandle(), nullptr);
  panel.setIgnoresMouseEvents(true);
  // QWidget::setWindowFlags hides a visible window, so the panel has to switch its input without
  // going through that call alone. Both sets of flags are checked: the native window's act at
  // once, and the widget's are used if that window is made again.
  EXPECT_TRUE(panel.isVisible()) << "switching the input region keeps a shown panel shown";
  EXPECT_TRUE(panel.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowTransparentForInput)) << "kept for a re-created window";
  panel.setIgnoresMouseEvents(false);
  EXPECT_FALSE(panel.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(panel.isVisible());

  // Off X11 windows always blend: the panel keeps its shadows and needs no mask.
  panel.setShape(ui::Shape::capsule().path(QRectF(14, 12, 84, 32)));
  panel.orderFront();
  EXPECT_TRUE(panel.isComposited());
  EXPECT_TRUE(panel.mask().isEmpty());
  panel.orderOut();
  EXPECT_FALSE(panel.isVisible());
}

class HUDNodeHostTest : public ui::ControlsTest {};

TEST_F(HUDNodeHostTest, NodesAreAccessibleChildrenOfTheHostWhileTheyAreSetThere) {
  int cancels = 0;
  // This node is on the heap so that the test can destroy it while the stage still lists it.
  auto cancel = std::make_unique<RecordingButton>(RecordingButton::Kind::cancel, [&] { ++cancels; });
  RecordingButton done(RecordingButton::Kind::done, [] {});
  // The stage is declared after its nodes and so is destroyed before them. It takes plain
  // pointers, and their order sets the order of the accessible children.
  Stage stage(clock, executor, {cancel.get(), &done});
  stage.show();
  QAccessibleInterface* host = QAccessible::queryAccessibleInterface(&stage);
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(host->childCount(), 2);
  QAccessibleInterface* first = host->child(0);
  EXPECT_EQ(first->role(), QAccessible::Button);
  EXPECT_EQ(first->text(QAccessible::Name), "Отменить запись");
  EXPECT_EQ(first->parent(), host);
  EXPECT_EQ(host->indexOfChild(first), 0);
  EXPECT_EQ(host->child(1)->text(QAccessible::Name), "Закончить и вставить");
  EXPECT_FALSE(first->state().invisible);
  const QRect onScreen = first->rect();
  EXPECT_EQ(onScreen.size(), QSize(20, 20));
  // Accessible rectangles are in screen coordinates, while a node's geometry is relative to its
  // host, hence the mapping.
  EXPECT_EQ(onScreen.topLeft(), stage.mapToGlobal(cancel->geometry().topLeft().toPoint()));

  // The press action is the click.
  QAccessibleActionInterface* actions = first->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(cancels, 1);

  // A node taken off the host, or destroyed while set, leaves the tree; nothing dangles.
  stage.setNodes({cancel.get()});
  EXPECT_EQ(host->childCount(), 1);
  EXPECT_EQ(done.host(), nullptr);
  // The interfaces in first and actions speak for this button, so from here on only the host and
  // the stage are asked.
  cancel.reset();
  EXPECT_EQ(host->childCount(), 0);
  EXPECT_TRUE(stage.nodes().empty());
}

TEST_F(HUDNodeHostTest, AClickCountsWhenPressAndReleaseHitTheSameNode) {
  int undos = 0;
  UndoButton undo(HUDMetrics::small, "Вернуть", ui::TovikIconName::paste, std::nullopt, std::nullopt, [&] { ++undos; });
  Stage stage(clock, executor, {&undo});
  stage.show();
  const QPointF middle = undo.geometry().center();
  testing::click(stage, middle);
  EXPECT_EQ(undos, 1);
  testing::press(stage, middle);
  // The point (1, 1) lies on the stage but off the button. The two halves are tried separately,
  // because checking only the press or only the release would let one of them count as a click.
  testing::release(stage, QPointF(1, 1));
  EXPECT_EQ(undos, 1) << "released off the button";
  testing::press(stage, QPointF(1, 1));
  testing::release(stage, middle);
  EXPECT_EQ(undos, 1) << "pressed off the button";
  // The hover follows the whole frame; the pointer leaving the host ends it.
  testing::pointerAt(stage, middle);
  EXPECT_TRUE(undo.isHovering());
  testing::pointerLeaves(stage);
  EXPECT_FALSE(undo.isHovering());
  // The hover is set again so that hiding has something to clear. The pointer does not leave this
  // time, so the hide alone must end it.
  testing::pointerAt(stage, middle);
  stage.hide();
  EXPECT_FALSE(undo.isHovering()) << "a hidden host has nothing under the pointer";
}

}  // namespace
}  // namespace tovik::hud
