// velmora-episodes: shows what the program sees of a video page (its site, title and episode
// list), for people checking a site after it changed.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "episodes/episodes.h"
#include "http/transport.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/log.h"
#include "text/settings_text.h"
#include "velmora_version.h"

namespace {

using namespace velmora;

// Help and version requests end with this status too. An unreadable --hosts or --cacert file
// counts as a usage error, so it gives 64 and not 2.
constexpr int kExitSupported = 0;
constexpr int kExitNotSupported = 2;
constexpr int kExitUsage = 64;

constexpr char kUsage[] =
    "usage: velmora-episodes [--hosts FILE] [--cacert FILE] [--raw | --title | --json]\n"
    "                        [--verbose] URL\n"
    "       velmora-episodes --help | --version\n"
    "  --hosts FILE   settings file of host overrides (settings/*.ini): lines\n"
    "                 \"name = value\", '#' comments; its transport.caFile is read\n"
    "                 from the file's folder\n"
    "  --cacert FILE  extra CA certificates (PEM) trusted for https, besides the system's\n"
    "  --raw          print exactly the episode list bytes (GBK, CR LF lines)\n"
    "  --title        print exactly the title bytes (GBK)\n"
    "  --json         print one JSON document (UTF-8): site, title and the episodes in order,\n"
    "                 each with its label and address\n"
    "  (none of them) print the site, the title and the numbered episodes in UTF-8\n"
    "  --verbose      print each HTTP request with its status and time to stderr\n"
    "  --help         print this help and exit\n"
    "  --version      print the version and exit\n"
    "exit status: 0 a supported page, 2 not a supported page, 64 a usage error\n";

// Returns the status so that main can report and leave in one statement. The text goes to stderr,
// which keeps stdout free for the page's data.
int UsageError(const std::string& message) {
    std::cerr << "velmora-episodes: " << message << "\n" << kUsage;
    return kExitUsage;
}

// Binary mode hands the bytes over unchanged. If the file cannot be opened, out keeps its old
// value; an empty file counts as read and leaves out empty.
bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return !in.bad();
}

// Counts the requests of a build and, on a terminal, says which one is under way.
class ProgressFetcher final : public Fetcher {
public:
    // Only a reference to inner is kept, so inner must outlive this object.
    ProgressFetcher(Fetcher& inner, bool show) : m_inner(inner), m_show(show) {}

    std::string GetBytes(const std::string& url) override {
        Announce(url);
        return m_inner.GetBytes(url);
    }
    std::string WebGet(const std::string& url) override {
        Announce(url);
        return m_inner.WebGet(url);
    }
    std::string InetGet(const std::string& url, int method) override {
        Announce(url);
        return m_inner.InetGet(url, method);
    }
    // The count is of requests still to come, so it is added to those already started. With 3
    // done, a count of 5 makes the total 8; a later count of 2 after 4 done would give 6 and
    // leaves 8 standing. The total never shrinks, and zero or negative counts change nothing.
    void ExpectMoreRequests(int count) override {
        if (count > 0 && m_done + count > m_total) {
            m_total = m_done + count;
        }
    }

private:
    // Runs before the request is passed on, so the line is visible while the request is still
    // waiting. Counting goes on even when nothing is shown.
    void Announce(const std::string& url) {
        ++m_done;
        if (!m_show) {
            return;
        }
        std::cerr << "velmora-episodes: request " << m_done;
        // Without an expected total, or once the requests have outrun it, the line gives the
        // number alone and avoids something like "3 of 2".
        if (m_total >= m_done) {
            std::cerr << " of " << m_total;
        }
        std::cerr << ": " << AnsiToUtf8(url) << std::endl;
    }

    Fetcher& m_inner;
    bool m_show;
    int m_done = 0;
    int m_total = 0;
};

enum class Output { kHuman, kRaw, kTitle, kJson };

