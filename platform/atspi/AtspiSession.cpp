#include "platform/atspi/AtspiSession.h"

#include <atspi/atspi-gmain.h>
#include <dlfcn.h>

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

GMainContext* Session::context() {
  static GMainContext* context = g_main_context_new();
  return context;
}

Session& Session::onQueue() {
  // Made on the queue's thread and never destroyed: libatspi's own state lives as long.
  static Session* session = new Session();
  return *session;
}

Session::Session() {
  context_ = context();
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
}

}  // namespace tovik::atspi

// libatspi attaches the accessibility bus, and each application's direct connection as it
// opens it, to the default GLib context, which Qt's event loop dispatches on the main thread:
// libatspi would then run on two threads at once (seen as crashes in its dispatch). It attaches
// through this exported function, so the program's own definition takes every such call and
// attaches to the session's context, which only the session's queue iterates.
extern "C" void atspi_dbus_connection_setup_with_g_main(DBusConnection* connection, GMainContext* context) {
  using Setup = void (*)(DBusConnection*, GMainContext*);
  static const auto library = reinterpret_cast<Setup>(dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
  if (context == nullptr || context == g_main_context_default()) context = tovik::atspi::Session::context();
  library(connection, context);
}
