// Vantrel's reduced handler table.
#include "helper/vantrel_handler.h"

#include <QFile>
#include <QStringEncoder>

#include "browser/engine_binding.h"
#include "browser/flash_switches.h"

namespace velmora {
namespace {

// The system registry file the shell reads too: "[key]" sections of "name=value" lines, names
// compared without regard to case as registry names are, values handed on as GBK.
constexpr const char* kRegistryFile = "/etc/xdg/Velmora/registry.ini";

std::string ReadRegistryText(const QString& path, const std::string& key, const std::string& name) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    const QString wantedKey = QString::fromStdString(key);
    const QString wantedName = QString::fromStdString(name);
    bool inKey = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inKey =
                line.mid(1, line.size() - 2).trimmed().compare(wantedKey, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inKey || eq <= 0 ||
            line.left(eq).trimmed().compare(wantedName, Qt::CaseInsensitive) != 0) {
            continue;
        }
        QStringEncoder toGbk("GBK");
        const QString value = line.mid(eq + 1).trimmed();
        return toGbk.isValid() ? QByteArray(toGbk.encode(value)).toStdString()
                               : value.toStdString();
    }
    return {};
}

void OnBeforeCommandLine(ClientHandler*, ElibWrapper* commandLine) {
    CommandLineObject switches(commandLine);
    AppendFlashSwitches(switches, [](const std::string& key, const std::string& name) {
        return ReadRegistryText(QString::fromLatin1(kRegistryFile), key, name);
    });
}

}  // namespace

HandlerTable VantrelHandlerTable() {
    HandlerTable table = DefaultHandlerTable();
    table.slotCount = 25;
    table.onBeforeCommandLine = OnBeforeCommandLine;
    table.onFullscreenModeChange = nullptr;
    return table;
}

}  // namespace velmora
