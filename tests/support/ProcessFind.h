// Finds a running process by its name (the kernel's short name) and its
// parent or process group, for tests that signal one process of those they
// started (a recorder under the driver, a server in its session).
#pragma once

#include <sys/types.h>

#include <string>

namespace vxtest {

// The first process named comm whose parent is ppid (0: any) and whose
// process group is pgrp (0: any), or -1.
pid_t FindProcess(const std::string& comm, pid_t ppid, pid_t pgrp);

}  // namespace vxtest
