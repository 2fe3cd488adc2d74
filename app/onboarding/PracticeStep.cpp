/*
 * Builds the practice page: the scene, a text field, and a row with a dot and a status text.
 * PracticeStep maps the dictation state through PracticeLook::of() and hands the result to the
 * field, the dot and the text whenever the state or the recogniser's readiness changes; a settings
 * change renews only the subtitle. The field and the status text each run their own animated value
 * and draw its end state in snapshot mode. The typed text is looked at here only to see whether
 * the editor is empty.
 */
#include "app/onboarding/PracticeStep.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/model/Localization.h"
#include "app/onboarding/PracticeArt.h"
#include "app/onboarding/StepLayout.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Shapes.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/StatusDot.h"
#include "app/ui/TextLabel.h"
#include "app/viewbase/ViewModelBridge.h"

namespace tovik::onboarding {
namespace {

constexpr double kBorderChange = 0.2, kStatusFade = 0.2;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// A fixed colour as a token: the first-run window ignores the appearance.
ui::Color fixedColor(const QColor& color) {
  // QColor::rgb() carries the alpha in its top byte; the mask drops it, so 0xFFFF0000 becomes
  // 0xFF0000. Passing the same number twice leaves the token no second colour to switch to.
  const auto rgb = static_cast<std::uint32_t>(color.rgb() & 0xFFFFFF);
  return ui::Color(rgb, rgb);
}

// Blends each channel on its own in a straight line: 0.2 and 0.6 at t = 0.5 give 0.4. Callers pass
// t between 0 and 1.
QColor mix(const QColor& from, const QColor& to, double t) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

}  // namespace

PracticeLook PracticeLook::of(const DictationState& state) {
  const bool recording = state.kind() == DictationState::Kind::recording;
  // The values follow the order of the struct's fields: recording, border, border width, dot,
  // pulsing. Reordering the fields would change their meaning here.
  if (recording) return {true, ui::Site::fg2, 1.5, ui::Site::recording, true};
  return {false, ui::Site::line, 1, ui::Site::success, false};
}

// --- PracticeEditor ------------------------------------------------------------------------

PracticeEditor::PracticeEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The field behind paints the surface and the placeholder, so nothing opaque may lie over them.
  // The viewport is a widget of its own inside the scroll area and needs the same settings as the
  // editor.
  setBackgroundVisible(false);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  viewport()->setAttribute(Qt::WA_TranslucentBackground);
  // Tab moves on to the next control instead of typing a tab character, so the keyboard can leave
  // the field.
  setTabChangesFocus(true);
  document()->setDocumentMargin(0);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::transparent);
  colours.setColor(QPalette::Text, ui::Site::fg);
  colours.setColor(QPalette::Highlight, ui::Site::surface3);
  colours.setColor(QPalette::HighlightedText, ui::Site::fg);
  setPalette(colours);
  setFont(ui::Font::tovikBody.qfont());
}

bool PracticeEditor::event(QEvent* event) {
  // Return and Enter are the editor's own line break: a window's shortcut for its default
  // button must not take them while the editor has the focus.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift and the keypad flag are ignored, so Shift+Return and the keypad's Enter count as
    // plain. Ctrl+Return keeps its Ctrl bit, fails the test and stays open to shortcuts.
    const auto modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
      // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press to the
      // editor instead of triggering the shortcut.
      event->accept();
      return true;
    }
  }
  return QPlainTextEdit::event(event);
}

void PracticeEditor::paintEvent(QPaintEvent* event) {
  if (ui::snapshotMode(this)) return;
  QPlainTextEdit::paintEvent(event);
}

// --- PracticeField -------------------------------------------------------------------------

PracticeField::PracticeField(QWidget* parent)
    : QWidget(parent),
      placeholder_(new ui::TextLabel(
          qt(app::tr("Например: «Привет, это Tovik. Сделай рефакторинг useEffect и закоммить в main».")),
          ui::Font::tovikBody, ui::Site::subtle, this)),
      editor_(new PracticeEditor(this)),
      lit_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 0, [this] { update(); })) {
  // The placeholder is created before the editor and so lies beneath it, showing through the
  // editor's clear background.
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  editor_->setAccessibleName(qt(app::tr("Попробуйте")));
  // A single space or line break already makes the document non-empty and hides the placeholder.
  connect(editor_, &QPlainTextEdit::textChanged, this,
          [this] { placeholder_->setVisible(editor_->document()->isEmpty()); });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMaximumWidth(static_cast<int>(kMaxWidth));
  setFixedHeight(static_cast<int>(kHeight));
}

