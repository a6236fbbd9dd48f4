// Process-wide transport settings shared by every request routine.
#pragma once

#include <string>

namespace velmora {

// A PEM file of extra CA certificates trusted for https besides the system's; empty = none.
// Certificate checking itself is never turned off.
void SetExtraCaFile(std::string path);
std::string ExtraCaFile();

}  // namespace velmora
