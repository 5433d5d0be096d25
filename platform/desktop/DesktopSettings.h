// The desktop's own on/off settings (GSettings), such as whether the
// desktop plays event sounds. A machine without the schema or key, or a
// session whose settings cannot be reached, has no such switch: reads and
// writes then say so and change nothing. Main thread only.
#pragma once

#include <string>

namespace platform {

// False when the switch does not exist here; otherwise true with its value.
bool ReadDesktopSwitch(const std::string& strSchema, const std::string& strKey, bool* pbOn);
// False when the switch does not exist here or refuses the write.
bool WriteDesktopSwitch(const std::string& strSchema, const std::string& strKey, bool bOn);

}  // namespace platform
