/*
 * Pads the kind label with blanks to at least 17 characters, then appends a fixed suffix and
 * kObjectNameTag.
 */
#include "shell/ObjectNames.h"

std::string MakeObjectName(const std::string& kindLabel) {
    std::string name = kindLabel;
    if (name.size() < 17) name.resize(17, ' ');
    return name + " Zarvelle Vocaryx " + kObjectNameTag;
}
