/*
 * Records one source through a PulseAudio stream and feeds its float samples to a ring. The
 * constructor does the whole setup under the connection's lock: it checks the format against the
 * source, connects the stream corked and waits for it to become ready, so an existing unit began
 * with a working stream. From then on start() and stop() only cork and uncork, while fragments
 * arrive on the connection's thread through readCallback. stateLock_ is taken before the
 * connection's lock in start(), stop() and dispose(), and disposal is final.
 */
#include "platform/pulse/PulseInputUnit.h"

#include <cstdint>
#include <optional>
#include <string>

#include "audio/CaptureErrors.h"

namespace tovik::pulse {
namespace {

// Errors leave here negated, and never as 0: a context without a recorded error gives
// -PA_ERR_UNKNOWN, so a failure cannot look like success.
std::int32_t contextError(pa_context* context) {
  const int error = context ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED;
  return -(error != 0 ? error : PA_ERR_UNKNOWN);
}

constexpr std::size_t bytesPerSample = sizeof(float);

}  // namespace

// ring_ is built before the body can reject the format, so an unusable one is sized with rate 0
// rather than its own rate.
PulseInputUnit::PulseInputUnit(PulseConnection& connection, std::uint32_t device, CaptureFormat format)
    : connection_(connection),
      device_(device),
      format_(format),
      ring_(CaptureRing::capacityFor(format.isUsable() ? format.sampleRate : 0)) {
  if (!format.isUsable()) throw HALInputUnitError::formatMismatch();
  const std::optional<PulseSource> source = connection_.source(device);
  if (!source) {
    // No description can mean a missing source or a missing server; the context's readiness tells
    // which error to report.
    PulseConnection::Lock lock(connection_);
    const bool connected = connection_.readyContext() != nullptr;
    throw HALInputUnitError::status(connected ? "device" : "new", connected ? -PA_ERR_NOENTITY
                                                                           : -PA_ERR_CONNECTIONREFUSED);
  }
  if (source->source.sampleRate != format.sampleRate || source->source.channels != format.channels) {
    throw HALInputUnitError::formatMismatch();
  }

  PulseConnection::Lock lock(connection_);
  // The server may have been lost since the query above, which ended before this lock was taken,
  // so the context is fetched again.
  pa_context* context = connection_.readyContext();
  if (!context) throw HALInputUnitError::status("new", -PA_ERR_CONNECTIONREFUSED);
  const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sampleRate),
                                    static_cast<std::uint8_t>(format.channels)};
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
  stream_ = pa_stream_new_with_proplist(context, "Dictation", &sampleFormat, &source->channelMap, props);
  pa_proplist_free(props);
  if (!stream_) throw HALInputUnitError::status("client format", contextError(context));
  pa_stream_set_state_callback(stream_, &PulseInputUnit::stateCallback, this);
  pa_stream_set_read_callback(stream_, &PulseInputUnit::readCallback, this);

  const std::uint32_t frameBytes = static_cast<std::uint32_t>(format.channels * bytesPerSample);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
  // A hundredth of a second in bytes: 48000 Hz stereo gives 480 frames of 8 bytes, 3840 in all.
  attributes.fragsize = static_cast<std::uint32_t>(format.sampleRate / 100) * frameBytes;
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                    PA_STREAM_ADJUST_LATENCY | PA_STREAM_NO_REMIX_CHANNELS |
                                                    PA_STREAM_NO_REMAP_CHANNELS);
  if (pa_stream_connect_record(stream_, source->source.name.c_str(), &attributes, flags) < 0) {
    // The error is read before teardown makes further calls. The destructor does not run when a
    // constructor throws, so the stream has to be released here.
    const std::int32_t status = contextError(context);
    teardown();
    throw HALInputUnitError::status("initialize", status);
  }
  // The failed and terminated states end the wait too, so a refusal is reported at once instead of
  // after the full timeout.
  const bool ready = connection_.waitUntil([this] {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
  });
  if (!ready || pa_stream_get_state(stream_) != PA_STREAM_READY) {
    const std::int32_t status = ready ? contextError(context) : -PA_ERR_TIMEOUT;
    teardown();
    throw HALInputUnitError::status("initialize", status);
  }
}

