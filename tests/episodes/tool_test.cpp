// The velmora-episodes tool, run as a program against the fixture server: its three output
// forms and its exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "episodes/episodes_test_support.h"

namespace velmora::test {
namespace {

// Runs the tool as a child process and judges it by what a user sees: exit status, standard output
// and standard error. The fixture makes a temporary folder with a hosts file that points sites at
// the local server; a test then serves its pages, calls Run and compares the result, often with
// the server's request log too. Run goes through the shell and catches both streams in files in
// that folder, which the next Run overwrites. Status 0 stands for a recognised page even if
// nothing was found, 2 for an unrecognised one and 64 for wrong usage.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Makes one shell word of the text. Inside single quotes only the quote itself is special, so it
// is written as close, escaped quote, reopen: it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (const char c : arg) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Binary mode keeps the bytes as they are, which the raw and title forms are compared by. A file
// that cannot be opened reads as empty text.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ToolTest : public SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/velmora-episodes-tool-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        hostsFile = dir + "/hosts.ini";
        // Closed, and so written out, when SetUp returns, before a test starts the tool.
        std::ofstream ini(hostsFile);
        ini << "# every site at the fixture server\n\n";
        for (const std::string& name : SiteHostNames()) {
            // These four settings get the server's TLS address, because the requests to them go
            // over https; the others written by this loop get the plain one.
            const bool tls = name == "youku.playlistApi" || name == "kan360.search" ||
                             name == "mango.www" || name == "mango.domain";
            ini << name << " = " << (tls ? server.TlsHost() : server.Host()) << "\n";
        }
        // With every site on one host, iQIYI's "/v_" would claim Youku's "/v_show" pages.
        ini << "iqiyi.domain = iqiyi.invalid\n";
    }
    void TearDown() override {
        SiteTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // A wrapper gets the whole command as one further argument, so the tool's own arguments are
    // quoted twice and unwrapped by two shells. The redirections are added after that and thus
    // apply to the wrapper, whose output is then what the result holds.
    RunResult Run(const std::vector<std::string>& args, const std::string& wrapper = "") {
        std::string command = Quote(VELMORA_EPISODES_TOOL);
        for (const std::string& arg : args) {
            command += " " + Quote(arg);
        }
        if (!wrapper.empty()) {
            command = wrapper + " " + Quote(command);
        }
        command += " </dev/null >" + Quote(dir + "/out") + " 2>" + Quote(dir + "/err");
        RunResult result;
        const int raw = std::system(command.c_str());
        // system returns a wait status, not an exit code. A shell that did not end by exiting
        // gives -1, which no test expects.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = Slurp(dir + "/out");
        result.err = Slurp(dir + "/err");
        return result;
    }

    void ServeTencent() {
        server.ServeFixture("/x/cover/rjae621myqca41h.html", "tencent/cover.html");
        // Served by path alone; the tool's request carries a query, which kTencentPlaysource
        // spells out.
        server.ServeFixture("/get_playsource", "tencent/playsource.xml");
    }
    std::string TencentPage() const { return http + "/x/cover/rjae621myqca41h.html"; }

    std::string dir;
    std::string hostsFile;
};

const char kTencentPlaysource[] =
    "GET http /get_playsource?id=rjae621myqca41h&plat=2&type=4&data_type=2&video_type=2&"
    "range=1-10000";

// The list and the title from one fetch of the show's page, as the program gets them.
TEST_F(ToolTest, HumanFormFetchesTheShowPageOnce) {
    ServeTencent();
    const RunResult r = Run({"--hosts", hostsFile, TencentPage()});

    EXPECT_EQ(r.status, 0);
    const std::string base = "https://v.qq.com/x/cover/rjae621myqca41h/";
    // Each episode line is number, label and address with tabs between. What the raw list labels 1
    // appears here as 第1集.
    EXPECT_EQ(r.out,
              "site: 腾讯\n"
              "title: 庆余年_第1集_电视剧_高清完整版视频在线观看_腾讯视频\n"
              "episodes: 4\n"
              "1\t第1集\t" +
                  base +
                  "v0031xxbz2n.html\n"
                  "2\t第2集\t" +
                  base +
                  "i00316cogxi.html\n"
                  "3\t第3集\t" +
                  base +
                  "c0031e1w2gs.html\n"
                  "4\t第4集\t" +
                  base + "z0031t5ayfs.html\n");
    // Not a terminal: no progress.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"GET http /x/cover/rjae621myqca41h.html",
                                                           kTencentPlaysource}));
}

