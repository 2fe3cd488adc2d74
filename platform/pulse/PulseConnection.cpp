/*
 * Keeps a PulseAudio context connected on a threaded mainloop, answers blocking queries about
 * sources and tells listeners what changed. The loop's lock guards the shared state: other threads
 * take it through Lock, while PulseAudio's callbacks run on the loop thread with it already held.
 * A query starts an operation, sleeps in waitUntil() until a callback signals, and gives nothing
 * on failure or timeout. When a context fails, a timer replaces it, and each context that becomes
 * ready subscribes again and reads a new baseline for later changes.
 */
#include "platform/pulse/PulseConnection.h"

#include <sys/time.h>

#include <utility>

namespace tovik::pulse {
namespace {

// One second, in microseconds.
constexpr pa_usec_t reconnectDelay = 1'000'000;

// The states of a context still connecting count as usable, so a wait goes on while it comes up.
bool isUsable(pa_context_state_t state) { return state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED; }

// The loop wants an absolute time, hence now plus the delay. The event belongs to the caller, who
// has to free it.
pa_time_event* newTimer(pa_mainloop_api* api, pa_usec_t delay, pa_time_event_cb_t callback, void* userdata) {
  timeval tv{};
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, delay);
  return api->time_new(api, &tv, callback, userdata);
}

}  // namespace

// Copies everything out, because PulseAudio keeps the info valid only during the callback that
// receives it.
PulseSource toPulseSource(const pa_source_info& info) {
  PulseSource result;
  SoundSource& s = result.source;
  s.index = info.index;
  s.name = info.name ? info.name : "";
  s.description = info.description ? info.description : "";
  s.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
  s.sampleRate = info.sample_spec.rate;
  s.channels = info.sample_spec.channels;
  if (info.proplist) {
    void* state = nullptr;
    while (const char* key = pa_proplist_iterate(info.proplist, &state)) {
      // PulseAudio gives null for a property that is not text; such a property is left out.
      if (const char* value = pa_proplist_gets(info.proplist, key)) s.properties.emplace(key, value);
    }
  }
  for (std::uint32_t i = 0; i < info.n_ports && info.ports; ++i) {
    if (info.ports[i] && info.ports[i]->name) s.ports.emplace_back(info.ports[i]->name);
  }
  result.channelMap = info.channel_map;
  return result;
}

PulseConnection& PulseConnection::shared() {
  // Never destroyed: streams and listeners of any thread may use it until the process ends.
  static PulseConnection* const instance = new PulseConnection();
  return *instance;
}

// Gives the first attempt until the query timeout, then returns with or without a server. Clearing
// firstAttempt_ afterwards makes a later connection count as a returning server.
PulseConnection::PulseConnection() {
  mainloop_ = pa_threaded_mainloop_new();
  pa_threaded_mainloop_set_name(mainloop_, "tovik.pulse");
  pa_threaded_mainloop_start(mainloop_);
  Lock lock(*this);
  connect();
  waitUntil([this] { return readyContext() != nullptr; });
  firstAttempt_ = false;
}

PulseConnection::Lock::Lock(PulseConnection& connection) : mainloop_(connection.mainloop_) {
  pa_threaded_mainloop_lock(mainloop_);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(mainloop_); }

pa_context* PulseConnection::readyContext() const {
  return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY ? context_ : nullptr;
}

bool PulseConnection::inLoopThread() const { return pa_threaded_mainloop_in_thread(mainloop_) != 0; }

void PulseConnection::signal() { pa_threaded_mainloop_signal(mainloop_, 0); }

// Must be called with the lock held; the wait releases it while sleeping, so the state may have
// changed on waking and is tested again. On the loop thread a wait would block the very thread
// that delivers the answer, so the condition is only tested once.
bool PulseConnection::waitUntil(const std::function<bool()>& done) {
  if (inLoopThread()) return done();
  struct Deadline {
    pa_threaded_mainloop* mainloop;
    bool passed = false;
  } deadline{mainloop_};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
  pa_time_event* timer = newTimer(
      api, static_cast<pa_usec_t>(std::chrono::microseconds(queryTimeout).count()),
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
        auto* d = static_cast<Deadline*>(userdata);
        d->passed = true;
        pa_threaded_mainloop_signal(d->mainloop, 0);
      },
      &deadline);
  // The wait is tied to the context it began with: an answer asked of a replaced context cannot
  // come any more. A missing or failed context ends the wait at once instead of using up the
  // timeout.
  pa_context* const context = context_;
  while (!done() && !deadline.passed && context && context_ == context && isUsable(pa_context_get_state(context))) {
    pa_threaded_mainloop_wait(mainloop_);
  }
  // Freed before returning, because the timer's callback writes to the deadline on this stack.
  api->time_free(timer);
  return done();
}

