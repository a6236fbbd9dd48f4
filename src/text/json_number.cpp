/*
 * Turns doubles into the text a script engine would write and reads them back from strings.
 * Writing takes digits and exponent from std::to_chars and lays them out again, since the script
 * rules for plain and exponent notation differ from those of C++. Reading trims the text and
 * demands that one number fill the rest. Neither function keeps state.
 */
#include "text/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velmora::json_detail {

void AppendNumber(double value, std::u16string& out) {
    if (!std::isfinite(value)) {
        out += u"null";
        return;
    }
    if (value == 0) {
        out += u'0';  // -0 too
        return;
    }
    char buffer[64];
    // With no precision given, to_chars yields the shortest digits that read back as the same
    // double: 1234.5 becomes 1.2345e+03.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    if (text[0] == '-') {
        out += u'-';
        text.remove_prefix(1);
    }
    const size_t ePos = text.find('e');
    std::string digits;
    for (char c : text.substr(0, ePos)) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    // from_chars refuses a leading plus, so it is skipped; a minus is left in for it to read.
    std::from_chars(text.data() + ePos + (text[ePos + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    const int k = static_cast<int>(digits.size());
    // The decimal point falls after n digits of k. 1234.5 has k=5, n=4; 0.00012 has n=-3 and gets
    // three zeros after "0."; 1e21 has n=22 and stays 1e+21.
    const int n = exponent + 1;
    auto put = [&out](std::string_view s) { out.append(s.begin(), s.end()); };
    if (k <= n && n <= 21) {
        put(digits);
        out.append(static_cast<size_t>(n - k), u'0');
    } else if (0 < n && n <= 21) {
        put(std::string_view(digits).substr(0, static_cast<size_t>(n)));
        out += u'.';
        put(std::string_view(digits).substr(static_cast<size_t>(n)));
    } else if (-6 < n && n <= 0) {
        out += u"0.";
        out.append(static_cast<size_t>(-n), u'0');
        put(digits);
    } else {
        out += static_cast<char16_t>(digits[0]);
        if (k > 1) {
            out += u'.';
            put(std::string_view(digits).substr(1));
        }
        out += u'e';
        out += n - 1 >= 0 ? u'+' : u'-';
        put(std::to_string(std::abs(n - 1)));
    }
}

double NumberOfString(std::u16string_view text) {
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F) {
            return 0;
        }
        ascii += static_cast<char>(c);
    }
    const size_t first = ascii.find_first_not_of(" \t\r\n");
    const size_t last = ascii.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return 0;
    }
    ascii = ascii.substr(first, last - first + 1);
    double number = 0;
    const char* begin = ascii.data() + (ascii[0] == '+' ? 1 : 0);
    const auto result = std::from_chars(begin, ascii.data() + ascii.size(), number);
    // The number must reach the end of the text, so "12px" gives 0, not 12; a value outside
    // double's range gives 0 as well.
    if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size()) {
        return 0;
    }
    return number;
}

}  // namespace velmora::json_detail
