#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/CaptureErrors.h"
#include "audio/CaptureHardware.h"
#include "core/async/Executor.h"
#include "audio/CaptureRing.h"
#include "support/TextFieldsApp.h"

namespace tovik::e2e {

// Runs a fixed command line of the tests and returns its standard output; throws when it fails.
inline std::string run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (::pclose(pipe) != 0) throw std::runtime_error(command + " failed: " + out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

inline std::string env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) throw std::runtime_error(std::string(name) + " is not set: run under tests/e2e/with-desktop");
  return value;
}

// A module of the harness's sound server, unloaded when this goes.
class PulseModule {
 public:
  explicit PulseModule(const std::string& arguments) : index_(run("pactl load-module " + arguments)) {}
  ~PulseModule() { unload(); }
  PulseModule(const PulseModule&) = delete;
  PulseModule& operator=(const PulseModule&) = delete;
  void unload() {
    if (index_.empty()) return;
    std::system(("pactl unload-module " + index_).c_str());
    index_.clear();
  }

 private:
  std::string index_;
};

// Record streams of clients (the server's own modules' streams left out).
inline int clientSourceOutputs() {
  const std::string list = run("pactl list short source-outputs");
  int count = 0;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    const std::string line = list.substr(at, end - at);
    const auto first = line.find('\t');
    const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second != std::string::npos && line.substr(second + 1, line.find('\t', second + 1) - second - 1) != "-") {
      ++count;
    }
    at = end + 1;
  }
  return count;
}

// A 48 kHz stereo microphone named `name` that hears a sine of `frequency` Hz (none for
// silence): a null sink of that format, the tone played into it, a remap source on its monitor.
class ToneMicrophone {
 public:
  explicit ToneMicrophone(const std::string& name, int frequency = 1000)
      : sink_("module-null-sink sink_name=" + name + "_out rate=48000 channels=2"),
        tone_("module-sine sink=" + name + "_out frequency=" + std::to_string(frequency)),
        source_("module-remap-source master=" + name + "_out.monitor source_name=" + name +
                " source_properties=device.description=" + name) {}

 private:
  PulseModule sink_, tone_, source_;
};

// The source's index as the server reports it, or -1.
inline long sourceIndex(const std::string& name) {
  std::string list = run("pactl list short sources");
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    const std::string line = list.substr(at, end - at);
    const auto tab = line.find('\t');
    if (tab != std::string::npos) {
      const auto tab2 = line.find('\t', tab + 1);
      if (line.substr(tab + 1, tab2 - tab - 1) == name) return std::stol(line.substr(0, tab));
    }
    at = end + 1;
  }
  return -1;
}

// The capture error code of what `action` throws; "none" when it throws nothing.
inline std::string captureCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return CaptureErrorCode::code(error);
  }
  return "none";
}

// Everything unread in the ring.
inline std::vector<float> drain(CaptureRing& ring) {
  std::vector<float> out(static_cast<std::size_t>(ring.unread()));
  out.resize(static_cast<std::size_t>(ring.read(out.data(), static_cast<std::int64_t>(out.size()))));
  return out;
}

// Power at `frequency` (Goertzel), per sample.
inline double powerAt(const std::vector<float>& x, double frequency, double rate) {
  const double w = 2 * std::numbers::pi * frequency / rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float v : x) {
    const double s = v + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return (s1 * s1 + s2 * s2 - c * s1 * s2) / static_cast<double>(x.size() * x.size());
}

// Changes an observation hands to a run loop of its own, as the engine's queue would run them.
class ChangeRecorder {
 public:
  ChangeRecorder() : thread_([this] { loop_.run(); }) {}
  ~ChangeRecorder() {
    loop_.stop();
    thread_.join();
  }
  Executor& executor() { return loop_; }
  CaptureHardware::ChangeHandler handler() {
    return [this](CaptureChange change) {
      std::lock_guard lock(mutex_);
      changes_.push_back(change);
    };
  }
  std::vector<CaptureChange> changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }
  bool saw(CaptureChange change) {
    const auto c = changes();
    return std::find(c.begin(), c.end(), change) != c.end();
  }
  long count(CaptureChange change) {
    const auto c = changes();
    return std::count(c.begin(), c.end(), change);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    changes_.clear();
  }

 private:
  RunLoopExecutor loop_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<CaptureChange> changes_;
};

}  // namespace tovik::e2e
