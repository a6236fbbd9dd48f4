// The INI-file registry, as the shell loads it.
#include "app/registry.h"

#include <cerrno>
#include <cstring>

#include "app/logging.h"

namespace velmora {

MapRegistry LoadRegistryIni(const std::string& path) {
    int openError = 0;
    MapRegistry registry = ReadRegistryFile(path, &openError);
    // No file is the usual case (no Flash installed); one that is there but unreadable is not.
    if (openError != 0 && openError != ENOENT) {
        qCWarning(lcEngine, "registry file %s unreadable: %s", path.c_str(),
                  std::strerror(openError));
    }
    return registry;
}

}  // namespace velmora
