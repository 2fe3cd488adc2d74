// Another program on the clipboard, for the end-to-end tests:
//
//   tovik_clipboard_tool own TYPE DATA [TYPE DATA …]   takes the clipboard with these formats
//                                                     ("text/plain" as text), prints READY and
//                                                     serves them until ended
//   tovik_clipboard_tool read TYPE [TYPE …]            prints {"formats": [...], "data": {TYPE: DATA}}
//                                                     of the clipboard's current owner
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2) return 2;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (args[1] == "own") {
    auto* mime = new QMimeData;
    for (int i = 2; i + 1 < args.size(); i += 2) {
      if (args[i] == "text/plain") {
        mime->setText(args[i + 1]);
      } else {
        mime->setData(args[i], args[i + 1].toUtf8());
      }
    }
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    QTimer::singleShot(0, [] {
      std::fputs("READY\n", stdout);
      std::fflush(stdout);
    });
    return app.exec();
  }
  if (args[1] == "read") {
    QJsonObject out;
    QJsonArray formats;
    QJsonObject data;
    if (const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard)) {
      for (const QString& f : mime->formats()) formats.append(f);
      for (int i = 2; i < args.size(); ++i)
        if (mime->hasFormat(args[i])) data[args[i]] = QString::fromUtf8(mime->data(args[i]));
    }
    out["formats"] = formats;
    out["data"] = data;
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
  }
  return 2;
}
