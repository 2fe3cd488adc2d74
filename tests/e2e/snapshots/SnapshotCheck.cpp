// tovik_snapshot_check FOLDER SUFFIX SHEET: checks a snapshot run's folder against the catalogue
// (every shot there, as a PNG of its size, none one flat colour, nothing else) and writes the
// run's contact sheet to SHEET for review. Exit 0 when the folder is right.
#include <QGuiApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "app/snapshots/SnapshotCatalogue.h"
#include "tests/e2e/snapshots/SnapshotChecks.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FOLDER SUFFIX SHEET\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const std::string folder = argv[1], suffix = argv[2], sheet = argv[3];

  const std::vector<std::string> problems = tovik::e2e::snapshots::checkShots(folder, suffix);
  for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
  const bool written = tovik::e2e::snapshots::writeContactSheet(folder, suffix, sheet);
  if (!written) std::fprintf(stderr, "%s: the contact sheet could not be written\n", sheet.c_str());
  const std::size_t shots = tovik::snapshots::catalogue::shots().size();
  std::printf("snapshots%s: %zu shots expected, %zu problems; contact sheet %s\n", suffix.c_str(), shots,
              problems.size(), sheet.c_str());
  return problems.empty() && written ? 0 : 1;
}
