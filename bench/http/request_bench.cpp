// 200 sequential GETs of a 100 KB page from a local server with each request routine, against the
// curl command-line tool fetching the same 200 pages in one process, printed as ratios
// (routine time / tool time; 1.0 or less meets the goal).
#include <curl/curl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "http/http_get.h"
#include "http/inet_request.h"
#include "http/web_request.h"

// Handed to posix_spawnp so that the child gets this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPages = 200;
constexpr std::size_t kPageSize = 100 * 1024;
constexpr int kRounds = 9;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Sorts its own copy; with 9 rounds the result is index 4, the fifth smallest. `times` must not be
// empty.
double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Fetches all the URLs in a single curl process, so the measured time includes starting that
// process once. Each URL needs its own -o, because one -o covers only one URL.
bool RunCurlTool(const std::vector<std::string>& urls) {
    std::vector<std::string> args = {"curl", "-s", "--fail"};
    for (const std::string& url : urls) {
        args.push_back("-o");
        args.push_back("/dev/null");
        args.push_back(url);
    }
    // These pointers lead into the strings of `args`, which must stay unchanged until the spawn;
    // the closing null marks the end of the list.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns an error number rather than setting errno, so anything but 0 means that
    // no child was started.
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status, so WIFEXITED is tested first and such an end
    // counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The least any routine with a new libcurl handle per exchange can cost: a bare GET.
std::size_t BareLibcurlGet(const std::string& url) {
    std::string body;
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(
        handle, CURLOPT_WRITEFUNCTION,
        +[](char* data, std::size_t size, std::size_t count, void* user) {
            static_cast<std::string*>(user)->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    // The result code is not looked at: a transfer that breaks off leaves a short body, and its
    // size then fails the check against kPageSize in `every`.
    curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    return body.size();
}

}  // namespace

int main() {
    const std::string page(kPageSize, 'v');
    httplib::Server server;
    // The number only makes the URLs distinct; each one gets the same page.
    server.Get(R"(/page/(\d+))", [&page](const httplib::Request&, httplib::Response& response) {
        response.set_content(page, "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::vector<std::string> urls;
    for (int i = 0; i < kPages; ++i) {
        urls.push_back("http://127.0.0.1:" + std::to_string(port) + "/page/" + std::to_string(i));
    }
    // Turns a fetch of one URL into a round over all of them that stops at the first wrong size.
    // `fetch` is captured by value because the parameter is gone once `every` returns, while
    // `urls` lives in main as long as the contenders do.
    auto every = [&urls](const std::function<std::size_t(const std::string&)>& fetch) {
        return [&urls, fetch] {
            for (const std::string& url : urls) {
                if (fetch(url) != kPageSize) {
                    return false;
                }
            }
            return true;
        };
    };

    // The contenders take turns within each round, so a busy spell on a shared machine hits
    // them alike; the median of the rounds is reported.
    struct Contender {
        const char* name;
        std::function<bool()> round;
        std::vector<double> times;
    };
    // The curl tool must stay first: contenders[0] is the divisor of every ratio.
    std::vector<Contender> contenders = {
        {"curl tool", [&urls] { return RunCurlTool(urls); }, {}},
        {"WebRequest",
         every([](const std::string& url) { return velmora::WebRequest(url).size(); }),
         {}},
        {"InetRequest",
         every([](const std::string& url) { return velmora::InetRequest(url).size(); }),
         {}},
        {"HttpGetBytes",
         every([](const std::string& url) { return velmora::HttpGetBytes(url).size(); }),
         {}},
        {"bare libcurl", every(BareLibcurlGet), {}},
    };
    bool failed = false;
    for (int round = 0; round < kRounds && !failed; ++round) {
        for (Contender& contender : contenders) {
            const auto start = Clock::now();
            // A failure lets the other contenders finish this round, then ends the outer loop; no
            // medians are printed.
            if (!contender.round()) {
                std::fprintf(stderr, "%s: a fetch failed\n", contender.name);
                failed = true;
            }
            contender.times.push_back(Milliseconds(Clock::now() - start));
        }
    }
    // stop makes listen_after_bind return, so the join can finish; a thread still joinable at its
    // destruction would end the program.
    server.stop();
    thread.join();
    if (failed) {
        return 1;
    }
    // With a tool median of 50 ms, a routine at 60 ms prints as 1.20.
    const double tool = Median(contenders[0].times);
    std::printf("%d GETs of a %zu KB page, median of %d rounds\n", kPages, kPageSize / 1024,
                kRounds);
    std::printf("%-14s %9s %24s\n", "", "ms", "ratio to the curl tool");
    for (const Contender& contender : contenders) {
        const double ms = Median(contender.times);
        std::printf("%-14s %9.1f %24.2f\n", contender.name, ms, ms / tool);
    }
    return 0;
}
