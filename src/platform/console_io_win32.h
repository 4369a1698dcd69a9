// Windows only: the console service on handles of the caller's choosing, so that tests can
// point it at a screen buffer and an input of their own instead of the standard handles.
#pragma once

#include <memory>

#include "platform/console_io.h"

namespace volumar::platform {

// The handles are HANDLE values; they stay the caller's and are not closed.
std::unique_ptr<IConsoleIo> NewWin32ConsoleIo(void* outHandle, void* errHandle, void* inHandle);

}  // namespace volumar::platform
