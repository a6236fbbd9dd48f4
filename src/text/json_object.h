// JSON data read and written by path ("videos[3].pageUrl", ["name"], root "da") over a native
// tree. Nothing is ever evaluated as script.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Callers address data by path text and get text, numbers, codes or further JsonObject handles
// back, while the tree itself stays behind a shared engine pointer. The type codes have fixed
// values because TypeOf hands back a plain int; 3 has no name here, and kJsonOther is negative so
// that it stays apart from the rest.
enum JsonTypeCode : int {
    kJsonNull = 0,
    kJsonBoolean = 1,
    kJsonNumber = 2,
    kJsonObjectType = 4,
    kJsonArray = 5,
    kJsonString = 6,
    kJsonOther = -1,
};

class JsonObject {
public:
    JsonObject();  // root name "da", then Create
    ~JsonObject();
    JsonObject(const JsonObject&);  // Copy: another holder of the same tree
    JsonObject& operator=(const JsonObject&);

    void Destroy();
    JsonObject Copy() const { return *this; }
    void Create();
    bool Parse(std::string_view text);
    bool Clear();
    std::string ToText() const;
    bool SetValue(std::string_view path, std::string_view value, bool jsonForm = false);
    bool SetExpression(std::string_view path, std::string_view expression);
    // The path is a non-const reference that may be rewritten in place, so a caller that still
    // needs the original text must keep its own copy.
    bool ResolvePath(std::string& path) const;
    int TypeOf(std::string_view path) const;
    std::string GetText(std::string_view path, bool jsonForm = false) const;
    int MemberNames(std::vector<std::string>& names, std::string_view path) const;
    int Count(std::string_view path) const;
    JsonObject GetObject(std::string_view path) const;
    bool Append(std::string_view value, std::string_view path, bool jsonForm = false);
    JsonObject GetElementObject(int index, std::string_view path) const;
    std::string GetElementText(int index, std::string_view path, bool jsonForm = false) const;
    bool SetElement(int index, std::string_view path, std::string_view value,
                    bool jsonForm = false);
    bool RemoveElement(int index, std::string_view path);
    bool DeleteMember(std::string_view path);
    bool SetNumber(std::string_view path, double number);
    double GetNumber(std::string_view path) const;
    std::string GetJsonText(std::string_view path) const;

    struct Engine;
    // Returned by value: the caller becomes a co-owner, and the engine outlives this object for as
    // long as that pointer is held.
    std::shared_ptr<Engine> GetEngine() const { return m_engine; }

private:
    std::string m_rootName;
    std::shared_ptr<Engine> m_engine;
};

}  // namespace velmora
