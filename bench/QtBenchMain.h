#pragma once

// main() of a benchmark that paints with Qt: a QApplication on the offscreen platform (unless
// QT_QPA_PLATFORM names another) around the usual benchmark run.
#include <benchmark/benchmark.h>

#include <QApplication>

namespace tovik::bench {

inline int runWithQt(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tovik::bench
