// JsonObject on arbitrary JSON texts and paths: input is "json \x01 path \x01 value".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/json_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut1 = input.find('\x01');
    const std::string_view text = input.substr(0, cut1);
    std::string_view path;
    std::string_view value;
    if (cut1 != std::string_view::npos) {
        const std::string_view rest = input.substr(cut1 + 1);
        const size_t cut2 = rest.find('\x01');
        path = rest.substr(0, cut2);
        value = cut2 == std::string_view::npos ? std::string_view() : rest.substr(cut2 + 1);
    }

    JsonObject json;
    const bool parsed = json.Parse(text);
    const std::string out = json.ToText();
    // What we print must parse again to the same text, unless a U+2400 placeholder in the data
    // came out as a raw backslash; a root number too large for a double prints as null.
    if (parsed && out != "null" && text.find("2400") == std::string_view::npos) {
        JsonObject again;
        if (!again.Parse(out) || again.ToText() != out) {
            __builtin_trap();
        }
    }
    std::string resolved(path);
    json.ResolvePath(resolved);
    json.TypeOf(path);
    json.GetText(path);
    json.GetText(path, true);
    std::vector<std::string> names;
    json.MemberNames(names, path);
    json.Count(path);
    json.GetNumber(path);
    json.GetObject(path).ToText();
    json.GetElementObject(1, path).ToText();
    json.GetElementText(0, path, true);
    JsonObject copy = json.Copy();
    copy.SetValue(path, value);
    copy.SetValue(path, value, true);
    copy.SetExpression(path, value);
    copy.Append(value, path, true);
    copy.Append(value, path);
    copy.SetElement(2, path, value, true);
    copy.RemoveElement(-1, path);
    copy.SetNumber(path, 1.5);
    copy.DeleteMember(path);
    json.ToText();
    json.Clear();
    return 0;
}
