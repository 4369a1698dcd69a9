// Turns the bytes a POSIX terminal sends, and the key records of the Windows console, into PC
// key codes (Char, Scan).
#pragma once

#include <optional>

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

// A key event of the Windows console, in the fields of its KEY_EVENT_RECORD.
struct TConsoleKeyEvent {
  bool Down = true;
  uint8_t Char = 0;  // the character in the console's code page, 0 for none
  uint16_t VirtualKey = 0;
  uint16_t ScanCode = 0;
  uint32_t ControlState = 0;
};

// The key a console event stands for; none for releases, for modifier keys alone and for
// modified keys without a character. Consoles differ in what they fill in (wine gives Esc
// without its character, and keys from a terminal without scan codes), so the keys the
// program acts on are known by their virtual keys too.
std::optional<TKey> KeyFromConsoleEvent(const TConsoleKeyEvent& event);

}  // namespace volumar::platform
