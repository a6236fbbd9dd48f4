// The system's registry texts, read the same way by both programs. On Linux the "registry" is an
// INI file in the system configuration directory whose sections are key paths such as
// [HKEY_LOCAL_MACHINE\SOFTWARE\Macromedia\FlashPlayerPepper].
#pragma once

#include <map>
#include <string>
#include <utility>

namespace velmora {

class Registry {
public:
    virtual ~Registry() = default;
    // The text value `name` under `key` (GBK); a missing key or value reads as the empty text.
    virtual std::string ReadText(const std::string& key, const std::string& name) const = 0;
};

// Values held in memory, keyed by (key, name); also what the INI file is parsed into.
class MapRegistry : public Registry {
public:
    void Set(const std::string& key, const std::string& name, const std::string& value);
    std::string ReadText(const std::string& key, const std::string& name) const override;

private:
    std::map<std::pair<std::string, std::string>, std::string> m_values;
};

// Parses INI text (UTF-8): "[key]" lines open a key, "name=value" lines give its values, lines
// starting with ";" or "#" are comments. Key and value names compare without regard to ASCII
// case, as registry names do; values are stored as GBK.
MapRegistry ParseRegistryIni(const std::string& utf8Text);
// The file at `path` parsed; a missing or unreadable file gives an empty registry. `openError`,
// when given, receives the errno of a failed open and 0 otherwise.
MapRegistry ReadRegistryFile(const std::string& path, int* openError = nullptr);
// Where both programs look for the file.
inline constexpr const char* kSystemRegistryPath = "/etc/xdg/Velmora/registry.ini";

}  // namespace velmora
