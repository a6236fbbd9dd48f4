// The "name = value" reader of settings texts.
#include "text/settings_text.h"

namespace velmora {

namespace {
// Cuts the text at each LF, trims the line, splits it at its first '=' and hands both trimmed
// halves to the caller's function. A bad line is reported and reading goes on. CR counts as space,
// so CR LF texts read like LF ones.
std::string_view TrimSettingsSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}
}  // namespace

void ReadSettingsText(std::string_view text, const SettingsPairReader& apply,
                      std::vector<std::string>* errors) {
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its LF: npos + 1 would wrap to 0 and read the same text again
        // without end.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        line = TrimSettingsSpace(line);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Later '=' signs belong to the value: "a = b=c" gives "a" and "b=c".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            if (errors) {
                errors->push_back("line " + std::to_string(lineNumber) + ": expected name = value");
            }
            continue;
        }
        const std::string name(TrimSettingsSpace(line.substr(0, eq)));
        const std::string value(TrimSettingsSpace(line.substr(eq + 1)));
        if (!apply(name, value) && errors) {
            errors->push_back("line " + std::to_string(lineNumber) + ": unknown name " + name);
        }
    }
}

}  // namespace velmora
