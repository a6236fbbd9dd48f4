// Where the programs keep the history and the engine's files: beside a portable copy, in the
// user's XDG directories for an installed one.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "browser/user_files.h"

namespace velmora {
namespace {

// Checks the choice of data and cache directories in three settings: the bare rule on strings,
// real folders below a temporary root, and the fallback home in /tmp as an unprivileged user meets
// it. ChooseUserFileDirectories gets the variables as arguments, while UserFileDirectoriesFor
// depends on the environment and the disk, so the fixture saves, sets and restores the XDG
// variables around it. The last test gives up its root rights for good and therefore runs in a
// child process with a /tmp of its own.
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
    // The cast is needed because a braced list takes one element type, and a bare nullptr is not a
    // const char*.
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative"}) {
        SCOPED_TRACE(home == nullptr ? "unset" : home);
        const UserFileDirectories chosen =
            ChooseUserFileDirectories("/opt/run", false, nullptr, nullptr, home);
        // front() below must not be called on an empty string. The home itself comes from the
        // machine's password database, so only its shape can be checked: an absolute path with the
        // usual ending.
        ASSERT_FALSE(chosen.data.empty());
        EXPECT_EQ(chosen.data.front(), '/');
        EXPECT_TRUE(chosen.data.ends_with("/.local/share/Velmora")) << chosen.data;
    }
}

class UserFilesOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/velmora-user-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        run = root + "/run";
        std::filesystem::create_directories(run);
        // Both values are saved before the first setenv; afterwards the test's own paths would be
        // saved in their place.
        Remember("XDG_DATA_HOME", m_data);
        Remember("XDG_CACHE_HOME", m_cache);
        setenv("XDG_DATA_HOME", (root + "/xdg-data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/xdg-cache").c_str(), 1);
    }
    void TearDown() override {
        Restore("XDG_DATA_HOME", m_data);
        Restore("XDG_CACHE_HOME", m_cache);
        // One test takes the owner's write right from this folder. Giving it back first lets
        // remove_all delete what lies inside, also without root.
        std::filesystem::permissions(run, std::filesystem::perms::owner_all);
        std::error_code ignored;
        // With the error_code argument a failed removal is not thrown, so a leftover folder does
        // not fail the test.
        std::filesystem::remove_all(root, ignored);
    }

    std::string root;
    std::string run;

private:
    // An unset variable is not the same as an empty one, so the flag is kept beside the text: an
    // unset one goes back through unsetenv, not as "".
    struct Saved {
        bool set = false;
        std::string value;
    };
    static void Remember(const char* name, Saved& saved) {
        const char* value = std::getenv(name);
        saved.set = value != nullptr;
        // Copied at once, because getenv points into the environment and a later setenv may change
        // what is there.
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
    // SetUp names this folder in XDG_DATA_HOME but does not make it, so its absence shows that the
    // portable choice touched nothing outside run.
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
    // The mask drops the file type, which st_mode holds together with the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_directory(chosen.cache));
    // Asking again finds them as they are.
    EXPECT_EQ(UserFileDirectoriesFor(run).data, chosen.data);
}

TEST_F(UserFilesOnDisk, AFolderTheUserCannotWriteUsesTheUsersDirectories) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root can write any folder; the install marker covers root";
    }
    // Only the write right goes; the folder can still be listed and entered. No marker is written,
    // so the missing right alone has to lead to the user's directories.
    std::filesystem::permissions(
        run, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const UserFileDirectories chosen = UserFileDirectoriesFor(run);
    EXPECT_TRUE(chosen.perUser);
    EXPECT_EQ(chosen.data, root + "/xdg-data/Velmora");
}

