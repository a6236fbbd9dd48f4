// The built-in settings: the service's hosts, every site's hosts and the transport's CA file,
// compiled in from one settings text (settings/*.ini).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "episodes/site_hosts.h"

namespace velmora {

struct Settings {
    std::string configHost;    // service.config
    std::string officialSite;  // service.officialSite
    std::string resolverHost;  // service.resolver
    std::string caFile;        // transport.caFile, relative to the run directory
    SiteHosts sites;

    // "http://" + resolver host + "/?url="
    std::string ResolverPrefix() const { return "http://" + resolverHost + "/?url="; }
    std::string ConfigPageAddress() const { return "http://" + configHost + "/web.html"; }
};

// Parses a settings text; unknown names and malformed lines are reported in `errors`.
Settings ParseSettings(std::string_view text, std::vector<std::string>* errors = nullptr);
// The settings this program was linked with.
const Settings& BuiltInSettings();
// Provided by the settings library the program is linked against.
const char* BuiltInSettingsText();

}  // namespace velmora
