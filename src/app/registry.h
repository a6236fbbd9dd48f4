// The shell's access to the system's registry texts (see browser/registry_file.h).
#pragma once

#include <string>

#include "browser/registry_file.h"

namespace velmora {

// ReadRegistryFile, with a warning in the engine's log when the file is there but unreadable.
MapRegistry LoadRegistryIni(const std::string& path);

}  // namespace velmora
