// The one pattern matcher: the script-engine dialect over PCRE2 in 16-bit mode on the UTF-16 form
// of GBK texts, and over the GBK bytes directly for patterns of the site patterns' shape.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmora {

class RegexObject {
public:
    RegexObject();
    ~RegexObject();
    RegexObject(const RegexObject& other);  // Copy: shares the compiled pattern and matches
    RegexObject& operator=(const RegexObject& other);

    void Destroy();
    RegexObject Copy() const { return *this; }
    bool Execute(std::string_view pattern, std::string_view subject, bool caseSensitive = false,
                 bool multiline = true, bool global = true, bool quoteMarker = false);
    // Execute on the decoded text always, without the byte matcher Execute uses for the site
    // patterns' shape; the two give the same results, which the tests and benchmarks compare.
    bool ExecuteDecoded(std::string_view pattern, std::string_view subject,
                        bool caseSensitive = false, bool multiline = true, bool global = true,
                        bool quoteMarker = false);
    void Noop() const {}
    std::string Pattern() const;
    std::string Replace(std::string_view replacement) const;
    int MatchCount() const;
    std::string MatchText(int matchIndex) const;
    std::string SubMatchText(int matchIndex, int groupIndex) const;
    int GroupCount() const;

    struct State;

private:
    std::shared_ptr<const State> m_state;
};

}  // namespace velmora
