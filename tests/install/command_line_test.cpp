// Velmora's command line: its own two options, Qt's options passed on, everything else refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "velmora_version.h"

namespace velmora {
namespace {

// Runs a table of argument lists through ReadCommandLine and compares the action that comes back,
// then checks the version and usage texts. A row holds only what follows the program name; the
// loop puts a name in front, so that the reader gets a line shaped like argv. The expected action
// of a row also decides whether a problem text has to come with it.
struct LineCase {
    std::vector<std::string> arguments;  // after the program name
    CommandLineAction action;
};

TEST(VelmoraCommandLine, OptionsAreReadAsQtAndChromiumExpectThem) {
    using A = CommandLineAction;
    const LineCase cases[] = {
        {{}, A::kRun},
        {{"--help"}, A::kHelp},
        {{"-h"}, A::kHelp},
        {{"--version"}, A::kVersion},
        {{"-platform", "offscreen"}, A::kRun},
        {{"--platform", "xcb", "-style=fusion"}, A::kRun},
        {{"-display", ":1", "-reverse"}, A::kRun},
        {{"-platform", "offscreen", "--version"}, A::kVersion},
        // Chromium's switches after Qt WebEngine's marker are not ours to judge.
        {{"--webEngineArgs", "--no-sandbox", "--bogus"}, A::kRun},
        {{"--bogus"}, A::kUsageError},
        {{"--versions"}, A::kUsageError},
        {{"--no-sandbox"}, A::kUsageError},
        {{"-platform"}, A::kUsageError},  // its value is missing
        {{"-reverse=1"}, A::kUsageError},
        {{"https://example.com/"}, A::kUsageError},
        {{"-"}, A::kUsageError},
        {{"--bogus", "--help"}, A::kUsageError},  // the first problem decides
    };
    for (const LineCase& c : cases) {
        std::vector<std::string> line = {"Velmora"};
        line.insert(line.end(), c.arguments.begin(), c.arguments.end());
        std::string joined;
        for (const std::string& a : c.arguments) {
            joined += a + " ";
        }
        SCOPED_TRACE(joined);
        const CommandLineChoice choice = ReadCommandLine(line);
        EXPECT_EQ(choice.action, c.action);
        // A usage error must say what is wrong, and the other actions must leave the text empty:
        // {"-platform"} needs a problem, {"-platform", "offscreen", "--version"} must have none.
        EXPECT_EQ(choice.problem.empty(), c.action != A::kUsageError);
    }
}

TEST(VelmoraCommandLine, TextsNameTheProgramAndTheProjectVersion) {
    EXPECT_EQ(VersionText(), std::string("Velmora ") + VELMORA_VERSION + "\n");
    const std::string usage = UsageText("velmora");
    EXPECT_TRUE(usage.starts_with("usage: velmora [--help | --version]\n")) << usage;
    // The first usage line is pinned word for word, but these two are searched for anywhere, so
    // the text around them can change freely.
    EXPECT_NE(usage.find("64 a usage error"), std::string::npos);
    EXPECT_NE(usage.find("QT_LOGGING_RULES"), std::string::npos);
}

}  // namespace
}  // namespace velmora
