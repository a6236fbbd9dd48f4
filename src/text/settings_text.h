// The reader of settings texts, "name = value" lines, which the built-in settings, the site hosts
// and the command-line tool's settings files are written in.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Takes one pair of a settings text; false when the name is not one it knows.
using SettingsPairReader = std::function<bool(const std::string& name, const std::string& value)>;
// Reads "name = value" lines ('#' starts a comment line, blank lines ignored). Each pair goes to
// `apply`; lines that are not pairs, and pairs `apply` rejects, are reported in `errors`.
void ReadSettingsText(std::string_view text, const SettingsPairReader& apply,
                      std::vector<std::string>* errors);

}  // namespace velmora
