// A small Qt window that end-to-end tests type, paste and read into: a line edit, a text
// edit, a password field and a button, one of which takes the focus at start.
//
//   tovik_text_fields [--focus line|text|password|button] [--report FILE] [--title TITLE]
//                     [--line-text TEXT] [--text-file FILE] [--caret N]
//
// --line-text and --text-file fill the line edit and the text edit before the window shows;
// --caret puts the cursor of the focused field at N (UTF-16 units), else it is at the end.
//
// On every change, and once when the window has the focus, the fields' text is written to
// FILE as a JSON object {"line", "text", "password", "focused", "active"} (written to a
// temporary file and renamed, so a reader never sees half a report). "READY" goes to
// standard output once the window is active and the chosen field has the focus.
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class TextFieldsWindow : public QWidget {
 public:
  TextFieldsWindow(QString reportPath, QString focusName) : reportPath_(std::move(reportPath)) {
    line_ = new QLineEdit(this);
    line_->setObjectName("line");
    line_->setAccessibleName("line");
    text_ = new QTextEdit(this);
    text_->setObjectName("text");
    text_->setAccessibleName("text");
    text_->setAcceptRichText(false);
    password_ = new QLineEdit(this);
    password_->setObjectName("password");
    password_->setAccessibleName("password");
    password_->setEchoMode(QLineEdit::Password);

    button_ = new QPushButton("OK", this);
    button_->setObjectName("button");

    auto* form = new QFormLayout(this);
    form->addRow("Line", line_);
    form->addRow("Text", text_);
    form->addRow("Password", password_);
    form->addRow("", button_);

    QWidget* target = line_;
    if (focusName == "text") target = text_;
    if (focusName == "password") target = password_;
    if (focusName == "button") target = button_;
    target_ = target;

    connect(line_, &QLineEdit::textChanged, this, [this] { report(); });
    connect(password_, &QLineEdit::textChanged, this, [this] { report(); });
    connect(text_, &QTextEdit::textChanged, this, [this] { report(); });
    connect(qApp, &QApplication::focusChanged, this, [this] {
      report();
      announceWhenReady();
    });
  }

  void fill(const QString& lineText, const QString& textEditText) {
    line_->setText(lineText);
    text_->setPlainText(textEditText);
    text_->moveCursor(QTextCursor::End);
  }

  void placeCaret(int position) {
    if (target_ == text_) {
      QTextCursor cursor = text_->textCursor();
      cursor.setPosition(position);
      text_->setTextCursor(cursor);
    } else {
      if (auto* line = qobject_cast<QLineEdit*>(target_)) line->setCursorPosition(position);
    }
  }

  void showFocused() {
    show();
    activateWindow();
    raise();
    target_->setFocus(Qt::OtherFocusReason);
    // The window manager may grant activation a little later; look again until it has.
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll] {
      if (announceWhenReady()) {
        poll->stop();
      } else {
        activateWindow();
        target_->setFocus(Qt::OtherFocusReason);
      }
    });
    poll->start(20);
  }

 private:
  bool announceWhenReady() {
    if (announced_) return true;
    if (!isActiveWindow() || QApplication::focusWidget() != target_) return false;
    announced_ = true;
    report();
    std::fputs("READY\n", stdout);
    std::fflush(stdout);
    return true;
  }

  void report() {
    if (reportPath_.isEmpty()) return;
    QWidget* focused = QApplication::focusWidget();
    QJsonObject o{
        {"line", line_->text()},
        {"text", text_->toPlainText()},
        {"password", password_->text()},
        {"focused", focused ? focused->objectName() : QString()},
        {"active", isActiveWindow()},
    };
    QSaveFile file(reportPath_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    file.commit();
  }

  QString reportPath_;
  QLineEdit* line_;
  QTextEdit* text_;
  QLineEdit* password_;
  QPushButton* button_;
  QWidget* target_;
  bool announced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  QCommandLineOption focus("focus", "The field that takes the focus: line, text, password or button.", "field", "line");
  QCommandLineOption reportFile("report", "Where the fields' text is written.", "file");
  QCommandLineOption title("title", "The window title.", "title", "Tovik text fields");
  QCommandLineOption lineText("line-text", "The line edit's text at start.", "text");
  QCommandLineOption textFile("text-file", "A file whose UTF-8 text fills the text edit at start.", "file");
  QCommandLineOption caret("caret", "Where the focused field's cursor starts (UTF-16 units).", "position");
  parser.addOptions({focus, reportFile, title, lineText, textFile, caret});
  parser.process(app);

  const QString field = parser.value(focus);
  if (field != "line" && field != "text" && field != "password" && field != "button") {
    std::fprintf(stderr, "unknown field: %s\n", qPrintable(field));
    return 2;
  }
  TextFieldsWindow window(parser.value(reportFile), field);
  QString textEditText;
  if (parser.isSet(textFile)) {
    QFile file(parser.value(textFile));
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(parser.value(textFile)));
      return 2;
    }
    textEditText = QString::fromUtf8(file.readAll());
  }
  window.fill(parser.value(lineText), textEditText);
  if (parser.isSet(caret)) window.placeCaret(parser.value(caret).toInt());
  window.setWindowTitle(parser.value(title));
  window.resize(480, 320);
  window.showFocused();
  return app.exec();
}
