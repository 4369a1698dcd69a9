// Turns the bytes a POSIX terminal sends into PC key codes (Char, Scan).
#pragma once

#include "platform/console_io.h"

namespace volumar::platform {

class IByteSource {
 public:
  virtual ~IByteSource() = default;
  // The next byte, or -1 at end of input; with timeoutMs >= 0, -1 also when nothing
  // arrives in time. A wait without a timeout may give ScreenChangedByte instead.
  virtual int ReadByte(int timeoutMs) = 0;
};

// Not a byte: the screen changed while a key was awaited.
inline constexpr int ScreenChangedByte = -2;

// Reads bytes until they make a key the program knows; escape sequences it does not know
// (modified keys, other function keys) are skipped. End of input gives EndKey, a screen
// change while waiting for a key ScreenChangedKey.
TKey DecodeKey(IByteSource& in);

// How long a lone ESC waits for the rest of a sequence.
inline constexpr int EscapeWaitMs = 50;

}  // namespace volumar::platform
