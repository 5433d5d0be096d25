// The file behind a named object in the runtime directory, opened so that the
// object behaves like a kernel object: it "already exists" exactly while some
// handle (of any of our processes) has it open, and its contents start fresh
// when the last holder has gone, even one that was killed.
#pragma once

#include <functional>
#include <string>

#include "platform/base/WinTypes.h"

namespace platform {

// Any thread. Object names may not be empty, longer than 200 characters,
// or contain '/' or control characters.
bool IsValidObjectName(const char* pszName);

// Any thread. Opens (creating it when missing) the file pszPrefix + name in
// the runtime directory and registers this opener as a holder. When no other
// holder exists, initialize(fd) runs first and may reset the contents; no
// other opener gets through while it runs. bExisted says whether other
// holders were there. Returns the descriptor (close-on-exec) or -1 with the
// last error set. Closing the descriptor ends the holding.
int OpenNamedObject(const char* pszPrefix, const char* pszName, const std::function<bool(int fd)>& initialize,
                    bool& bExisted);

}  // namespace platform