// The folders below the fallback home are used only when they are this user's alone.
TEST_F(UserFilesOnDisk, FallbackFoldersMustBeTheUsersAlone) {
    const std::string base = root + "/tmp";
    // One state of the folders below the base and the exact text PrivateFolderProblem must return
    // for it. The loop calls prepare right after making the base anew, so a row finds nothing
    // there from the row before.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string problem;  // empty: the folders are used
        bool needsRoot = false;
    };
    const std::string local = base + "/.local";
    const std::vector<Case> cases = {
        {"nothing there yet", [] {}, ""},
        {"the user's own, private",
         [&] {
             std::filesystem::create_directories(local + "/share/Velmora");
             for (const std::string& dir : {local, local + "/share", local + "/share/Velmora"}) {
                 // Sets the mode exactly; the one create_directories gives depends on the umask.
                 chmod(dir.c_str(), 0700);
             }
         },
         ""},
        {"the user's own, writable by all",
         [&] {
             std::filesystem::create_directories(local);
             chmod(local.c_str(), 0777);
         },
         local + " can be written by other users (mode 0777)"},
        {"the user's own, writable by the group",
         [&] {
             std::filesystem::create_directories(local + "/share");
             chmod((local + "/share").c_str(), 0770);
         },
         local + "/share can be written by other users (mode 0770)"},
        {"a link in its place",
         [&] {
             std::filesystem::create_directories(root + "/elsewhere");
             // The link leads to a real folder, so following it would find nothing wrong. The row
             // passes only if the link itself is looked at.
             std::filesystem::create_directory_symlink(root + "/elsewhere", local);
         },
         local + " is not a folder"},
        {"a file in its place", [&] { std::ofstream(local) << "x"; }, local + " is not a folder"},
        {"another user's, mode 0777",
         [&] {
             std::filesystem::create_directories(local + "/share/Velmora");
             for (const std::string& dir : {local, local + "/share", local + "/share/Velmora"}) {
                 // All three folders belong to uid 4242 and are open to all, yet the expected text
                 // names .local and its owner: the topmost folder is reported, and the owner comes
                 // before the mode.
                 EXPECT_EQ(chown(dir.c_str(), 4242, 4242), 0);
                 chmod(dir.c_str(), 0777);
             }
         },
         local + " belongs to another user (uid 4242)", true},
        {"another user's, private",
         [&] {
             std::filesystem::create_directories(local);
             EXPECT_EQ(chown(local.c_str(), 4242, 4242), 0);
         },
         local + " belongs to another user (uid 4242)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            continue;  // only root can give a folder to another user
        }
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
        std::filesystem::create_directories(base);
        // The usual mode of /tmp: everyone may write, and the sticky bit keeps users from removing
        // each other's entries. An open base is no problem in itself, as the first row expects an
        // empty text.
        chmod(base.c_str(), 01777);
        c.prepare();
        const std::string path = local + "/share/Velmora";
        EXPECT_EQ(PrivateFolderProblem(base, path), c.problem);
        // An accepted path must exist in full afterwards. In the first row nothing was there, so
        // all three folders have to be made by the call, each with mode 0700 whatever the base
        // allows.
        if (c.problem.empty()) {
            for (const std::string& dir : {local, local + "/share", path}) {
                struct stat info {};
                // lstat describes the entry itself, so a link to a folder would not pass as one.
                ASSERT_EQ(lstat(dir.c_str(), &info), 0) << dir;
                EXPECT_TRUE(S_ISDIR(info.st_mode)) << dir;
                EXPECT_EQ(info.st_uid, geteuid()) << dir;
                EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
            }
        }
    }
}

// Put into the child's environment by RerunWithPrivateTmp. Its presence, not its value, tells the
// test that it already runs in the namespace; without it the child would start yet another child.
constexpr char kPrivateTmpMark[] = "VELMORA_IN_PRIVATE_TMP";