TEST_F(ToolTest, RawFormIsExactlyTheListBytes) {
    ServeTencent();
    const RunResult r = Run({"--raw", "--hosts", hostsFile, TencentPage()});

    EXPECT_EQ(r.status, 0);
    const std::string base = "https://v.qq.com/x/cover/rjae621myqca41h/";
    // Ep builds the bytes of one list entry, so the four entries joined in order must be the whole
    // output, with nothing before, between or after them.
    EXPECT_EQ(r.out, Ep("1", base + "v0031xxbz2n.html") + Ep("2", base + "i00316cogxi.html") +
                         Ep("3", base + "c0031e1w2gs.html") + Ep("4", base + "z0031t5ayfs.html"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(ToolTest, TitleFormIsExactlyTheTitleBytes) {
    // The address has to pass recognition first: with the hosts set to the fixture server, the /v
    // after the host is what makes this a Sohu page.
    server.ServeFixture("/v/n600123456.shtml", "sohu/n600123456.shtml");
    const RunResult r = Run({"--hosts", hostsFile, "--title", http + "/v/n600123456.shtml"});

    EXPECT_EQ(r.status, 0);
    // Sohu's GBK title, untouched.
    EXPECT_EQ(r.out,
              "\xb6\xbc\xcd\xa6\xba\xc3\xb5\xda"
              "1\xbc\xaf - \xb5\xe7\xca\xd3\xbe\xe7 - "
              "\xcb\xd1\xba\xfc\xca\xd3\xc6\xb5");
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"GET http /v/n600123456.shtml"});
}

TEST_F(ToolTest, JsonFormIsOneDocumentWithTheEpisodesInOrder) {
    ServeTencent();
    const RunResult r = Run({"--json", "--hosts", hostsFile, TencentPage()});

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const nlohmann::json document = nlohmann::json::parse(r.out);  // throws on bad JSON
    const std::string base = "https://v.qq.com/x/cover/rjae621myqca41h/";
    const nlohmann::json expected = {
        {"site", "腾讯"},
        {"title", "庆余年_第1集_电视剧_高清完整版视频在线观看_腾讯视频"},
        {"episodes",
         {{{"label", "第1集"}, {"address", base + "v0031xxbz2n.html"}},
          {{"label", "第2集"}, {"address", base + "i00316cogxi.html"}},
          {{"label", "第3集"}, {"address", base + "c0031e1w2gs.html"}},
          {{"label", "第4集"}, {"address", base + "z0031t5ayfs.html"}}}}};
    // Comparing parsed documents leaves key order and spacing free, while the order of the
    // episodes, an array, counts.
    EXPECT_EQ(document, expected) << r.out;
    // One document, one line.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"GET http /x/cover/rjae621myqca41h.html",
                                                           kTencentPlaysource}));
}

TEST_F(ToolTest, JsonFormEscapesWhatJsonMust) {
    // A title with quotes, a backslash, a tab and a control character, as a site could send; the
    // title is one line of text, as the program shows it.
    std::string page = ReadFixture("tencent/cover.html");
    const std::string title = "庆余年_第1集_电视剧_高清完整版视频在线观看_腾讯视频";
    // Cut before "end", since e is a hex digit and would be taken into the \x01 escape.
    const std::string odd =
        "He said \"hi\" \\ back\tslash\x01"
        "end";
    // The fixture must contain the title: otherwise find gives npos and replace throws.
    page.replace(page.find(title), title.size(), odd);
    server.Serve("/x/cover/rjae621myqca41h.html", page);

    const RunResult r = Run({"--hosts", hostsFile, "--json", TencentPage()});
    EXPECT_EQ(r.status, 0);
    const nlohmann::json document = nlohmann::json::parse(r.out);
    EXPECT_EQ(document.at("title"), "He said \"hi\" \\ back slash end");
    // The playlist request has no fixture here, so there are no episodes; the key must still be
    // there, with an empty array.
    EXPECT_EQ(document.at("episodes"), nlohmann::json::array());
    // Parsing undoes the escapes, so the output itself is searched for them: a backslash before
    // each quote and a doubled backslash.
    EXPECT_NE(r.out.find("He said \\\"hi\\\" \\\\ back"), std::string::npos) << r.out;
}

