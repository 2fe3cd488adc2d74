/*
 * Captures microphone audio from an ALSA PCM on a reader thread and passes it to a ring. The
 * constructor opens and configures the device, start launches the thread, stop ends it but leaves
 * the PCM open for another start, and dispose releases everything for good. These three serialize
 * on lock_, while the reader never takes it, so halt can join the thread with the lock held. An
 * eventfd wakes the reader out of its unlimited poll.
 */
#include "platform/alsa/AlsaInputUnit.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "audio/CaptureErrors.h"

namespace tovik::alsa {
namespace {

[[noreturn]] void throwSelection() { throw EngineInputUnitError(EngineInputUnitError::Kind::deviceSelection); }

bool isPlainNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c == ':' || c == '+' || c == '@';
}

}  // namespace

std::optional<std::string> AlsaInputUnit::pcmName(const std::string& sourceName) {
  if (sourceName.empty()) return std::nullopt;
  // An allow-list keeps quotes, backslashes and spaces out, so the name cannot end the quoted
  // value early. "mic.mono" becomes pulse:DEVICE="mic.mono".
  for (char c : sourceName) {
    if (!isPlainNameCharacter(c)) return std::nullopt;
  }
  return "pulse:DEVICE=\"" + sourceName + "\"";
}

AlsaInputUnit::AlsaInputUnit(std::uint32_t device, const std::string& sourceName, CaptureFormat deviceFormat)
    : device_(device), deviceFormat_(deviceFormat) {
  const auto name = pcmName(sourceName);
  if (!name) throwSelection();
  // Non-blocking mode makes a read without data return -EAGAIN, so the reader waits only in poll,
  // where it can be woken.
  if (snd_pcm_open(&pcm_, name->c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) {
    pcm_ = nullptr;
    throwSelection();
  }
  try {
    configure();
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throwSelection();
  } catch (...) {
    // The destructor does not run when a constructor throws, so the PCM has to be closed here.
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    throw;
  }
}

void AlsaInputUnit::configure() {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  // Converting a double outside the range of unsigned is undefined behaviour, so such rates, and
  // NaN, become 0 first.
  unsigned rate = deviceFormat_.sampleRate > 0 && deviceFormat_.sampleRate < 4e9
                      ? static_cast<unsigned>(deviceFormat_.sampleRate)
                      : 0;
  const auto channels = static_cast<unsigned>(deviceFormat_.channels > 0 ? deviceFormat_.channels : 0);
  snd_pcm_uframes_t period = periodFrames;
  snd_pcm_uframes_t bufferFrames = periodFrames * 8;
  int dir = 0;
  if (snd_pcm_hw_params_any(pcm_, hw) < 0 ||
      snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_FLOAT) < 0 ||
      snd_pcm_hw_params_set_channels(pcm_, hw, channels) < 0 ||
      snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate, &dir) < 0 ||
      snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, &dir) < 0 ||
      snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &bufferFrames) < 0 || snd_pcm_hw_params(pcm_, hw) < 0) {
    throwSelection();
  }
  // The rate was only requested as "near", so format_ is taken from what the device accepted and
  // may differ from deviceFormat_.
  unsigned actualRate = 0;
  unsigned actualChannels = 0;
  snd_pcm_hw_params_get_rate(hw, &actualRate, &dir);
  snd_pcm_hw_params_get_channels(hw, &actualChannels);
  format_ = CaptureFormat{static_cast<double>(actualRate), static_cast<std::int64_t>(actualChannels)};
  if (!format_.isUsable()) throw EngineInputUnitError(EngineInputUnitError::Kind::formatNotUsable);
  ring_ = std::make_unique<CaptureRing>(CaptureRing::capacityFor(format_.sampleRate));
  // Room for one interleaved period: with 2 channels, 1024 * 2 = 2048 floats. readLoop must not
  // ask for more than periodFrames at a time.
  buffer_.assign(periodFrames * actualChannels, 0.0f);
  if (snd_pcm_prepare(pcm_) < 0) throwSelection();
}

AlsaInputUnit::~AlsaInputUnit() { dispose(); }

void AlsaInputUnit::start() {
  std::lock_guard lock(lock_);
  if (disposed_) throwSelection();
  if (running_) return;
  int error = 0;
  // After a halt the dropped stream is no longer prepared, so a restart has to prepare it again.
  if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) error = snd_pcm_prepare(pcm_);
  if (error >= 0) error = snd_pcm_start(pcm_);
  if (error < 0) throw Error::platform("ALSA", error, "Не удалось начать запись с микрофона.");
  // Must be cleared before the thread starts, or the loop would end at once after an earlier stop.
  stopping_.store(false);
  reader_ = std::thread([this] { readLoop(); });
  running_ = true;
}

void AlsaInputUnit::stop() {
  std::lock_guard lock(lock_);
  if (!disposed_) halt();
}

void AlsaInputUnit::dispose() {
  std::lock_guard lock(lock_);
  if (disposed_) return;
  disposed_ = true;
  halt();
  if (pcm_) snd_pcm_close(pcm_);
  pcm_ = nullptr;
  if (wakeFd_ >= 0) ::close(wakeFd_);
  wakeFd_ = -1;
}

void AlsaInputUnit::halt() {
  if (!running_) return;
  // Set before the write, so that the reader sees the flag whenever the eventfd wakes it.
  stopping_.store(true);
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
  reader_.join();
  // Empties the eventfd, otherwise the next reader would find it readable and return immediately.
  std::uint64_t drained = 0;
  [[maybe_unused]] const auto read = ::read(wakeFd_, &drained, sizeof drained);
  // Only after the join, so the stream is not dropped while the reader is using it.
  snd_pcm_drop(pcm_);
  running_ = false;
}

void AlsaInputUnit::readLoop() {
  const int count = snd_pcm_poll_descriptors_count(pcm_);
  if (count <= 0) return;
  std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
  if (snd_pcm_poll_descriptors(pcm_, fds.data(), static_cast<unsigned>(count)) != count) return;
  // The wake descriptor takes the extra last slot, after ALSA's own descriptors.
  fds[static_cast<std::size_t>(count)] = pollfd{wakeFd_, POLLIN, 0};
  const auto channels = format_.channels;
  while (!stopping_.load()) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[static_cast<std::size_t>(count)].revents != 0 || stopping_.load()) return;
    unsigned short revents = 0;
    // ALSA plugins may poll descriptors whose raw events mean something else, so ALSA translates
    // them first.
    snd_pcm_poll_descriptors_revents(pcm_, fds.data(), static_cast<unsigned>(count), &revents);
    if ((revents & (POLLIN | POLLERR)) == 0) continue;
    const snd_pcm_sframes_t frames = snd_pcm_readi(pcm_, buffer_.data(), periodFrames);
    if (frames == -EAGAIN) continue;
    if (frames < 0) {
      // An overrun (or a suspend) loses what did not fit; recover and go on.
      ring_->addRenderError();
      // Recovery leaves a capture stream prepared but not running, so it is started explicitly. A
      // failure here ends the reader only if the stream is not running after all.
      if (snd_pcm_recover(pcm_, static_cast<int>(frames), 1) < 0 || snd_pcm_start(pcm_) < 0) {
        if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) return;
      }
      continue;
    }
    ring_->writeInterleaved(buffer_.data(), frames, channels);
  }
}

}  // namespace tovik::alsa
