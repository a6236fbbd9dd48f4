// GBK texts at the Qt boundary, converted as the text layer converts them: a byte sequence GBK
// does not define decodes as ICU substitutes it, and a character GBK cannot hold (default-ignorable
// ones included) encodes as "?".
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace velmora {

// Every byte counts, zeros included.
QString FromGbk(std::string_view gbk);
// A zero-terminated text from a C interface; null reads as the empty text.
QString FromGbk(const char* gbk);
std::string ToGbk(const QString& text);

}  // namespace velmora