// The project's own settings files read as they are: the service's hosts taken (and not used),
// the transport's CA file read from the file's folder.
TEST_F(ToolTest, ReadsTheProjectsSettingsFiles) {
    for (const char* name : {"default.ini", "loopback.ini"}) {
        SCOPED_TRACE(name);
        const std::string settings = std::string(VELMORA_SOURCE_DIR) + "/settings/" + name;
        // The address is no show page, so status 2 shows that the file was accepted: settings the
        // tool rejects would give 64.
        const RunResult r = Run({"--hosts", settings, "http://127.0.0.1:1/not-a-show.html"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
    }

    // A settings file of the kind, leading to the fixture server: its https interface is trusted
    // through the CA file it names beside itself.
    server.ServeFixture("/v_show/id_XNDI0MjY5NzM0OA==.html", "youku/show_variety.html");
    server.ServeFixture("/page/playlist", "youku/playlist_variety.json");
    // The settings name the CA file without a folder, so the copy has to lie beside site.ini to be
    // found.
    std::filesystem::copy_file(Certificates().CaFile(), dir + "/test-ca.pem");
    std::ofstream(dir + "/site.ini") << Slurp(hostsFile) << "service.config = 127.0.0.1:1\n"
                                     << "service.officialSite = http://127.0.0.1:1/official\n"
                                     << "service.resolver = 127.0.0.1:1\n"
                                     << "transport.caFile = test-ca.pem\n";
    const std::string page = http + "/v_show/id_XNDI0MjY5NzM0OA==.html";
    // The page comes over plain http but the playlist over https, so episodes can appear only if
    // the CA file was loaded.
    const RunResult trusted = Run({"--hosts", dir + "/site.ini", "--raw", page});
    EXPECT_EQ(trusted.status, 0) << trusted.err;
    EXPECT_EQ(trusted.out,
              Ep("20190706", "https://v.youku.com/v_show/id_XNDI0MjY5NzM0OA.html") +
                  Ep("20190713", "https://v.youku.com/v_show/id_XNDI1OTQ3NjQ0OA.html"));
    EXPECT_EQ(trusted.err, "");

    // A CA file that is not there leaves the system's CAs, and says so.
    std::filesystem::remove(dir + "/test-ca.pem");
    const RunResult untrusted = Run({"--hosts", dir + "/site.ini", "--raw", page});
    EXPECT_EQ(untrusted.status, 0);
    EXPECT_EQ(untrusted.out, "");
    EXPECT_NE(untrusted.err.find("transport.caFile " + dir + "/test-ca.pem cannot be read"),
              std::string::npos)
        << untrusted.err;
}

TEST_F(ToolTest, VerboseTellsEachRequestWithItsStatusAndTime) {
    ServeTencent();
    const RunResult r = Run({"--raw", "--verbose", "--hosts", hostsFile, TencentPage()});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.out.empty());
    const std::string origin = "http://" + server.Host();
    const std::vector<std::string> lines = [&r] {
        std::vector<std::string> all;
        std::istringstream in(r.err);
        for (std::string line; std::getline(in, line);) {
            all.push_back(line);
        }
        return all;
    }();
    ASSERT_EQ(lines.size(), 2u) << r.err;
    // The time varies, so the line is checked up to the opening bracket and then again at its end.
    EXPECT_TRUE(lines[0].starts_with("velmora-episodes: velmora.http: GET " + origin +
                                     "/x/cover/rjae621myqca41h.html -> HTTP/1.1 200 OK ("))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" ms)")) << lines[0];
    EXPECT_NE(lines[1].find("/get_playsource?id=rjae621myqca41h"), std::string::npos) << lines[1];

    // A site that is not there: the failure and its cause, once per request.
    std::ofstream(dir + "/dead.ini") << "tencent.video = 127.0.0.1:1\n";
    // With this host setting the dead address still counts as a Tencent page, so the tool gets as
    // far as the request and exits with 0.
    const RunResult dead = Run({"--raw", "--verbose", "--hosts", dir + "/dead.ini",
                                "http://127.0.0.1:1/x/cover/rjae621myqca41h.html"});
    EXPECT_EQ(dead.status, 0);
    EXPECT_EQ(dead.out, "");
    EXPECT_NE(dead.err.find("velmora.http: GET http://127.0.0.1:1/x/cover/rjae621myqca41h.html "
                            "failed after "),
              std::string::npos)
        << dead.err;
    EXPECT_NE(dead.err.find("nothing could be sent"), std::string::npos) << dead.err;
}

