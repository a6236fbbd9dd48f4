// A name server that never answers, for tests of what a hung lookup costs. The test runs again,
// alone, in a private network and mount namespace of its own: only a loopback interface, and an
// /etc/resolv.conf that names 127.0.0.1, where the test holds a UDP port open and never reads it.
// No query leaves the namespace. Needs root (for the namespaces); elsewhere the test is skipped.
//
//   TEST(Suite, Name) {
//       if (!velmora::testing::InSilentResolver()) {
//           velmora::testing::RerunInSilentResolver();
//           return;
//       }
//       ... lookups of kSilentHost hang here ...
//   }
#pragma once

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace velmora::testing {

// A name in no hosts file: its lookup goes to the name server.
inline constexpr char kSilentHost[] = "silent.velmora.test";

inline constexpr char kSilentResolverMark[] = "VELMORA_IN_SILENT_RESOLVER";

inline bool InSilentResolver() {
    return std::getenv(kSilentResolverMark) != nullptr;
}

namespace silent_detail {

[[noreturn]] inline void Fail(const char* what) {
    const ssize_t ignored = ::write(2, what, std::strlen(what));
    static_cast<void>(ignored);
    std::_Exit(99);
}

// Runs in the child between fork and exec, where another thread of the parent may have held a
// lock at the fork: system calls only, everything else was made before.
[[noreturn]] inline void EnterAndExec(const char* resolvConf, char* const argv[],
                                      char* const envp[]) {
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        Fail("silent resolver: unshare failed\n");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        Fail("silent resolver: cannot make the mounts private\n");
    }
    // As `ip netns exec` does with /etc/netns/NAME/resolv.conf.
    if (::mount(resolvConf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        Fail("silent resolver: cannot bind resolv.conf\n");
    }
    const int control = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::memcpy(request.ifr_name, "lo", 3);
    if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &request) != 0) {
        Fail("silent resolver: cannot read the loopback's flags\n");
    }
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(control, SIOCSIFFLAGS, &request) != 0) {
        Fail("silent resolver: cannot bring the loopback up\n");
    }
    ::close(control);
    ::execve(argv[0], argv, envp);
    Fail("silent resolver: exec failed\n");
}

}  // namespace silent_detail

// Runs the current test again inside the namespace and reports its outcome here.
inline void RerunInSilentResolver() {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private network namespace";
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string self = "/proc/self/exe";
    std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char* const argv[] = {self.data(), filter.data(), nullptr};
    std::string mark = std::string(kSilentResolverMark) + "=1";
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        envp.push_back(*e);
    }
    envp.push_back(mark.data());
    envp.push_back(nullptr);
    char resolvConf[] = "/tmp/velmora-resolv-XXXXXX";
    const int fd = ::mkstemp(resolvConf);
    ASSERT_GE(fd, 0);
    // glibc's own defaults, written out: 5 s a try, two tries, so a lookup hangs 10 s.
    const std::string text = "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        silent_detail::EnterAndExec(resolvConf, argv, envp.data());
    }
    int status = 0;
    const pid_t waited = child > 0 ? ::waitpid(child, &status, 0) : -1;
    ::unlink(resolvConf);
    ASSERT_EQ(waited, child) << "fork or wait failed";
    ASSERT_TRUE(WIFEXITED(status))
        << "the test in the namespace ended by signal " << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), 99) << "the namespace could not be made (see above)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the test failed inside the namespace (see above)";
}

// Inside the namespace: checks that nothing but the loopback is there and that resolv.conf is
// ours, then holds the name server's port open without ever answering. Close the socket after.
inline int OpenSilentNameServer() {
    std::set<std::string> interfaces;
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) == 0) {
        for (ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
            interfaces.insert(a->ifa_name);
        }
        ::freeifaddrs(all);
    }
    EXPECT_EQ(interfaces, std::set<std::string>{"lo"}) << "not a private network namespace";
    std::ifstream conf("/etc/resolv.conf");
    std::string first;
    std::getline(conf, first);
    EXPECT_EQ(first, "nameserver 127.0.0.1");
    if (interfaces != std::set<std::string>{"lo"} || first != "nameserver 127.0.0.1") {
        return -1;
    }
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 ||
        ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot hold the name server's port: " << std::strerror(errno);
        return -1;
    }
    return server;
}

}  // namespace velmora::testing
