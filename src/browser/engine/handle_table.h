// The handles the program holds on the engine's objects.
#pragma once

#include <QStringList>

namespace velmora::engine {

struct BrowserHost;

struct HandleEntry {
    enum class Kind { Browser, Frame, CommandLine } kind = Kind::Browser;
    int references = 0;      // the program's references (elibAddRef / elibRelease)
    bool engineHeld = true;  // the engine still owns the object behind it
    BrowserHost* host = nullptr;
    QStringList* switches = nullptr;
};

}  // namespace velmora::engine