TEST_F(ToolTest, HttpsInterfacesNeedTheTestCa) {
    // Youku's playlist interface is the https one.
    server.ServeFixture("/v_show/id_XNDI0MjY5NzM0OA==.html", "youku/show_variety.html");
    server.ServeFixture("/page/playlist", "youku/playlist_variety.json");
    const std::string page = http + "/v_show/id_XNDI0MjY5NzM0OA==.html";
    const std::string list = Ep("20190706", "https://v.youku.com/v_show/id_XNDI0MjY5NzM0OA.html") +
                             Ep("20190713", "https://v.youku.com/v_show/id_XNDI1OTQ3NjQ0OA.html");

    const RunResult trusted =
        Run({"--hosts", hostsFile, "--cacert", Certificates().CaFile(), "--raw", page});
    EXPECT_EQ(trusted.status, 0);
    EXPECT_EQ(trusted.out, list);
    EXPECT_EQ(server.Requests().size(), 2u);

    // Without the test CA the certificate check fails: the page is still supported, its list
    // is empty.
    const RunResult untrusted = Run({"--hosts", hostsFile, "--raw", page});
    EXPECT_EQ(untrusted.status, 0);
    EXPECT_EQ(untrusted.out, "");
}

TEST_F(ToolTest, SupportedPageWithoutEpisodesStillExitsZero) {
    // Nothing is served, so neither title nor list can be had; both lines are still printed, the
    // title's with nothing after the blank.
    const RunResult r = Run({"--hosts", hostsFile, TencentPage()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "site: 腾讯\ntitle: \nepisodes: 0\n");
}

TEST_F(ToolTest, UnsupportedPageExitsTwoWithEmptyOutput) {
    // The second address is Tencent's path in capitals at the right host, refused because
    // fragments are matched by case.
    for (const std::string& url :
         std::vector<std::string>{"https://home.example/index.html", http + "/X/COVER/a.html"}) {
        SCOPED_TRACE(url);
        for (const char* form : {"--raw", "--title", ""}) {
            std::vector<std::string> args = {"--hosts", hostsFile, url};
            // The empty form stands for the human one and adds no option; pushed as it is, it
            // would reach the tool as an empty argument.
            if (*form) {
                args.push_back(form);
            }
            const RunResult r = Run(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ToolTest, UsageErrorsExitSixtyFourWithAMessage) {
    std::ofstream(dir + "/bad.ini") << "tencent.video = 127.0.0.1:1\nyouku.nohost = x\n";
    // Eight of the eleven cases carry a recognisable address, so the empty request log at the end
    // shows that options and files are checked before anything is fetched. In bad.ini the first
    // line is valid and the second is not, and that is enough to refuse the file.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--raw"},
        {"--raw", "--title", TencentPage()},
        {"--json", "--raw", TencentPage()},
        {"--title", "--json", TencentPage()},
        {"--bogus", TencentPage()},
        {TencentPage(), TencentPage()},
        {"--hosts"},
        {"--hosts", dir + "/missing.ini", TencentPage()},
        {"--hosts", dir + "/bad.ini", TencentPage()},
        {"--cacert", dir + "/missing.pem", TencentPage()},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const std::string& a : args) {
            joined += a + " ";
        }
        SCOPED_TRACE(joined);
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 64);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: velmora-episodes"), std::string::npos);
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ToolTest, TerminalShowsWhichRequestOfHowMany) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "script(1) is needed to give the tool a terminal";
    }
    ServeTencent();
    // script runs the tool on a pseudo-terminal; the tool's stderr is that terminal.
    const RunResult r = Run({"--hosts", hostsFile, "--raw", TencentPage()}, "script -qec");
    // script's -e option passes on the exit status of the command given with -c, without which
    // this check would say nothing about the tool; -q leaves out script's own messages.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("request 1: " + TencentPage()), std::string::npos) << r.out;
    // The first line has no total and the second has one. Both arrive in out, not err, as script
    // copies the terminal to its standard output.
    EXPECT_NE(r.out.find("request 2 of 2: http://" + server.Host() + "/get_playsource?id="),
              std::string::npos)
        << r.out;

    // The human form reads the title from the page the list was built from: no third request.
    const RunResult human = Run({"--hosts", hostsFile, TencentPage()}, "script -qec");
    EXPECT_NE(human.out.find("request 2 of 2: "), std::string::npos) << human.out;
    EXPECT_EQ(human.out.find("request 3"), std::string::npos) << human.out;
}

}  // namespace
}  // namespace velmora::test
