// The INI-file registry.
#include "browser/registry_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "text/ascii_case.h"
#include "text/encoding.h"

namespace velmora {
namespace {

// Turns INI text into an in-memory registry that answers lookups by key and name. ReadRegistryFile
// loads the whole file and hands it to ParseRegistryIni, which goes line by line, remembers the
// latest section heading and stores values through MapRegistry::Set. Set and ReadText lower key
// and name the same way, which is what makes lookups ignore ASCII case.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

void MapRegistry::Set(const std::string& key, const std::string& name, const std::string& value) {
    // A name given again under the same key replaces the earlier value.
    m_values[{AsciiLowered(key), AsciiLowered(name)}] = value;
}

std::string MapRegistry::ReadText(const std::string& key, const std::string& name) const {
    const auto it = m_values.find({AsciiLowered(key), AsciiLowered(name)});
    return it == m_values.end() ? std::string() : it->second;
}

MapRegistry ParseRegistryIni(const std::string& utf8Text) {
    MapRegistry registry;
    std::istringstream in(utf8Text);
    std::string line;
    std::string key;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) {
            line.erase(0, 3);  // a byte-order mark some editors write
        }
        first = false;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') {
            continue;
        }
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            key = Trim(trimmed.substr(1, trimmed.size() - 2));
            continue;
        }
        // The first "=" splits the line, so "Path=a=b" stores "a=b" under "Path".
        const auto eq = trimmed.find('=');
        // Values ahead of the first heading, or under an empty "[]", have no key and are dropped.
        if (eq == std::string::npos || key.empty()) {
            continue;
        }
        std::string value = Trim(trimmed.substr(eq + 1));
        // Quotes come off after trimming, so blanks inside them survive; the size check leaves a
        // lone quote mark alone.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        registry.Set(key, Trim(trimmed.substr(0, eq)), Utf8TextToAnsi(value));
    }
    return registry;
}

MapRegistry ReadRegistryFile(const std::string& path, int* openError) {
    std::ifstream file(path, std::ios::binary);
    if (openError != nullptr) {
        *openError = file ? 0 : errno;
    }
    if (!file) {
        return {};
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ParseRegistryIni(text.str());
}

}  // namespace velmora
