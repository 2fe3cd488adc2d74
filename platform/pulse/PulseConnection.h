#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioInputDevice.h"

namespace tovik::pulse {

// A source with what a record stream on it needs besides the common description.
struct PulseSource {
  SoundSource source;
  pa_channel_map channelMap{};
};

// What the connection's subscription heard, after filtering: only real changes of the
// default source and of a source's rate or channel count are reported, never volume.
struct PulseEvent {
  enum class Kind { sourceAdded, sourceRemoved, sourceFormatChanged, defaultSourceChanged, serverLost, serverBack };
  Kind kind;
  std::uint32_t index = PA_INVALID_INDEX;  // the source, for the source kinds
};

// The one PulseAudio connection of the process: a threaded main loop and a context that is
// made again after the server is lost (every second until it answers).
//
// Synchronous queries wait at most `queryTimeout` and answer softly (none) when there is no
// server, it is gone, or it is too slow; they never throw and never freeze. They must not be
// called from the main loop's own thread (listeners), where they answer none at once.
class PulseConnection {
 public:
  static constexpr std::chrono::milliseconds queryTimeout{1500};

  // Made on first use, with its first connection attempt finished; lives until the process ends.
  static PulseConnection& shared();

  // The main loop's lock. Context and stream calls happen only under it.
  class Lock {
   public:
    explicit Lock(PulseConnection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* mainloop_;
  };

  // Under the lock: the current context when it is ready, else null.
  pa_context* readyContext() const;
  // Under the lock: waits, releasing the lock meanwhile, until `done` holds, the context
  // stops being ready or usable, or `queryTimeout` passes. Returns `done()` at the end.
  bool waitUntil(const std::function<bool()>& done);
  // Under the lock: waits for `operation` like waitUntil, cancels it when it did not finish,
  // releases it. True when it finished.
  bool await(pa_operation* operation);
  // Under the lock, for callbacks of operations and streams: wakes the waiters.
  void signal();
  // True on the main loop's thread.
  bool inLoopThread() const;

  std::optional<std::vector<SoundSource>> sources();
  std::optional<PulseSource> source(std::uint32_t index);
  std::optional<PulseSource> source(const std::string& name);
  // The default source's name; an empty string when the server has none.
  std::optional<std::string> defaultSourceName();

  // Listeners run on the main loop's thread under its lock and must not block or query.
  // After removeListener returns (called off that thread), the listener is not called again.
  using Listener = std::function<void(const PulseEvent&)>;
  int addListener(Listener listener);
  void removeListener(int id);

 private:
  PulseConnection();
  void connect();
  void scheduleReconnect();
  void onState();
  void onReady();
  void onSubscription(pa_subscription_event_type_t type, std::uint32_t index);
  void noteSource(const pa_source_info& info, bool report);
  void noteDefaultSource(const char* name, bool report);
  void publish(const PulseEvent& event);

  static void stateCallback(pa_context* context, void* self);
  static void subscribeCallback(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                                void* self);

  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  bool wasReady_ = false;
  bool firstAttempt_ = true;
  bool reconnectScheduled_ = false;
  // What the subscription compares against (main loop thread).
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint8_t>> formats_;
  std::optional<std::string> defaultSource_;
  std::map<int, Listener> listeners_;
  int nextListener_ = 1;
};

// The fields of a source info record as the audio layer reads them.
PulseSource toPulseSource(const pa_source_info& info);

}  // namespace tovik::pulse
