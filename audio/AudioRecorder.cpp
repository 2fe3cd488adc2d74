/*
 * Runs one take at a time: starting creates a recording, hands it to the engine and starts a
 * repeating level timer, and every way of ending a take goes through finishCapture(). Engine
 * events and timer ticks arrive later through executors, so both hold a weak token instead of the
 * recorder and do nothing once it is gone. Two more checks discard stale work: events are matched
 * against the current recording, ticks against a generation counter.
 */
#include "audio/AudioRecorder.h"

#include <utility>

#include "audio/SpectrumAnalysis.h"

// The header spells the array size as a literal 9 in its public types; this stops the build if the
// band count moves away from it.
static_assert(tovik::SpectrumAnalysis::bandCount == 9);

namespace tovik {

AudioRecorder::AudioRecorder(Configuration configuration, Environment environment)
    : configuration_(configuration),
      main_(environment.main),
      pumpQueue_(environment.pumpQueue),
      clock_(environment.clock),
      bandLevels_(std::move(environment.bandLevels)),
      engine_(CaptureEngine::create(std::move(environment.hardware), environment.engineQueue, environment.clock,
                                    environment.log, configuration.keepEngineWarm, configuration.inputDeviceID)),
      alive_(std::make_shared<Alive>(Alive{this})) {
  // The handler touches no recorder state itself: it copies the event and posts it, and the token
  // is locked only on the main executor, where the recorder lives. It is set in the body because
  // alive_ is the last member the initialiser list creates.
  engine_->setHandler([weak = std::weak_ptr<Alive>(alive_), main = &main_](const CaptureEngine::Event& event) {
    main->post([weak, event] {
      if (auto alive = weak.lock()) alive->recorder->handle(event);
    });
  });
}

AudioRecorder::~AudioRecorder() {
  // The token goes first, so events and ticks already posted find nothing to call while the rest
  // shuts down.
  alive_.reset();
  engine_->setHandler(nullptr);
  finishCapture();
  engine_->teardown();
}

std::array<float, 9> AudioRecorder::defaultBandLevels(std::span<const float> samples, float sampleRate) {
  return SpectrumAnalysis::bandLevels(samples, sampleRate);
}

void AudioRecorder::prepare() { engine_->prepare(); }

void AudioRecorder::start() {
  if (isRecording_) throw RecorderError::alreadyRecording();
  // A fresh object per take; its identity is what handle() compares to tell this take's events
  // from an earlier one's.
  recording_ = CaptureRecording::create(configuration_.maxDuration, pumpInterval, clock_, pumpQueue_);
  limitReported_ = false;
  isRecording_ = true;
  engine_->begin(recording_);
  startLevelTimer();
}

AudioBuffer AudioRecorder::stop() { return AudioBuffer(finishCapture()); }

void AudioRecorder::cancel() { finishCapture(); }

std::int64_t AudioRecorder::capturedSampleCount() const { return recording_ ? recording_->sink().sampleCount() : 0; }

AudioBuffer AudioRecorder::snapshot() {
  return recording_ ? AudioBuffer(recording_->sink().snapshot()) : AudioBuffer();
}

double AudioRecorder::duration() const {
  return static_cast<double>(capturedSampleCount()) / CaptureSink::sampleRate;
}

void AudioRecorder::selectInputDevice(std::optional<std::uint32_t> device) {
  configuration_.inputDeviceID = device;
  if (isRecording_) finishCapture();
  engine_->setPinned(device);
}

void AudioRecorder::teardownEngine() {
  if (isRecording_) finishCapture();
  engine_->teardown();
}

std::optional<CaptureFormat> AudioRecorder::inputFormat() const { return engine_->boundFormat(); }

std::string AudioRecorder::captureSummary() const { return engine_->pathSummary(); }

std::vector<float> AudioRecorder::finishCapture() {
  stopLevelTimer();
  isRecording_ = false;
  if (!recording_) return {};
  // Taken out of the member before finishing, so the recorder already counts as idle, while the
  // local pointer keeps the recording alive through the drain and the engine's end.
  auto recording = std::move(recording_);
  recording_.reset();
  recording->finish();
  std::vector<float> samples = recording->sink().drain();
  engine_->end(recording);
  return samples;
}

void AudioRecorder::startLevelTimer() {
  stopLevelTimer();
  struct Tick {
    // Each tick schedules the next from its own deadline, not from the current time, so a late
    // tick causes no drift. Starting at 10.0 with an interval of 0.1, the deadlines are 10.1, 10.2
    // and so on.
    static void schedule(AudioRecorder& recorder, std::uint64_t generation, double deadline) {
      recorder.levelTimer_ = recorder.clock_.schedule(
          deadline, recorder.main_, [weak = std::weak_ptr<Alive>(recorder.alive_), generation, deadline] {
            auto alive = weak.lock();
            if (!alive || alive->recorder->levelGeneration_ != generation) return;
            AudioRecorder& self = *alive->recorder;
            self.levelTimer_.reset();
            self.levelTick();
            // A callback inside the tick may stop the take or start another. The generation has
            // then changed and this chain ends, so two chains never run side by side.
            if (self.levelGeneration_ == generation) {
              schedule(self, generation, deadline + self.configuration_.levelUpdateInterval);
            }
          });
    }
  };
  Tick::schedule(*this, levelGeneration_, clock_.continuous() + configuration_.levelUpdateInterval);
}

void AudioRecorder::stopLevelTimer() {
  // Cancelling may come too late for a tick already handed to the executor; the new generation
  // makes such a tick return at once.
  ++levelGeneration_;
  if (levelTimer_) clock_.cancel(*levelTimer_);
  levelTimer_.reset();
}

void AudioRecorder::levelTick() {
  if (!isRecording_ || !recording_) return;
  const CaptureSink& sink = recording_->sink();
  if (onLevel) onLevel(sink.level());
  // The samples are copied and the spectrum computed only when someone listens.
  if (onBands) {
    const auto samples = sink.lastSamples(SpectrumAnalysis::size);
    const auto bands = bandLevels_(samples, static_cast<float>(CaptureSink::sampleRate));
    onBands(std::vector<float>(bands.begin(), bands.end()));
  }
  if (sink.hitLimit() && !limitReported_) {
    // Set before the callback: should that start a new take, start() clears the flag, and setting
    // it afterwards would silence the new take's limit.
    limitReported_ = true;
    if (onLimitReached) onLimitReached();
  }
}

void AudioRecorder::handle(const CaptureEngine::Event& event) {
  if (!recording_ || event.recording != recording_) return;  // a finished take's event
  if (event.kind == CaptureEngine::Event::Kind::failed) {
    if (onCaptureFailed && event.error) onCaptureFailed(*event.error);
  } else if (onInputChanged) {
    onInputChanged();
  }
}

}  // namespace tovik
