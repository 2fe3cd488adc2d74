#include "platform/x11/X11KeyTap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cstring>

#include "platform/x11/OwnKeyEvents.h"

namespace tovik::x11 {

namespace {

// The slave keyboards through which XTest events arrive ("Virtual core XTEST keyboard").
std::vector<int> xtestKeyboards(Display* display) {
  std::vector<int> ids;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST")) ids.push_back(devices[i].deviceid);
  }
  if (devices) XIFreeDeviceInfo(devices);
  return ids;
}

}  // namespace

std::unique_ptr<X11KeyTap> X11KeyTap::create(HotkeyMonitor& monitor, Executor& mainExecutor) {
  auto connection = X11Connection::open();
  if (!connection) return nullptr;
  Display* display = connection->display();
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return nullptr;
  // A client of XI 2.0 gets no raw events while another client holds a grab, such as our own
  // Control+Alt+V grab from the V press to its release: a tool that lets the modifiers go
  // before V (xdotool does) would leave them held here. From 2.1 raw events come always.
  int major = 2, minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success) return nullptr;

  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  if (!connection->sync().empty() || connection->isLost()) return nullptr;
  return std::unique_ptr<X11KeyTap>(new X11KeyTap(std::move(connection), opcode, mainExecutor, monitor));
}

X11KeyTap::X11KeyTap(std::unique_ptr<X11Connection> connection, int xiOpcode, Executor& executor,
                     HotkeyMonitor& monitor)
    : connection_(std::move(connection)),
      xiOpcode_(xiOpcode),
      executor_(executor),
      link_(std::make_shared<Link>(Link{&monitor})) {
  xtestDevices_ = xtestKeyboards(connection_->display());
  // Keys already down when watching starts: their next press is no repeat of a lost one.
  char keys[32];
  XQueryKeymap(connection_->display(), keys);
  X11KeyMap::KeymapBits bits{};
  std::memcpy(bits.data(), keys, bits.size());
  translator_.sync(bits);
  for (int k = 0; k < 256; ++k) held_[k] = (bits[k / 8] >> (k % 8)) & 1;
  reader_ = std::make_unique<ConnectionReader>(*connection_, [this] { drain(); });
}

X11KeyTap::~X11KeyTap() { reader_.reset(); }

bool X11KeyTap::maskAtPress(std::optional<std::uint16_t> keyCode) {
  maskedKey_.store(keyCode ? static_cast<int>(*keyCode) : -1);
  return true;
}

bool X11KeyTap::isValid() const { return reader_->isAlive() && !connection_->isLost(); }

void X11KeyTap::drain() {
  Display* display = connection_->display();
  while (XPending(display) > 0 && !connection_->isLost()) {
    XEvent event;
    XNextEvent(display, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != xiOpcode_ || !XGetEventData(display, cookie)) continue;
    if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      handle(raw->detail, raw->sourceid, cookie->evtype == XI_RawKeyPress);
    }
    XFreeEventData(display, cookie);
  }
}

void X11KeyTap::handle(int keycode, int sourceDevice, bool press) {
  if (keycode < 0 || keycode > 255) return;
  const auto x = static_cast<std::uint8_t>(keycode);
  const bool repeat = press && held_[x];
  held_[x] = press;
  const auto input = translator_.translate(x, press, repeat);
  if (!input || !enabled_.load()) return;
  const bool fromXTest = std::find(xtestDevices_.begin(), xtestDevices_.end(), sourceDevice) != xtestDevices_.end();
  const bool synthetic = fromXTest && OwnKeyEvents::shared().consume(x, press);
  if (press && !repeat && !synthetic && input->keyCode == maskedKey_.load()) tapOwnControl(connection_->display());
  executor_.post([link = std::weak_ptr<Link>(link_), event = TapEvent{*input, synthetic}] {
    if (auto l = link.lock()) l->monitor->tapDelivered(event);
  });
}

}  // namespace tovik::x11
