#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/reporting/ProblemReportSession.h"

class QPlainTextEdit;

namespace tovik::ui {
class Button;
class ReadOnlyTextView;
class SegmentedPickerBase;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::reportviews {

class DescriptionField;

// The problem-report window's page (660 × 720): what the report will hold, the user's
// description, a preview of the exact text and files, and the four hand-overs. Every state but
// the selected preview tab lives in the session, which the view observes and owns.
//
// The description is a transparent plain-text editor over the origin's placeholder (Tab leaves
// it). The preview is a ReadOnlyTextView: the text and its scroll reset only when the text
// differs. In a shot there is no editor (the description shows as static text) and the preview
// shows its first 1200 characters.
class ProblemReportView final : public QWidget {
  Q_OBJECT

 public:
  enum class PreviewTab { summary, log, crashes };

  // `dictationKey`: the settings' key, which the example in the description's placeholder names.
  ProblemReportView(std::shared_ptr<app::ProblemReportSession> session, app::HotkeyChoice dictationKey,
                    QWidget* parent = nullptr);
  ~ProblemReportView() override;

  app::ProblemReportSession& session() const { return *session_; }
  PreviewTab previewTab() const { return previewTab_; }
  // As choosing the tab's segment does.
  void setPreviewTab(PreviewTab tab);

  QPlainTextEdit* descriptionEditor() const { return editor_; }
  ui::TextLabel* placeholderLabel() const { return placeholder_; }
  ui::TextLabel* crashLine() const { return crashLine_; }
  ui::SegmentedPickerBase* tabs() const { return tabs_; }
  ui::ReadOnlyTextView* preview() const { return preview_; }
  ui::Button* emailButton() const { return email_; }
  ui::Button* telegramButton() const { return telegram_; }  // null without a chat link
  ui::Button* folderButton() const { return folder_; }
  ui::Button* copyButton() const { return copy_; }
  // The feedback line: the notice (tovikText) when the session has one, else the e-mail hint
  // (tovikTextTertiary).
  ui::TextLabel* feedbackLine() const;
  ui::TextLabel* noticeLabel() const { return notice_; }
  ui::TextLabel* hintLabel() const { return hint_; }

  static QString placeholder(ProblemReportOrigin origin, app::HotkeyChoice dictationKey);
  // The tabs a report offers, in order, with their titles.
  static std::vector<std::pair<PreviewTab, QString>> tabsOf(const DiagnosticsReport& report);
  static QString previewText(const app::ProblemReportSession& session, PreviewTab tab);
  static QString crashLineText(const DiagnosticsReport& report);

  static constexpr int kWidth = 660, kHeight = 720, kPreviewCut = 1200;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* makeDescription();
  QWidget* makeContents();
  QWidget* makeActions();
  void reportChanged();
  void descriptionChanged();
  void descriptionTyped();
  void noticeChanged();
  void showPreview();

  std::shared_ptr<app::ProblemReportSession> session_;
  app::HotkeyChoice dictationKey_;
  PreviewTab previewTab_ = PreviewTab::summary;
  std::vector<PreviewTab> shownTabs_;

  DescriptionField* descriptionField_ = nullptr;
  QPlainTextEdit* editor_ = nullptr;
  ui::TextLabel* placeholder_ = nullptr;
  ui::TextLabel* crashLine_ = nullptr;
  ui::SegmentedPickerBase* tabs_ = nullptr;
  ui::ReadOnlyTextView* preview_ = nullptr;
  ui::Button* email_ = nullptr;
  ui::Button* telegram_ = nullptr;
  ui::Button* folder_ = nullptr;
  ui::Button* copy_ = nullptr;
  ui::TextLabel* notice_ = nullptr;
  ui::TextLabel* hint_ = nullptr;
  Subscription reportSubscription_, descriptionSubscription_, noticeSubscription_;
};

}  // namespace tovik::reportviews
