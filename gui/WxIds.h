// The toolkit's ids of the program's commands and controls, in one table.
// The toolkit refuses ids above 0x7fff, and most menu commands lie above
// it; the form's controls lie below and keep their own.
#pragma once

#include "platform/base/WinTypes.h"

// The toolkit id of a command or control.
int WxIdOf(UINT nId);
// The command or control of a toolkit id; 0 when it is none of ours.
UINT CommandOfWxId(int nWxId);
