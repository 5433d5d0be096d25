/*
 * Tells whether standard error refers to a terminal device.
 */
#include "platform/base/Terminal.h"

#include <unistd.h>

#include "platform/base/Syscalls.h"

namespace platform {

bool StandardErrorIsTerminal() { return sys::IsATty(STDERR_FILENO) == 1; }

}  // namespace platform
