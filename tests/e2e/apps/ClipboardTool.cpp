// Another program on the clipboard, for the end-to-end tests:
//
//   tovik_clipboard_tool own TYPE DATA [TYPE DATA …]   takes the clipboard with these formats
//                                                     ("text/plain" as text), prints READY and
//                                                     serves them until ended
//   tovik_clipboard_tool own-image WIDTH HEIGHT         takes the clipboard with a picture of
//                                                     noise (its PNG is about 3 bytes a pixel),
//                                                     as a Qt program copies an image
//   tovik_clipboard_tool read TYPE [TYPE …]            prints {"formats": [...], "data": {TYPE: DATA}}
//                                                     of the clipboard's current owner
//   tovik_clipboard_tool digest TYPE [TYPE …]          prints {"formats": [...], "data": {TYPE: SHA-256}}
//   primary-… as the first word: the same with the primary selection
#include <QClipboard>
#include <QCryptographicHash>
#include <QImage>
#include <QRandomGenerator>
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
  QString command = args[1];
  QClipboard::Mode mode = QClipboard::Clipboard;
  if (command.startsWith("primary-")) {
    mode = QClipboard::Selection;
    command = command.mid(8);
  }
  auto ready = [] {
    QTimer::singleShot(0, [] {
      std::fputs("READY\n", stdout);
      std::fflush(stdout);
    });
  };
  if (command == "own-image" && args.size() == 4) {
    QImage image(args[2].toInt(), args[3].toInt(), QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) line[x] = 0xff000000u | (noise.generate() & 0xffffffu);
    }
    auto* mime = new QMimeData;
    mime->setImageData(image);
    clipboard->setMimeData(mime, mode);
    ready();
    return app.exec();
  }
  if (command == "own") {
    auto* mime = new QMimeData;
    for (int i = 2; i + 1 < args.size(); i += 2) {
      if (args[i] == "text/plain") {
        mime->setText(args[i + 1]);
      } else {
        mime->setData(args[i], args[i + 1].toUtf8());
      }
    }
    clipboard->setMimeData(mime, mode);
    ready();
    return app.exec();
  }
  if (command == "read" || command == "digest") {
    QJsonObject out;
    QJsonArray formats;
    QJsonObject data;
    if (const QMimeData* mime = clipboard->mimeData(mode)) {
      for (const QString& f : mime->formats()) formats.append(f);
      for (int i = 2; i < args.size(); ++i) {
        if (!mime->hasFormat(args[i])) continue;
        const QByteArray bytes = mime->data(args[i]);
        data[args[i]] = command == "read"
                            ? QString::fromUtf8(bytes)
                            : QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) +
                                  " " + QString::number(bytes.size());
      }
    }
    out["formats"] = formats;
    out["data"] = data;
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
  }
  return 2;
}
