/*
 * Holds one unowned pointer to an injected console, checked on each ConsoleIo call.
 */
#include "platform/console_io.h"

namespace volumar::platform {

namespace {
// Must stay alive while injected: ConsoleIo dereferences it until SetConsoleIo(nullptr).
IConsoleIo* Injected = nullptr;
}

IConsoleIo& ConsoleIo() {
  return Injected ? *Injected : NativeConsoleIo();
}
void SetConsoleIo(IConsoleIo* io) {
  Injected = io;
}

}  // namespace volumar::platform
