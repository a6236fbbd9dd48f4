// The built-in settings, parsed once from the text the program was linked with.
#include "app/settings.h"

#include "text/settings_text.h"

namespace velmora {

Settings ParseSettings(std::string_view text, std::vector<std::string>* errors) {
    Settings settings;
    ReadSettingsText(
        text,
        [&settings](const std::string& name, const std::string& value) {
            if (name == "service.config") {
                settings.configHost = value;
            } else if (name == "service.officialSite") {
                settings.officialSite = value;
            } else if (name == "service.resolver") {
                settings.resolverHost = value;
            } else if (name == "transport.caFile") {
                settings.caFile = value;
            } else {
                return SetSiteHost(settings.sites, name, value);
            }
            return true;
        },
        errors);
    return settings;
}

const Settings& BuiltInSettings() {
    static const Settings settings = ParseSettings(BuiltInSettingsText());
    return settings;
}

}  // namespace velmora
