/*
 * Reports whether the shared connection is ready, skipping the lock on the loop's own thread,
 * where listeners already hold it.
 */
#include "platform/pulse/SoundServerProbe.h"

#include "platform/pulse/PulseConnection.h"

namespace tovik::pulse {

bool soundServerAnswers() {
  PulseConnection& connection = PulseConnection::shared();
  if (connection.inLoopThread()) return connection.readyContext() != nullptr;
  PulseConnection::Lock lock(connection);
  return connection.readyContext() != nullptr;
}

}  // namespace tovik::pulse