PracticeField::~PracticeField() = default;

void PracticeField::setRecording(bool recording) {
  // Later signals of the same recording must not restart the border's animation.
  if (recording == recording_) return;
  recording_ = recording;
  lit_->animate(recording ? 1 : 0, ui::Animation::easeOut(kBorderChange));
  update();
}

double PracticeField::recordingAmount() const {
  // A shot draws where the change is going.
  if (ui::snapshotMode(this)) return recording_ ? 1 : 0;
  // The clamp keeps the blends of colour and width within their two ends.
  return std::clamp(lit_->value(), 0.0, 1.0);
}

QColor PracticeField::borderColor() const {
  const PracticeLook idle = PracticeLook::of(DictationState::idle());
  // The argument makes no difference here, since PracticeLook::of() looks only at the state's
  // kind.
  const PracticeLook recording = PracticeLook::of(DictationState::recording(false));
  const double t = recordingAmount();
  // At both ends the look's own colour is returned as it is, without going through the blend.
  if (t <= 0) return idle.border;
  if (t >= 1) return recording.border;
  return mix(idle.border, recording.border, t);
}

double PracticeField::borderWidth() const {
  const double t = recordingAmount();
  // Goes from 1 to 1.5 with the recording: halfway, 1 × 0.5 + 1.5 × 0.5 = 1.25.
  return PracticeLook::of(DictationState::idle()).borderWidth * (1 - t) +
         PracticeLook::of(DictationState::recording(false)).borderWidth * t;
}

QSize PracticeField::sizeHint() const { return {static_cast<int>(kMaxWidth), static_cast<int>(kHeight)}; }
// The width may shrink to 120 in a narrow window; the height is the same as in sizeHint().
QSize PracticeField::minimumSizeHint() const { return {120, static_cast<int>(kHeight)}; }

void PracticeField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  const ui::Shape shape = ui::Shape::roundedRect(kRadius);
  // The fill goes first, or it would cover the border.
  ui::fillShape(painter, shape, box, ui::Site::surface);
  const QColor border = ui::composite(borderColor(), ui::Site::surface);
  ui::strokeInside(painter, shape, box, borderWidth(), border);
}

void PracticeField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The children have no layout and are placed by hand. At 560 wide the placeholder gets 560 − 2 ×
  // 14 = 532, and its height follows from how the text wraps in that width.
  const QRect inner = rect().adjusted(static_cast<int>(kPlaceholderInsetX), static_cast<int>(kPlaceholderInsetY),
                                      -static_cast<int>(kPlaceholderInsetX), -static_cast<int>(kPlaceholderInsetY));
  placeholder_->setGeometry(inner.x(), inner.y(), inner.width(), placeholder_->heightForWidth(inner.width()));
  // At 560 × 84 the editor gets 542 × 68, which leaves the border and the rounded corners
  // uncovered.
  editor_->setGeometry(rect().adjusted(static_cast<int>(kEditorInsetX), static_cast<int>(kEditorInsetY),
                                       -static_cast<int>(kEditorInsetX), -static_cast<int>(kEditorInsetY)));
}

// --- CrossFadeText -------------------------------------------------------------------------