// Takes over the caller's reference to the operation. Null, a timeout and a cancelled operation
// all give false.
bool PulseConnection::await(pa_operation* operation) {
  if (!operation) return false;
  waitUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
  const pa_operation_state_t state = pa_operation_get_state(operation);
  // A cancelled operation never calls back, so the caller's data may go.
  if (state == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return state == PA_OPERATION_DONE;
}

void PulseConnection::connect() {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tovik");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "app.tovik");
  context_ = pa_context_new_with_proplist(api, "Tovik", props);
  pa_proplist_free(props);
  if (!context_) {
    scheduleReconnect();
    return;
  }
  // Set before connecting, so that no state change is missed.
  pa_context_set_state_callback(context_, &PulseConnection::stateCallback, this);
  pa_context_set_subscribe_callback(context_, &PulseConnection::subscribeCallback, this);
  // No autospawn: a desktop without a sound server stays without one.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) scheduleReconnect();
}

// A failed connect may show both in its return value and in the state callback; the flag folds
// them into one timer.
void PulseConnection::scheduleReconnect() {
  if (reconnectScheduled_) return;
  reconnectScheduled_ = true;
  newTimer(
      pa_threaded_mainloop_get_api(mainloop_), reconnectDelay,
      [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
        // The event is used once and nobody else holds it, so it frees itself.
        api->time_free(event);
        auto* self = static_cast<PulseConnection*>(userdata);
        self->reconnectScheduled_ = false;
        if (self->context_) {
          // Callbacks are removed first, so that the disconnect is not taken for another lost
          // server.
          pa_context_set_state_callback(self->context_, nullptr, nullptr);
          pa_context_set_subscribe_callback(self->context_, nullptr, nullptr);
          pa_context_disconnect(self->context_);
          pa_context_unref(self->context_);
          self->context_ = nullptr;
        }
        self->connect();
      },
      this);
}

void PulseConnection::stateCallback(pa_context* context, void* userdata) {
  auto* self = static_cast<PulseConnection*>(userdata);
  if (context == self->context_) self->onState();
}

void PulseConnection::onState() {
  const pa_context_state_t state = pa_context_get_state(context_);
  if (state == PA_CONTEXT_READY) {
    onReady();
  } else if (!isUsable(state)) {
    // Only a connection that had been ready is reported as lost, and once; the failed retries
    // after it stay silent.
    if (wasReady_) {
      wasReady_ = false;
      formats_.clear();
      defaultSource_.reset();
      publish({PulseEvent::Kind::serverLost});
    }
    scheduleReconnect();
  }
  // Wakes waiters on every state change, as they look for both a ready context and a failed one.
  signal();
}

void PulseConnection::onReady() {
  // Any connection after the first attempt finds a device list that changed from nothing.
  const bool back = !firstAttempt_;
  wasReady_ = true;
  // A new connection may number its sources differently, so formats kept by index no longer mean
  // anything.
  formats_.clear();
  defaultSource_.reset();
  // The subscription is requested before the baseline, so that no change can fall between the two
  // unnoticed. Dropping the reference does not cancel an operation; it runs on by itself.
  pa_operation_unref(pa_context_subscribe(
      context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
      nullptr, nullptr));
  // The picture the subscription compares against.
  pa_operation_unref(pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* userdata) {
        if (info) static_cast<PulseConnection*>(userdata)->noteDefaultSource(info->default_source_name, false);
      },
      this));
  pa_operation_unref(pa_context_get_source_info_list(
      context_,
      [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        if (eol == 0 && info) static_cast<PulseConnection*>(userdata)->noteSource(*info, false);
      },
      this));
  if (back) publish({PulseEvent::Kind::serverBack});
}

void PulseConnection::subscribeCallback(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                                        void* userdata) {
  auto* self = static_cast<PulseConnection*>(userdata);
  if (context == self->context_) self->onSubscription(type, index);
}

// Runs on the loop thread, where the blocking queries give nothing, so details are requested with
// a callback instead.
void PulseConnection::onSubscription(pa_subscription_event_type_t type, std::uint32_t index) {
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto change = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  const auto noteReported = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
    if (eol == 0 && info) static_cast<PulseConnection*>(userdata)->noteSource(*info, true);
  };
  if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
    if (change == PA_SUBSCRIPTION_EVENT_NEW) {
      publish({PulseEvent::Kind::sourceAdded, index});
      // Records the new source's format as its baseline; a first sighting publishes no format
      // change.
      pa_operation_unref(pa_context_get_source_info_by_index(context_, index, noteReported, this));
    } else if (change == PA_SUBSCRIPTION_EVENT_REMOVE) {
      formats_.erase(index);
      publish({PulseEvent::Kind::sourceRemoved, index});
    } else {
      // The event does not say what changed, and it also comes for things like volume, so
      // noteSource() compares the format.
      pa_operation_unref(pa_context_get_source_info_by_index(context_, index, noteReported, this));
    }
  } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    pa_operation_unref(pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* userdata) {
          if (info) static_cast<PulseConnection*>(userdata)->noteDefaultSource(info->default_source_name, true);
        },
        this));
  }
}

