// What the history window's and the history recording's tests share: Qt Test's view of the
// expected lines, file helpers, and write steps that fail on demand.
#pragma once

#include <QFile>
#include <QMetaType>
#include <QString>

#include <fstream>
#include <string>
#include <vector>

#include "history/failing_history_ops.h"

using Lines = std::vector<std::string>;
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Lines)

namespace velmora::testing {

inline QString U(const char* text) {
    return QString::fromUtf8(text);
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool Exists(const std::string& path) {
    return QFile::exists(QString::fromStdString(path));
}

}  // namespace velmora::testing