CrossFadeText::CrossFadeText(const QString& text, QWidget* parent)
    : QWidget(parent),
      current_(new ui::TextLabel(text, ui::Font::tovikCaption, ui::Site::muted, this)),
      previous_(new ui::TextLabel(QString(), ui::Font::tovikCaption, ui::Site::muted, this)),
      progress_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 1, [this] { fade(); })) {
  // There is no old text at first, and while hidden this label does not count in sizeHint().
  previous_->hide();
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

CrossFadeText::~CrossFadeText() = default;

QString CrossFadeText::text() const { return current_->text(); }

void CrossFadeText::setText(const QString& text) {
  // An unchanged status keeps still, and a fade already leading to this text runs on.
  if (text == current_->text()) return;
  // The old text must be copied before the next line overwrites it.
  previous_->setText(current_->text());
  current_->setText(text);
  progress_->set(0);
  progress_->animate(1, ui::Animation::easeInOut(kStatusFade));
  // Shown only after the progress has gone back to 0, because fade() hides this label at 1. The
  // call that follows sets both opacities at once, and in a shot it hides the label again.
  previous_->show();
  fade();
  updateGeometry();
  if (parentWidget()) {
    // updateGeometry() only posts its request for later. Sending one directly lets the parent's
    // layout give this widget its new size before the labels are centred below.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(parentWidget(), &request);
  }
  // The labels need placing even when the widget's size stayed the same and Qt sends no resize;
  // the null event skips the base handler.
  resizeEvent(nullptr);
}

void CrossFadeText::fade() {
  const double t = ui::snapshotMode(this) ? 1 : std::clamp(progress_->value(), 0.0, 1.0);
  current_->setOpacity(t);
  previous_->setOpacity(1 - t);
  // Hiding the faded label also takes its width out of sizeHint().
  if (t >= 1) previous_->hide();
}

QSize CrossFadeText::sizeHint() const {
  const QSize now = current_->sizeHint();
  // During a fade the larger of both sizes counts, so neither text is cut: 120 and 80 wide give
  // 120. isHidden() reports the label's own flag, which holds even before the window is shown; the
  // empty QSize never enlarges the result.
  const QSize before = previous_->isHidden() ? QSize() : previous_->sizeHint();
  return now.expandedTo(before);
}

void CrossFadeText::resizeEvent(QResizeEvent* event) {
  if (event) QWidget::resizeEvent(event);
  // Both texts centred in the row's width.
  for (ui::TextLabel* label : {current_, previous_}) {
    const QSize hint = label->sizeHint();
    label->setGeometry((width() - hint.width()) / 2, (height() - hint.height()) / 2, hint.width(), hint.height());
  }
}

// --- PracticeStep --------------------------------------------------------------------------

PracticeStep::PracticeStep(app::ViewModelBridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
  const app::AppViewModel& model = bridge_.viewModel();
  // Taken from the current state, so a page opened in the middle of a dictation already has the
  // recording look.
  look_ = PracticeLook::of(model.dictationState.get());

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(static_cast<int>(kSpacing));
  field_ = new PracticeField;
  column->addWidget(field_);
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  dot_ = new ui::StatusDot(fixedColor(look_.dot), look_.pulsing, kDotSize);
  status_ = new CrossFadeText(qt(model.statusText()));
  // This stretch and the one after the text share the spare width equally, which centres the dot
  // and the text as a group.
  line->addStretch(1);
  line->addWidget(dot_, 0, Qt::AlignVCenter);
  // The dot keeps room for its swollen ring: the text sits 8 pt from the dot itself.
  line->addSpacing(static_cast<int>(std::round(kRowSpacing - ui::StatusDot::ringReach(kDotSize))));
  line->addWidget(status_, 0, Qt::AlignVCenter);
  line->addStretch(1);
  column->addWidget(row);
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  content->setMaximumWidth(static_cast<int>(PracticeField::kMaxWidth));
  // A new field starts idle, so this does nothing unless a recording is under way.
  field_->setRecording(look_.recording);

  layout_ = new StepLayout(qt(app::tr("Попробуйте")), qt(model.settings.get().practiceHint()), kArtHeight,
                           new PracticeArt(bridge_), content, this);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(layout_);

  connect(&bridge_, &app::ViewModelBridge::dictationStateChanged, this, &PracticeStep::dictationChanged);
  // Readiness shares the handler so that the status line is read again; an unchanged look leaves
  // the field as it was.
  connect(&bridge_, &app::ViewModelBridge::asrReadinessChanged, this, &PracticeStep::dictationChanged);
  connect(&bridge_, &app::ViewModelBridge::settingsChanged, this, &PracticeStep::settingsChanged);
}

PracticeStep::~PracticeStep() = default;

void PracticeStep::dictationChanged() {
  const app::AppViewModel& model = bridge_.viewModel();
  look_ = PracticeLook::of(model.dictationState.get());
  field_->setRecording(look_.recording);
  dot_->setColor(fixedColor(look_.dot));
  dot_->setPulsing(look_.pulsing);
  // Can be called with the same text again and again, since setText() returns early on no change.
  status_->setText(qt(model.statusText()));
}

void PracticeStep::settingsChanged() {
  layout_->subtitleLabel()->setText(qt(bridge_.viewModel().settings.get().practiceHint()));
  // The new hint may need another size than the old one, so the page is laid out again.
  layout_->relayout();
}

void PracticeStep::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous show comes from the window system, such as restoring a minimised window; the
  // focus then stays where the user left it.
  if (event->spontaneous() || ui::snapshotMode(this)) return;
  field_->editor()->setFocus(Qt::OtherFocusReason);
}

}  // namespace tovik::onboarding
