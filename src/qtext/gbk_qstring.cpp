// GBK texts at the Qt boundary.
#include "qtext/gbk_qstring.h"

#include "text/encoding.h"

namespace velmora {

QString FromGbk(std::string_view gbk) {
    const std::u16string wide = AnsiToU16(gbk);
    // The explicit size carries embedded zeros over, and QString copies the characters, so `wide`
    // may end with this call.
    return QString(reinterpret_cast<const QChar*>(wide.data()),
                   static_cast<qsizetype>(wide.size()));
}

QString FromGbk(const char* gbk) {
    // Null is caught first because building a string_view from it is undefined.
    return gbk == nullptr ? QString() : FromGbk(std::string_view(gbk));
}

std::string ToGbk(const QString& text) {
    // The view borrows the characters of `text`, which outlives the call.
    return U16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                         static_cast<size_t>(text.size())));
}

}  // namespace velmora
