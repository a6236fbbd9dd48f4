// Header-block and cookie-text utilities shared by the two request routines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Removes spaces and GBK ideographic spaces (A1 A1) at both ends; nothing else.
std::string TrimText(std::string_view text);
std::string NormaliseHeaders(std::string_view block);
std::string CapitaliseFirst(std::string_view text);
std::string GetHeaderValue(std::string_view block, std::string_view name);
std::string MergeCookies(std::string& current, std::string& incoming);
std::string CookieName(std::string_view cookie);
bool HasCookieNamed(const std::vector<std::string>& list, std::string_view name);
std::string RemoveRepeats(std::string_view text, std::string_view separator, bool bySeparator);
int SplitCharacters(std::string_view text, std::vector<std::string>& out);
int IndexOfText(const std::vector<std::string>& list, std::string_view text);

}  // namespace velmora
