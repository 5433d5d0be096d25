// The names of the kernel objects that every instance of the program and the
// virtual driver share: the kind label padded to 17 characters, then the
// maker, the product and a fixed tag that keeps the names apart from other
// software. The driver builds the same names; change the tag in both or in
// neither.
#pragma once

#include <string>

inline constexpr const char* kObjectNameTag = "V0cRx7Q2m9Lz4Kd8HwT";

// "sem.for registry" gives "sem.for registry  Zarvelle Vocaryx V0cRx...".
inline std::string MakeObjectName(const std::string& kindLabel) {
    std::string name = kindLabel;
    if (name.size() < 17) name.resize(17, ' ');
    return name + " Zarvelle Vocaryx " + kObjectNameTag;
}

inline const char* const kRegistrySemaphoreLabel = "sem.for registry";
inline const char* const kSharedMemorySemaphoreLabel = "semaphore";
inline const char* const kMemoryAreaLabel = "memory area";
inline const char* const kWindowsMessageLabel = "windows message";
inline const char* const kWorkWindowClassLabel = "work window class";
// The program instances' lock files share the name of the shared record's
// objects; the driver counts them too.
inline const char* const kProgramInstanceLabel = "instance";