// A JSON string: quotes, backslashes and control characters escaped; the UTF-8 text otherwise
// as it is.
std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative: 0xE4 would be -28, pass the
        // test for below 0x20 and be escaped as a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The label is what stands before the first "----"; the address is all that follows.
void SplitEpisode(const std::string& line, std::string& label, std::string& address) {
    // The search can run on GBK bytes: '-' is 0x2D, and the second byte of a GBK character is 0x40
    // or higher, so a match never starts inside a character.
    const size_t separator = line.find("----");
    label = separator == std::string::npos ? line : line.substr(0, separator);
    address = separator == std::string::npos ? std::string() : line.substr(separator + 4);
}

// A path in a settings file is read from the file's own folder unless it is absolute.
std::string SettingsRelative(const std::string& settingsFile, const std::string& path) {
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    const size_t slash = settingsFile.rfind('/');
    return slash == std::string::npos ? path : settingsFile.substr(0, slash + 1) + path;
}

// --verbose: the log seam's lines (each HTTP exchange with its status and time) on stderr.
void PrintLogLine(LogCategory category, LogLevel, std::string_view message) {
    const std::string line = std::string("velmora-episodes: ") + LogCategoryName(category) + ": " +
                             AnsiToUtf8(std::string(message)) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

// Works in a fixed order: options, host settings, CA file, log sink, page check, then fetching and
// printing. The CA file and the log sink are set before the fetcher is used, so that they apply to
// its requests.
int main(int argc, char** argv) {
    std::string hostsFile;
    std::string caFile;
    std::string url;
    bool haveUrl = false;
    Output output = Output::kHuman;
    bool outputChosen = false;

    bool verbose = false;

    // A pass of its own, so that --help and --version win wherever they stand, even after an
    // unknown option or in the place of another option's file name.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitSupported;
        }
        if (arg == "--version") {
            std::fputs("velmora-episodes " VELMORA_VERSION "\n", stdout);
            return kExitSupported;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--hosts" || arg == "--cacert") {
            // The next argument is taken as the file whatever it looks like, and ++i keeps the
            // loop from reading it again. If an option is repeated, its last file counts.
            if (i + 1 >= argc) {
                return UsageError(arg + " needs a file");
            }
            (arg == "--hosts" ? hostsFile : caFile) = argv[++i];
        } else if (arg == "--raw" || arg == "--title" || arg == "--json") {
            const Output chosen = arg == "--raw"     ? Output::kRaw
                                  : arg == "--title" ? Output::kTitle
                                                     : Output::kJson;
            // Repeating the same switch is allowed. outputChosen is needed because output starts
            // as kHuman, which would otherwise clash with the first switch given.
            if (outputChosen && chosen != output) {
                return UsageError("--raw, --title and --json exclude each other");
            }
            output = chosen;
            outputChosen = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else if (haveUrl) {
            return UsageError("one URL only");
        } else {
            url = arg;
            haveUrl = true;
        }
    }
    if (!haveUrl || url.empty()) {
        return UsageError("a URL is needed");
    }

    SiteHosts hosts;
    std::string settingsCaFile;
    if (!hostsFile.empty()) {
        std::string text;
        if (!ReadFile(hostsFile, text)) {
            return UsageError("cannot read " + hostsFile);
        }
        std::vector<std::string> errors;
        ReadSettingsText(
            text,
            [&hosts, &settingsCaFile](const std::string& name, const std::string& value) {
                if (name == "transport.caFile") {
                    // Only noted here, because --cacert takes precedence over it and its path
                    // still has to be resolved against the settings file's folder.
                    settingsCaFile = value;
                    return true;
                }
                // The service's hosts: the program's own, which no page of a site leads to.
                if (name == "service.config" || name == "service.officialSite" ||
                    name == "service.resolver") {
                    // Returning true accepts these names without using them, so a settings file
                    // that holds them can be given here as it is.
                    return true;
                }
                return SetSiteHost(hosts, name, value);
            },
            &errors);
        // All errors are gathered into one message, a line for each with the file's name, so that
        // they can be corrected in one go.
        if (!errors.empty()) {
            std::string message;
            for (const std::string& error : errors) {
                message += (message.empty() ? "" : "\n") + hostsFile + ": " + error;
            }
            return UsageError(message);
        }
    }
    if (!caFile.empty()) {
        // Read only to find out early whether the file can be read; the contents are dropped and
        // the path is what gets passed on. A file named on the command line must be readable,
        // while one named in the settings only brings a warning.
        std::string pem;
        if (!ReadFile(caFile, pem)) {
            return UsageError("cannot read " + caFile);
        }
        SetExtraCaFile(caFile);
    } else if (!settingsCaFile.empty()) {
        // The program finds it in its own folder; a settings file names it beside itself.
        const std::string path = SettingsRelative(hostsFile, settingsCaFile);
        std::string pem;
        if (!ReadFile(path, pem)) {
            // As the program does: the system's CAs still decide.
            std::cerr << "velmora-episodes: " << hostsFile << ": transport.caFile " << path
                      << " cannot be read; only the system's CAs are trusted\n";
        }
        SetExtraCaFile(path);
    }

    if (verbose) {
        SetLogSink(&PrintLogLine);
    }

    // The program works on GBK texts; the command line speaks UTF-8.
    const std::string pageUrl = Utf8BytesToAnsi(url);
    std::string site;
    // An unsupported page ends here, before the fetcher is made, with the exit status as this
    // tool's only answer. Otherwise site now holds the name used below.
    if (ClassifyVideoPage(pageUrl, hosts, site) == 0) {
        return kExitNotSupported;
    }

    // Progress lines appear only when stderr is a terminal, so a redirected stderr does not
    // collect them.
    ProgressFetcher fetcher(NetworkFetcher(), isatty(STDERR_FILENO) == 1);
    if (output == Output::kTitle) {
        const std::string title = FetchShowTitle(pageUrl, site, fetcher);
        // Written by size with no line end added, so the output holds the title's bytes and
        // nothing else.
        std::fwrite(title.data(), 1, title.size(), stdout);
        return kExitSupported;
    }
    // The list and the title as the program gets them: the show's page fetched once for both.
    const ShowDetails details = BuildShowDetails(site, pageUrl, hosts, fetcher);
    const std::string& list = details.episodeList;
    if (output == Output::kRaw) {
        std::fwrite(list.data(), 1, list.size(), stdout);
        return kExitSupported;
    }

    const std::string& title = details.title;
    const std::vector<std::string> lines = SplitLines(list);
    std::string label;
    std::string address;
    if (output == Output::kJson) {
        // Each text is converted to UTF-8 before it is escaped. The second byte of a GBK character
        // can be 0x5C, the backslash, and escaping first would split such a character.
        std::string json = "{\"site\": " + JsonString(AnsiToUtf8(site)) +
                           ", \"title\": " + JsonString(AnsiToUtf8(title)) + ", \"episodes\": [";
        for (size_t i = 0; i < lines.size(); ++i) {
            SplitEpisode(lines[i], label, address);
            json += std::string(i == 0 ? "" : ", ") +
                    "{\"label\": " + JsonString(AnsiToUtf8(label)) +
                    ", \"address\": " + JsonString(AnsiToUtf8(address)) + "}";
        }
        json += "]}\n";
        std::fwrite(json.data(), 1, json.size(), stdout);
        return kExitSupported;
    }
    std::ostringstream out;
    out << "site: " << AnsiToUtf8(site) << "\n";
    out << "title: " << AnsiToUtf8(title) << "\n";
    // A supported page with no episodes prints 0 here and no rows, and still exits with 0.
    out << "episodes: " << lines.size() << "\n";
    int number = 0;
    for (const std::string& line : lines) {
        SplitEpisode(line, label, address);
        out << ++number << "\t" << AnsiToUtf8(label) << "\t" << AnsiToUtf8(address) << "\n";
    }
    const std::string text = out.str();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitSupported;
}