// Runs the current test again, alone, in a mount namespace of its own whose /tmp is an empty
// file system: the machine's /tmp is never touched.
void RerunWithPrivateTmp() {
    if (geteuid() != 0) {
        // GTEST_SKIP returns from this function only, so the caller has to return by itself after
        // the call.
        GTEST_SKIP() << "needs root for a mount namespace and a user without a password entry";
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Linux leads this link to the running program, whatever path or working directory it was
    // started with.
    std::string self = "/proc/self/exe";
    std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char* const argv[] = {self.data(), filter.data(), nullptr};
    std::string mark = std::string(kPrivateTmpMark) + "=1";
    // Built before the fork because growing a vector allocates memory, which is not allowed
    // between fork and exec if the parent has other threads. It holds bare pointers, so mark has
    // to live until execve.
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        envp.push_back(*e);
    }
    envp.push_back(mark.data());
    envp.push_back(nullptr);
    // Text still in the buffers goes out now, so that it stands before what the child prints.
    std::fflush(nullptr);
    const pid_t child = fork();
    // The order of the calls matters: a new namespace can still pass its mounts on to the old one,
    // so all mounts are made private before the tmpfs goes over /tmp.
    if (child == 0) {
        // System calls only between fork and exec.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
            // _exit skips the exit handlers copied from the parent. The 99 stands for a failed
            // set-up, which the parent reports apart from a failed test.
            _exit(99);
        }
        execve(argv[0], argv, envp.data());
        // Reached only when execve fails, since on success it does not return.
        _exit(99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code below has a meaning only for a child that ended by itself, not for one killed
    // by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "the mount namespace could not be made";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the test failed in its mount namespace (see above)";
}

// With neither $HOME nor a password entry the home is /tmp, where another user made the folders
// first, open to all: nothing is kept there (and nothing made), and the reason is given. A cache
// folder the user makes there himself is used.
TEST(FallbackHomeTest, AnotherUsersFoldersInTmpAreRefused) {
    // The first pass finds no mark, hands over to the child and returns. The rest changes owners
    // in /tmp and drops root, so it must run only in the child.
    if (std::getenv(kPrivateTmpMark) == nullptr) {
        RerunWithPrivateTmp();
        return;
    }
    // Inside the namespace, as root: another user's folders, mode 0777, and an installed copy.
    const std::string velmora = "/tmp/.local/share/Velmora";
    std::filesystem::create_directories(velmora);
    for (const char* dir : {"/tmp/.local", "/tmp/.local/share", velmora.c_str()}) {
        ASSERT_EQ(chown(dir, 4242, 4242), 0);
        ASSERT_EQ(chmod(dir, 0777), 0);
    }
    std::filesystem::create_directories("/tmp/run");
    std::ofstream(std::string("/tmp/run/") + kInstalledMarker) << "installed\n";
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    uid_t user = 54321;
    // A user with a password entry would get a home from it, and the fallback to /tmp would not be
    // tried. The search goes up from 54321 to the first id without one.
    while (getpwuid(user) != nullptr) {
        ++user;
    }
    // The user id has to go last: once it is no longer root, the process may not change its
    // groups. Real, effective and saved ids are all set, so no root right is left to write into
    // the other user's folders.
    ASSERT_EQ(setgroups(0, nullptr), 0);
    ASSERT_EQ(setresgid(user, user, user), 0);
    ASSERT_EQ(setresuid(user, user, user), 0);

    const UserFileDirectories refused = UserFileDirectoriesFor("/tmp/run");
    EXPECT_EQ(refused.data, "");
    EXPECT_EQ(refused.cache, "");
    EXPECT_EQ(refused.refused, "/tmp/.local belongs to another user (uid 4242)");
    // A refusal must leave nothing behind: the foreign folder is open to all, yet stays empty, and
    // no cache folder is made although /tmp can be written.
    EXPECT_TRUE(std::filesystem::is_empty(velmora));
    EXPECT_FALSE(std::filesystem::exists("/tmp/.cache"));

    // Data in a folder of the user's choosing, the cache in the fallback home, made there now.
    setenv("XDG_DATA_HOME", "/tmp/chosen", 1);
    // The foreign /tmp/.local is still there, but the data path no longer goes through it, so
    // there is nothing to refuse.
    const UserFileDirectories kept = UserFileDirectoriesFor("/tmp/run");
    EXPECT_EQ(kept.refused, "");
    EXPECT_EQ(kept.data, "/tmp/chosen/Velmora");
    EXPECT_EQ(kept.cache, "/tmp/.cache/Velmora");
    struct stat info {};
    ASSERT_EQ(lstat("/tmp/.cache/Velmora", &info), 0);
    EXPECT_EQ(info.st_uid, user);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace velmora
