/*
 * Implements the CaptureHardware interface in memory, so tests can script devices, failures and
 * changes without a sound system. A test fills the public fields and hands the object to the code
 * under test. Each unit built leaves a FakeUnitProbe in `units`, through which the test counts
 * starts and stops and reaches the ring. Observers are kept as relays, and changeSystem and
 * changeDevice send changes through them. Nothing here locks, so calls must not overlap on
 * different threads.
 */
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/CaptureHardware.h"
#include "audio/CaptureObservationRelay.h"
#include "core/async/Clock.h"

namespace tovik::testing {

// What a test sees of one unit the fake built: its ring outlives the unit.
struct FakeUnitProbe {
  std::uint32_t device = 0;
  CaptureFormat format;
  bool fallback = false;
  int starts = 0;
  int stops = 0;
  // Set by an explicit dispose and also by the unit's destructor, so it does not tell the two
  // apart.
  bool disposed = false;
  std::shared_ptr<CaptureRing> ring;
};

class FakeCaptureUnit final : public CaptureUnit {
 public:
  // A null startError means that start succeeds.
  FakeCaptureUnit(std::shared_ptr<FakeUnitProbe> probe, std::exception_ptr startError)
      : probe_(std::move(probe)), startError_(std::move(startError)) {}
  // The class is final, so this virtual call in the destructor reaches the dispose below. Running
  // it a second time only sets the same flag again.
  ~FakeCaptureUnit() override { dispose(); }
  std::uint32_t device() const override { return probe_->device; }
  CaptureFormat deviceFormat() const override { return probe_->format; }
  CaptureFormat format() const override { return probe_->format; }
  CaptureRing& ring() override { return *probe_->ring; }
  void start() override {
    // The throw comes before the count, so `starts` holds successful starts only.
    if (startError_) std::rethrow_exception(startError_);
    ++probe_->starts;
  }
  void stop() override { ++probe_->stops; }
  void dispose() override { probe_->disposed = true; }

 private:
  std::shared_ptr<FakeUnitProbe> probe_;
  std::exception_ptr startError_;
};

// Sound hardware in memory: devices by id, scripted failures, changes delivered through the
// same relay the real layer uses.
class FakeCaptureHardware final : public CaptureHardware {
 public:
  struct Device {
    bool alive = true;
    // An empty rate represents a device that exists but reports no sample rate.
    std::optional<double> rate = 16000;
    std::int64_t channels = 1;
    std::string kind = "virtual";
  };

  // The clock is borrowed and must outlive this object. Without one, rate queries still work but
  // leave no times behind.
  explicit FakeCaptureHardware(Clock* clock = nullptr) : clock_(clock) {}

  std::map<std::uint32_t, Device> devices;
  std::optional<std::uint32_t> defaultDevice;
  // A null pointer means no failure. A set one keeps failing each matching call until the test
  // clears it. Make errors are thrown before a probe exists, so `units` does not grow; start
  // errors surface later, from a unit already listed there.
  std::exception_ptr directMakeError, directStartError, fallbackMakeError, fallbackStartError;
  std::vector<std::shared_ptr<FakeUnitProbe>> units;
  std::vector<double> rateReadTimes;  // continuous() of every rate query

  std::optional<std::uint32_t> defaultInputDevice() override {
    // The count check comes first because operator[] would add a missing device to the map, and a
    // new Device is alive by default. A default that is absent or dead is reported as none.
    if (defaultDevice && devices.count(*defaultDevice) && devices[*defaultDevice].alive) return defaultDevice;
    return std::nullopt;
  }
  bool isAlive(std::uint32_t device) override { return devices.count(device) && devices[device].alive; }
  std::int64_t inputChannels(std::uint32_t device) override {
    return isAlive(device) ? devices[device].channels : 0;
  }
  std::optional<double> nominalSampleRate(std::uint32_t device) override {
    // The time is noted before the device is looked up, so queries for dead or unknown devices are
    // logged as well.
    if (clock_) rateReadTimes.push_back(clock_->continuous());
    return isAlive(device) ? devices[device].rate : std::nullopt;
  }
  std::string kind(std::uint32_t device) override { return devices.count(device) ? devices[device].kind : "unknown"; }

  std::unique_ptr<CaptureUnit> makeDirectUnit(std::uint32_t device, CaptureFormat format) override {
    if (directMakeError) std::rethrow_exception(directMakeError);
    return make(device, format, false, directStartError);
  }
  std::unique_ptr<CaptureUnit> makeFallbackUnit(std::uint32_t device, CaptureFormat format) override {
    if (fallbackMakeError) std::rethrow_exception(fallbackMakeError);
    return make(device, format, true, fallbackStartError);
  }

  // The relay is a public member so that the observe methods can keep a copy of it. Cancelling or
  // destroying the observation cancels its own relay, and liveObservations relies on the stored
  // copy reporting that.
  class Observation final : public CaptureObservation {
   public:
    explicit Observation(CaptureObservationRelay relay) : relay_(std::move(relay)) {}
    ~Observation() override { relay_.cancel(); }
    void cancel() override { relay_.cancel(); }
    CaptureObservationRelay relay_;
  };

  std::unique_ptr<CaptureObservation> observeSystem(Executor& executor, ChangeHandler handler) override {
    auto observation = std::make_unique<Observation>(CaptureObservationRelay(executor, std::move(handler)));
    // Entries are not removed when an observation ends. The list holds everything ever registered,
    // and cancelled relays are told apart by their state.
    system_.push_back(observation->relay_);
    return observation;
  }
  std::unique_ptr<CaptureObservation> observeDevice(std::uint32_t device, Executor& executor,
                                                    ChangeHandler handler) override {
    auto observation = std::make_unique<Observation>(CaptureObservationRelay(executor, std::move(handler)));
    device_.emplace_back(device, observation->relay_);
    return observation;
  }

  // Tells every live system listener.
  void changeSystem(CaptureChange change) {
    // Cancelled relays get the call too; leaving them out is the relay's job, not this loop's.
    for (const auto& relay : system_) relay.deliver(change);
  }
  // Tells every live listener of `device`.
  void changeDevice(std::uint32_t device) {
    for (const auto& [id, relay] : device_) {
      if (id == device) relay.deliver(CaptureChange::boundDevice);
    }
  }
  int liveObservations() const {
    int n = 0;
    // Adding the negated flag counts 1 for a live relay and 0 for a cancelled one.
    for (const auto& r : system_) n += !r.isCancelled();
    for (const auto& [id, r] : device_) n += !r.isCancelled();
    return n;
  }
  // Null until the first unit is built, so a test should check it before use.
  std::shared_ptr<FakeUnitProbe> lastUnit() const { return units.empty() ? nullptr : units.back(); }

 private:
  std::unique_ptr<CaptureUnit> make(std::uint32_t device, CaptureFormat format, bool fallback,
                                    std::exception_ptr startError) {
    auto probe = std::make_shared<FakeUnitProbe>();
    probe->device = device;
    probe->format = format;
    probe->fallback = fallback;
    probe->ring = std::make_shared<CaptureRing>(CaptureRing::capacityFor(format.sampleRate));
    // Listed at construction, not at start, so a unit whose start throws can still be inspected.
    units.push_back(probe);
    return std::make_unique<FakeCaptureUnit>(probe, std::move(startError));
  }

  Clock* clock_;
  std::vector<CaptureObservationRelay> system_;
  std::vector<std::pair<std::uint32_t, CaptureObservationRelay>> device_;
};

}  // namespace tovik::testing
