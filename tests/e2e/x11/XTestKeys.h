#pragma once

#include <cstdint>
#include <memory>

#include "platform/x11/X11Connection.h"

namespace tovik::e2e {

// Presses and releases keys through XTest on a connection of the test's own.
class XTestKeys {
 public:
  XTestKeys();
  ~XTestKeys();
  bool usable() const { return connection_ != nullptr; }
  // Sends one press or release and waits until the server has taken it.
  void send(std::uint8_t xKeycode, bool press);
  x11::X11Connection& connection() { return *connection_; }

 private:
  std::unique_ptr<x11::X11Connection> connection_;
};

}  // namespace tovik::e2e
