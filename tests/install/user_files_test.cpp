// Where the programs keep the history and the engine's files: beside a portable copy, in the
// user's XDG directories for an installed one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "browser/user_files.h"

namespace velmora {
namespace {

struct ChoiceCase {
    const char* name;
    bool useRunDirectory;
    const char* xdgData;
    const char* xdgCache;
    const char* home;
    const char* data;
    const char* cache;
};

TEST(UserFileDirectories, ChoiceFollowsTheRunDirectoryAndTheXdgVariables) {
    const ChoiceCase cases[] = {
        {"portable copy, XDG set", true, "/x/data", "/x/cache", "/home/u", "/opt/run", "/opt/run"},
        {"installed, XDG set", false, "/x/data", "/x/cache", "/home/u", "/x/data/Velmora",
         "/x/cache/Velmora"},
        {"installed, XDG unset", false, nullptr, nullptr, "/home/u", "/home/u/.local/share/Velmora",
         "/home/u/.cache/Velmora"},
        {"installed, XDG empty", false, "", "", "/home/u", "/home/u/.local/share/Velmora",
         "/home/u/.cache/Velmora"},
        // Relative values are not to be used; a program started elsewhere would scatter files.
        {"installed, XDG relative", false, "data", "./cache", "/home/u",
         "/home/u/.local/share/Velmora", "/home/u/.cache/Velmora"},
        {"installed, only the data variable", false, "/x/data", nullptr, "/home/u",
         "/x/data/Velmora", "/home/u/.cache/Velmora"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const UserFileDirectories chosen =
            ChooseUserFileDirectories("/opt/run", c.useRunDirectory, c.xdgData, c.xdgCache, c.home);
        EXPECT_EQ(chosen.data, c.data);
        EXPECT_EQ(chosen.cache, c.cache);
        EXPECT_EQ(chosen.perUser, !c.useRunDirectory);
    }
}

TEST(UserFileDirectories, WithoutAUsableHomeThePasswordDatabaseGivesIt) {
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative"}) {
        SCOPED_TRACE(home == nullptr ? "unset" : home);
        const UserFileDirectories chosen =
            ChooseUserFileDirectories("/opt/run", false, nullptr, nullptr, home);
        ASSERT_FALSE(chosen.data.empty());
        EXPECT_EQ(chosen.data.front(), '/');
        EXPECT_TRUE(chosen.data.ends_with("/.local/share/Velmora")) << chosen.data;
    }
}

class UserFilesOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-user-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        run = root + "/run";
        std::filesystem::create_directories(run);
        Remember("XDG_DATA_HOME", m_data);
        Remember("XDG_CACHE_HOME", m_cache);
        setenv("XDG_DATA_HOME", (root + "/xdg-data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/xdg-cache").c_str(), 1);
    }
    void TearDown() override {
        Restore("XDG_DATA_HOME", m_data);
        Restore("XDG_CACHE_HOME", m_cache);
        std::filesystem::permissions(run, std::filesystem::perms::owner_all);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string root;
    std::string run;

private:
    struct Saved {
        bool set = false;
        std::string value;
    };
    static void Remember(const char* name, Saved& saved) {
        const char* value = std::getenv(name);
        saved.set = value != nullptr;
        saved.value = value != nullptr ? value : "";
    }
    static void Restore(const char* name, const Saved& saved) {
        if (saved.set) {
            setenv(name, saved.value.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    Saved m_data;
    Saved m_cache;
};

TEST_F(UserFilesOnDisk, AWritablePortableFolderKeepsItsFiles) {
    std::ofstream(run + "/cef_Anthology.pak") << "older copy's history";
    const UserFileDirectories chosen = UserFileDirectoriesFor(run);
    EXPECT_FALSE(chosen.perUser);
    EXPECT_EQ(chosen.data, run);
    EXPECT_EQ(chosen.cache, run);
    EXPECT_FALSE(std::filesystem::exists(root + "/xdg-data"));
}

TEST_F(UserFilesOnDisk, AnInstalledFolderUsesTheUsersDirectoriesAndMakesThem) {
    // The marker counts even where the folder can be written (root runs an installed copy).
    std::ofstream(run + "/" + kInstalledMarker) << "installed\n";
    const UserFileDirectories chosen = UserFileDirectoriesFor(run);
    EXPECT_TRUE(chosen.perUser);
    EXPECT_EQ(chosen.data, root + "/xdg-data/Velmora");
    EXPECT_EQ(chosen.cache, root + "/xdg-cache/Velmora");
    struct stat info {};
    ASSERT_EQ(stat(chosen.data.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_directory(chosen.cache));
    // Asking again finds them as they are.
    EXPECT_EQ(UserFileDirectoriesFor(run).data, chosen.data);
}

TEST_F(UserFilesOnDisk, AFolderTheUserCannotWriteUsesTheUsersDirectories) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root can write any folder; the install marker covers root";
    }
    std::filesystem::permissions(
        run, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const UserFileDirectories chosen = UserFileDirectoriesFor(run);
    EXPECT_TRUE(chosen.perUser);
    EXPECT_EQ(chosen.data, root + "/xdg-data/Velmora");
}

}  // namespace
}  // namespace velmora