PulseInputUnit::~PulseInputUnit() { dispose(); }

void PulseInputUnit::readCallback(pa_stream* stream, std::size_t, void* userdata) {
  auto* self = static_cast<PulseInputUnit*>(userdata);
  const std::size_t frameBytes = static_cast<std::size_t>(self->format_.channels) * bytesPerSample;
  // One callback may find several fragments queued, so it peeks and drops until nothing is
  // readable.
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0) {
      self->ring_.addRenderError();
      return;
    }
    // Zero bytes means there is nothing to read, and then PulseAudio expects no drop. A hole
    // differs: null data with a size above zero, which does have to be dropped.
    if (bytes == 0) return;
    const auto frames = static_cast<std::int64_t>(bytes / frameBytes);
    if (!data) {
      self->ring_.addDropped(frames);  // a hole in the stream
    } else if (reinterpret_cast<std::uintptr_t>(data) % alignof(float) != 0) {
      self->ring_.addRenderError();
    } else {
      self->ring_.writeInterleaved(static_cast<const float*>(data), frames, self->format_.channels);
    }
    pa_stream_drop(stream);
  }
}

void PulseInputUnit::stateCallback(pa_stream*, void* userdata) {
  static_cast<PulseInputUnit*>(userdata)->connection_.signal();
}

bool PulseInputUnit::cork(bool corked) {
  // This lives on the stack while the callback holds its address. That works because await()
  // cancels an operation that did not finish, so the callback cannot run after cork() returns.
  struct Result {
    PulseConnection* connection;
    bool success = false;
  } result{&connection_};
  pa_operation* operation = pa_stream_cork(
      stream_, corked ? 1 : 0,
      [](pa_stream*, int success, void* userdata) {
        auto* r = static_cast<Result*>(userdata);
        r->success = success != 0;
        r->connection->signal();
      },
      &result);
  return connection_.await(operation) && result.success;
}

void PulseInputUnit::start() {
  // cork() releases the connection's lock while it waits. Holding stateLock_ throughout keeps a
  // concurrent dispose() from freeing the stream in the meantime.
  std::lock_guard state(stateLock_);
  if (disposed_) throw HALInputUnitError::status("start", -PA_ERR_BADSTATE);
  PulseConnection::Lock lock(connection_);
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
    throw HALInputUnitError::status("start", -PA_ERR_BADSTATE);
  }
  if (!cork(false)) {
    pa_context* context = pa_stream_get_context(stream_);
    const int error = context ? pa_context_errno(context) : 0;
    throw HALInputUnitError::status("start", -(error != 0 ? error : PA_ERR_TIMEOUT));
  }
}

void PulseInputUnit::stop() {
  std::lock_guard state(stateLock_);
  if (disposed_) return;
  PulseConnection::Lock lock(connection_);
  // A stream that already failed or ended delivers nothing more, so only a ready one is corked.
  if (pa_stream_get_state(stream_) == PA_STREAM_READY) cork(true);
}

void PulseInputUnit::dispose() {
  std::lock_guard state(stateLock_);
  if (disposed_) return;
  disposed_ = true;
  PulseConnection::Lock lock(connection_);
  teardown();
}

void PulseInputUnit::teardown() {
  if (!stream_) return;
  // The callbacks go first because disconnecting changes the stream's state, and they carry a
  // pointer to this unit, which may be about to be destroyed.
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  if (pa_stream_get_state(stream_) == PA_STREAM_READY || pa_stream_get_state(stream_) == PA_STREAM_CREATING) {
    pa_stream_disconnect(stream_);
  }
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

}  // namespace tovik::pulse
