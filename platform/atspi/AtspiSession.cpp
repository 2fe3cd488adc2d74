#include "platform/atspi/AtspiSession.h"

#include <atspi/atspi-gmain.h>

#include <chrono>
#include <future>
#include <memory>

#include "core/async/Clock.h"

namespace tovik::atspi {

SerialQueue& Session::queue() {
  // Never destroyed, like the session: the idle drain's timer may still post at exit.
  static SerialQueue* queue = new SerialQueue("app.tovik.atspi");
  return *queue;
}

Session& Session::onQueue() {
  // Made on the queue's thread and never destroyed: libatspi's own state lives as long.
  static Session* session = new Session();
  return *session;
}

Session::Session() {
  context_ = g_main_context_new();
  // atspi_init() attaches the bus to the default context; move it to ours at once, before
  // anything is sent that a reply or an event could follow.
  const int status = atspi_init();
  if (status != 0 && status != 1) return;
  atspi_set_main_context(context_);
  connected_ = true;
  listener_ = Ref<AtspiEventListener>(atspi_event_listener_new(&Session::onFocusEvent, this, nullptr));
  GError* error = nullptr;
  if (!atspi_event_listener_register(listener_.get(), "object:state-changed:focused", &error)) {
    g_clear_error(&error);
    listener_.reset();
  }
  scheduleIdleDrain();
}

// The bus sends this connection every state change on the desktop; left unread between
// watches they would pile up in the bus daemon, so they are taken in every so often.
void Session::scheduleIdleDrain() {
  Clock& clock = Clock::system();
  clock.schedule(clock.continuous() + kIdleDrainInterval, queue(), [this] {
    dispatchPending();
    scheduleIdleDrain();
  });
}

void Session::start() {
  queue().post([] { onQueue(); });
}

std::int32_t Session::passwordFieldProcessNow(double limit) {
  auto drained = std::make_shared<std::promise<void>>();
  std::future<void> done = drained->get_future();
  queue().post([drained] {
    onQueue().dispatchPending();
    drained->set_value();
  });
  done.wait_for(std::chrono::duration<double>(limit));
  return passwordFieldProcess();
}

namespace {

// The process of a focused password field; 0 for any other object.
std::int32_t passwordProcessOf(AtspiAccessible* object) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(object, &error);
  if (error || role != ATSPI_ROLE_PASSWORD_TEXT) {
    g_clear_error(&error);
    return 0;
  }
  const guint pid = atspi_accessible_get_process_id(object, &error);
  if (error) {
    g_clear_error(&error);
    return 0;
  }
  return static_cast<std::int32_t>(pid);
}

}  // namespace

void Session::onFocusEvent(AtspiEvent* event, void* data) {
  auto* self = static_cast<Session*>(data);
  if (event->source) {
    if (event->detail1) {
      self->lastFocused_ = Ref<AtspiAccessible>::retain(event->source);
      passwordFieldProcess_.store(passwordProcessOf(event->source));
    } else if (self->lastFocused_.get() == event->source) {
      self->lastFocused_.reset();
      passwordFieldProcess_.store(0);
    }
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

std::int64_t Session::processOf(AtspiAccessible* object) {
  AtspiApplication* app = object ? object->parent.app : nullptr;
  const char* busName = app ? app->bus_name : nullptr;
  if (busName) {
    if (const auto known = processes_.find(busName); known != processes_.end()) return known->second;
  }
  GError* error = nullptr;
  const guint pid = atspi_accessible_get_process_id(object, &error);
  if (error) {
    g_clear_error(&error);
    return -1;
  }
  if (busName) processes_[busName] = pid;
  return pid;
}

void Session::dispatchPending() {
  if (!connected_) return;
  while (g_main_context_iteration(context_, FALSE)) {
  }
  adoptApplicationBuses();
}

// libatspi attaches an application's direct (peer-to-peer) connection to the default
// context, which the program's event loop dispatches on its own thread; keep each on ours.
void Session::adoptApplicationBuses() {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return;
  const GPtrArray* children = desktop->children;
  for (guint i = 0; children && i < children->len; ++i) {
    auto* child = static_cast<AtspiAccessible*>(g_ptr_array_index(children, i));
    AtspiApplication* app = child ? child->parent.app : nullptr;
    if (app && app->bus && app->bus != atspi_get_a11y_bus()) {
      atspi_dbus_connection_setup_with_g_main(app->bus, context_);
    }
  }
  g_object_unref(desktop);
}

}  // namespace tovik::atspi
