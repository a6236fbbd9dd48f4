// The transport's one process-wide setting.
#include "http/transport.h"

#include <mutex>
#include <utility>

namespace velmora {

namespace {
std::mutex g_mutex;
std::string g_caFile;
}  // namespace

void SetExtraCaFile(std::string path) {
    std::lock_guard lock(g_mutex);
    g_caFile = std::move(path);
}

std::string ExtraCaFile() {
    std::lock_guard lock(g_mutex);
    return g_caFile;
}

}  // namespace velmora
