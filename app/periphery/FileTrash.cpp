/*
 * Hands one path to Qt's Trash and turns a refusal into a TrashError carrying Qt's own reason.
 */
#include "app/periphery/FileTrash.h"

#include <QFile>
#include <QString>

namespace tovik::app {

void moveToTrash(const std::filesystem::path& location) {
  QFile file(QString::fromStdString(location.string()));
  if (!file.moveToTrash()) throw TrashError("Не удалось переместить в Корзину: " + file.errorString().toStdString());
}

}  // namespace tovik::app