// A source known at 44100 Hz with 2 channels and now read at 48000 Hz is a change; read again at
// 44100 Hz it is not. The baseline is updated even when nothing is to be reported.
void PulseConnection::noteSource(const pa_source_info& info, bool report) {
  const std::pair<std::uint32_t, std::uint8_t> format{info.sample_spec.rate, info.sample_spec.channels};
  const auto [it, added] = formats_.try_emplace(info.index, format);
  if (added || it->second == format) return;
  it->second = format;
  if (report) publish({PulseEvent::Kind::sourceFormatChanged, info.index});
}

// The first name after a connection only sets the baseline. A null name is kept as empty, so
// losing the default counts as a change too.
void PulseConnection::noteDefaultSource(const char* name, bool report) {
  std::string current = name ? name : "";
  const bool changed = defaultSource_ && *defaultSource_ != current;
  defaultSource_ = std::move(current);
  if (changed && report) publish({PulseEvent::Kind::defaultSourceChanged});
}

// Listeners run on the loop thread, under the lock and while the map is being walked, so they must
// return quickly and must not add or remove listeners.
void PulseConnection::publish(const PulseEvent& event) {
  for (const auto& [id, listener] : listeners_) listener(event);
}

int PulseConnection::addListener(Listener listener) {
  Lock lock(*this);
  const int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

// Once this returns the listener is not running and will not be called again, because publish()
// runs under the same lock.
void PulseConnection::removeListener(int id) {
  Listener removed;
  {
    Lock lock(*this);
    auto it = listeners_.find(id);
    if (it == listeners_.end()) return;
    // Moved out so that it is destroyed after the lock is released; what it captured may then take
    // the lock or block in its destructor.
    removed = std::move(it->second);
    listeners_.erase(it);
  }
}

namespace {

// Lives on the stack of the waiting query, which await() allows by leaving no operation running
// behind it.
template <class T>
struct Reply {
  PulseConnection* connection;
  std::optional<T> value;
  bool failed = false;
};

void sourceReply(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* reply = static_cast<Reply<PulseSource>*>(userdata);
  // PulseAudio passes zero with an item, a positive value at the end of the list and a negative
  // one on an error, such as an unknown index.
  if (eol < 0) reply->failed = true;
  if (eol == 0 && info && !reply->value) reply->value = toPulseSource(*info);
  if (eol != 0) reply->connection->signal();
}

}  // namespace

std::optional<std::vector<SoundSource>> PulseConnection::sources() {
  if (inLoopThread()) return std::nullopt;
  // Starts as an empty list rather than no value, so a server without sources differs from one
  // that did not answer.
  Reply<std::vector<SoundSource>> reply{this, std::vector<SoundSource>{}};
  Lock lock(*this);
  // This wait and the one in await() each have their own timeout, so a query can take up to twice
  // that long.
  if (!waitUntil([this] { return readyContext() != nullptr; })) return std::nullopt;
  pa_operation* operation = pa_context_get_source_info_list(
      context_,
      [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* r = static_cast<Reply<std::vector<SoundSource>>*>(userdata);
        if (eol < 0) r->failed = true;
        if (eol == 0 && info) r->value->push_back(toPulseSource(*info).source);
        if (eol != 0) r->connection->signal();
      },
      &reply);
  // An operation also counts as done when the server answered with an error, so the flag is tested
  // as well.
  if (!await(operation) || reply.failed) return std::nullopt;
  return std::move(reply.value);
}

std::optional<PulseSource> PulseConnection::source(std::uint32_t index) {
  if (inLoopThread()) return std::nullopt;
  Reply<PulseSource> reply{this, std::nullopt};
  Lock lock(*this);
  if (!waitUntil([this] { return readyContext() != nullptr; })) return std::nullopt;
  if (!await(pa_context_get_source_info_by_index(context_, index, sourceReply, &reply)) || reply.failed) {
    return std::nullopt;
  }
  return std::move(reply.value);
}

std::optional<PulseSource> PulseConnection::source(const std::string& name) {
  if (inLoopThread()) return std::nullopt;
  Reply<PulseSource> reply{this, std::nullopt};
  Lock lock(*this);
  if (!waitUntil([this] { return readyContext() != nullptr; })) return std::nullopt;
  if (!await(pa_context_get_source_info_by_name(context_, name.c_str(), sourceReply, &reply)) || reply.failed) {
    return std::nullopt;
  }
  return std::move(reply.value);
}

// No value means the server could not be asked; an empty string means it answered that it has no
// default.
std::optional<std::string> PulseConnection::defaultSourceName() {
  if (inLoopThread()) return std::nullopt;
  Reply<std::string> reply{this, std::nullopt};
  Lock lock(*this);
  if (!waitUntil([this] { return readyContext() != nullptr; })) return std::nullopt;
  pa_operation* operation = pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* r = static_cast<Reply<std::string>*>(userdata);
        if (info) {
          r->value = info->default_source_name ? info->default_source_name : "";
        } else {
          // PulseAudio reports a failed request by passing no info.
          r->failed = true;
        }
        r->connection->signal();
      },
      &reply);
  if (!await(operation) || reply.failed) return std::nullopt;
  return std::move(reply.value);
}

}  // namespace tovik::pulse
