// The "name = value" reader of settings texts.
#include "text/settings_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reads `text`, taking every name but "unknown.*".
Pairs Read(std::string_view text, std::vector<std::string>* errors) {
    // `errors` is handed on unchanged and may be null. It is appended to rather than returned, so
    // the caller supplies an empty vector for each read.
    Pairs pairs;
    ReadSettingsText(
        text,
        [&pairs](const std::string& name, const std::string& value) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. Returning false turns the pair into an "unknown name" error instead of an
            // entry in `pairs`.
            if (name.rfind("unknown.", 0) == 0) {
                return false;
            }
            pairs.emplace_back(name, value);
            return true;
        },
        errors);
    return pairs;
}

TEST(SettingsText, ReadsPairsAndReportsTheRest) {
    struct Row {
        const char* name;
        std::string text;
        Pairs pairs;
        std::vector<std::string> errors;
    };
    const std::vector<Row> rows = {
        {"plain", "a = 1\nb=2\n", {{"a", "1"}, {"b", "2"}}, {}},
        {"spaces, tabs and CR LF", " \ta \t=\t 1 \r\n", {{"a", "1"}}, {}},
        {"last line without a break", "a = 1", {{"a", "1"}}, {}},
        {"comments and blank lines", "# a = 1\n\n   \n  # b = 2\nc = 3\n", {{"c", "3"}}, {}},
        {"the first = splits", "a = b = c\n", {{"a", "b = c"}}, {}},
        {"empty value and empty name", "a =\n= 1\n", {{"a", ""}, {"", "1"}}, {}},
        {"a line that is no pair",
         "a = 1\njust words\nb = 2\n",
         {{"a", "1"}, {"b", "2"}},
         {"line 2: expected name = value"}},
        {"an unknown name", "\n\nunknown.x = 1\n", {}, {"line 3: unknown name unknown.x"}},
        {"nothing", "", {}, {}},
    };
    for (const Row& row : rows) {
        // Names the row in any failure message, since all rows share the same expectations.
        SCOPED_TRACE(row.name);
        std::vector<std::string> errors;
        EXPECT_EQ(Read(row.text, &errors), row.pairs);
        EXPECT_EQ(errors, row.errors);
        // Without a place for them, errors are not reported and the pairs are the same.
        EXPECT_EQ(Read(row.text, nullptr), row.pairs);
    }
}

}  // namespace
}  // namespace velmora
