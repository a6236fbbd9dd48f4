// Throughput of the text layer on page-sized inputs. "--write-inputs DIR" writes the inputs of
// bench/text/compare (GBK pages and JSON answers); "--run DIR WORK SECONDS WARMUP" then makes one
// measurement of WORK on them (see Run), as bench/text/node_side.js does in node. CPU is the
// process's CPU seconds (every thread), WALL the elapsed seconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "bench_inputs.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/json_object.h"
#include "text/regex_object.h"

namespace velmora {
namespace {

constexpr size_t kMB = 1 << 20;
const char* const kPptvPattern = "\"url\":\"(.*?)\",[\\s|\\S]*?contentType\":0(.*?)\"[\\s|\\S]*?";

void BM_SearchForward(benchmark::State& state) {
    const std::string page = Utf8BytesToAnsi(bench::SearchPage(kMB));
    for (auto _ : state) {
        benchmark::DoNotOptimize(SearchForward(page, "data-vid=\""));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_SearchForward);

void BM_TextBetween(benchmark::State& state) {
    const std::string page = Utf8BytesToAnsi(bench::SearchPage(kMB));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            TextBetween(page, "data-vid=#\xD2\xFD\xBA\xC5", "#\xD2\xFD\xBA\xC5"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TextBetween);

void BM_Utf8BytesToAnsi(benchmark::State& state) {
    const std::string text = bench::ChineseText(5 * kMB);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Utf8BytesToAnsi(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8BytesToAnsi)->Unit(benchmark::kMillisecond);

// The decoding every RegexObject::Execute starts with.
void BM_AnsiToU16(benchmark::State& state) {
    const std::string page = Utf8BytesToAnsi(bench::PptvPage(kMB));
    for (auto _ : state) {
        benchmark::DoNotOptimize(AnsiToU16(page));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_AnsiToU16)->Unit(benchmark::kMillisecond);

// The form RegexObject::Execute decodes its subject with: into a buffer that is not filled first.
void BM_AnsiToU16Buffer(benchmark::State& state) {
    const std::string page =
        Utf8BytesToAnsi(bench::PptvPage(static_cast<size_t>(state.range(0)) * kMB));
    for (auto _ : state) {
        std::unique_ptr<char16_t[]> units;
        benchmark::DoNotOptimize(AnsiToU16(page, units));
        benchmark::DoNotOptimize(units.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_AnsiToU16Buffer)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_RegexPptv(benchmark::State& state) {
    const std::string page =
        Utf8BytesToAnsi(bench::PptvPage(static_cast<size_t>(state.range(0)) * kMB));
    int matches = 0;
    for (auto _ : state) {
        RegexObject regex;
        regex.Execute(kPptvPattern, page);
        matches = regex.MatchCount();
        benchmark::DoNotOptimize(regex.SubMatchText(matches, 1));
    }
    state.counters["matches"] = matches;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_RegexPptv)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_RegexPptvNoEntries(benchmark::State& state) {
    const std::string page =
        Utf8BytesToAnsi(bench::PptvPage(static_cast<size_t>(state.range(0)) * kMB, true));
    int matches = 0;
    for (auto _ : state) {
        RegexObject regex;
        regex.Execute(kPptvPattern, page);
        matches = regex.MatchCount();
    }
    state.counters["matches"] = matches;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_RegexPptvNoEntries)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_RegexPptv50MB(benchmark::State& state) {
    const std::string page = Utf8BytesToAnsi(bench::PptvPage(50 * kMB));
    int matches = 0;
    for (auto _ : state) {
        RegexObject regex;
        regex.Execute(kPptvPattern, page);
        matches = regex.MatchCount();
    }
    state.counters["matches"] = matches;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_RegexPptv50MB)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JsonParseList(benchmark::State& state) {
    const std::string json = Utf8BytesToAnsi(bench::JsonList(2 * kMB));
    for (auto _ : state) {
        JsonObject object;
        benchmark::DoNotOptimize(object.Parse(json));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_JsonParseList)->Unit(benchmark::kMillisecond);

void BM_JsonParseWideObject(benchmark::State& state) {
    const std::string json = Utf8BytesToAnsi(bench::JsonWideObject(2 * kMB));
    for (auto _ : state) {
        JsonObject object;
        benchmark::DoNotOptimize(object.Parse(json));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_JsonParseWideObject)->Unit(benchmark::kMillisecond);

// The sizes bench/text/compare runs, in MB.
constexpr size_t kRegexSizes[] = {1, 5};
constexpr size_t kJsonSizes[] = {1, 10, 50};

void WriteCompareInputs(const std::string& dir) {
    auto write = [&dir](const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    };
    std::string patterns;
    for (const bench::SitePattern& site : bench::SitePatterns()) {
        patterns += std::string(site.site) + "\t" + site.pattern + "\n";
        for (size_t mb : kRegexSizes) {
            write("regex_" + std::string(site.site) + "_" + std::to_string(mb) + ".gbk",
                  Utf8BytesToAnsi(bench::SitePage(site, mb * kMB)));
        }
    }
    write("patterns.tsv", patterns);
    for (size_t mb : kJsonSizes) {
        write("json_" + std::to_string(mb) + ".gbk", bench::JsonList(mb * kMB, true));
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// CPU time of the whole process (every thread), which other load on the machine barely moves.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Tally {
    long iterations = 0;
    double cpu = 0;
    double wall = 0;
};

// Runs `once` untimed until `warmup` CPU seconds have passed (at least once), then timed until
// `seconds` CPU seconds have passed (at least once).
template <typename Work>
Tally Measure(Work once, double seconds, double warmup) {
    const double warmupStart = ProcessCpuSeconds();
    do {
        once();
    } while (ProcessCpuSeconds() - warmupStart < warmup);
    Tally tally;
    const double cpuStart = ProcessCpuSeconds();
    const double wallStart = WallSeconds();
    do {
        once();
        ++tally.iterations;
        tally.cpu = ProcessCpuSeconds() - cpuStart;
    } while (tally.cpu < seconds);
    tally.wall = WallSeconds() - wallStart;
    return tally;
}

// One scan as a builder makes it: Execute, then every group of every match read as text.
long ScanPage(const std::string& pattern, const std::string& page, bool decoded,
              size_t& groupBytes) {
    RegexObject regex;
    if (decoded) {
        regex.ExecuteDecoded(pattern, page);
    } else {
        regex.Execute(pattern, page);
    }
    const int count = regex.MatchCount();
    const int groups = regex.GroupCount();
    for (int m = 1; m <= count; ++m) {
        for (int g = 1; g <= groups; ++g) {
            groupBytes += regex.SubMatchText(m, g).size();
        }
    }
    return count;
}

long ParseList(const std::string& text) {
    JsonObject json;
    json.Parse(text);
    return json.Count("data.videos");
}

// One measurement in a process of its own (bench/text/compare starts one per measurement), on the
// files of --write-inputs. Prints "COUNT ITERATIONS CPU WALL":
//   regex SITE MB            one scan of the site's MB page by its pattern (ScanPage)
//   regex-decoded SITE MB    the same on the decoded text, without the byte matcher
//   json MB                  JsonObject::Parse of the MB list answer, and the list's length
// and for "json-flat SMALL BIG" "COUNT CPU-PER-MB WALL-PER-MB" for each size, SMALL first: one
// BIG parse, then SMALL parses for as long, in turn, until each size had `seconds`, so each size
// runs right after the other.
int Run(const std::string& dir, const std::string& work, double seconds, double warmup) {
    std::istringstream words(work);
    std::string kind;
    words >> kind;
    size_t sink = 0;
    if (kind == "regex" || kind == "regex-decoded") {
        std::string site;
        size_t mb = 0;
        words >> site >> mb;
        const std::string page =
            ReadFile(dir + "/regex_" + site + "_" + std::to_string(mb) + ".gbk");
        std::string pattern;
        for (const bench::SitePattern& known : bench::SitePatterns()) {
            if (site == known.site) {
                pattern = Utf8BytesToAnsi(known.pattern);
            }
        }
        if (page.empty() || pattern.empty()) {
            std::cerr << "no page or pattern for " << work << "\n";
            return 2;
        }
        long count = 0;
        const bool decoded = kind == "regex-decoded";
        const Tally tally =
            Measure([&] { count = ScanPage(pattern, page, decoded, sink); }, seconds, warmup);
        benchmark::DoNotOptimize(sink);
        std::cout << count << " " << tally.iterations << " " << tally.cpu << " " << tally.wall
                  << std::endl;
        return 0;
    }
    if (kind == "json") {
        size_t mb = 0;
        words >> mb;
        const std::string text = ReadFile(dir + "/json_" + std::to_string(mb) + ".gbk");
        long count = 0;
        const Tally tally = Measure([&] { count = ParseList(text); }, seconds, warmup);
        std::cout << count << " " << tally.iterations << " " << tally.cpu << " " << tally.wall
                  << std::endl;
        return 0;
    }
    if (kind == "json-flat") {
        size_t smallMb = 0;
        size_t bigMb = 0;
        words >> smallMb >> bigMb;
        const std::string small = ReadFile(dir + "/json_" + std::to_string(smallMb) + ".gbk");
        const std::string big = ReadFile(dir + "/json_" + std::to_string(bigMb) + ".gbk");
        Tally smallTally;
        Tally bigTally;
        long smallCount = 0;
        long bigCount = 0;
        auto timed = [](Tally& tally, auto once) {
            const double cpu = ProcessCpuSeconds();
            const double wall = WallSeconds();
            once();
            tally.cpu += ProcessCpuSeconds() - cpu;
            tally.wall += WallSeconds() - wall;
            ++tally.iterations;
        };
        // One of each, untimed, so that neither size's first parse in the process is counted.
        smallCount = ParseList(small);
        bigCount = ParseList(big);
        while (smallTally.cpu < seconds || bigTally.cpu < seconds) {
            const double before = bigTally.cpu;
            timed(bigTally, [&] { bigCount = ParseList(big); });
            const double bigOnce = bigTally.cpu - before;
            const double smallUntil = smallTally.cpu + bigOnce;
            do {
                timed(smallTally, [&] { smallCount = ParseList(small); });
            } while (smallTally.cpu < smallUntil);
        }
        auto perMb = [](const Tally& tally, size_t mb) {
            const double units = static_cast<double>(tally.iterations * static_cast<long>(mb));
            return std::to_string(tally.cpu / units) + " " + std::to_string(tally.wall / units);
        };
        std::cout << smallCount << " " << perMb(smallTally, smallMb) << " " << bigCount << " "
                  << perMb(bigTally, bigMb) << std::endl;
        return 0;
    }
    std::cerr << "unknown work " << work << "\n";
    return 2;
}

void WriteInputs(const std::string& dir) {
    auto write = [&dir](const char* name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    };
    write("search_1.txt", bench::SearchPage(kMB));
    write("chinese_5.txt", bench::ChineseText(5 * kMB));
    write("pptv_1.txt", bench::PptvPage(kMB));
    write("pptv_5.txt", bench::PptvPage(5 * kMB));
    write("pptv_noentries_1.txt", bench::PptvPage(kMB, true));
    write("json_list_2.json", bench::JsonList(2 * kMB));
    write("json_wide_2.json", bench::JsonWideObject(2 * kMB));
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0) {
        velmora::WriteInputs(argv[2]);
        velmora::WriteCompareInputs(argv[2]);
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "--run") == 0) {
        return velmora::Run(argv[2], argv[3], std::atof(argv[4]), std::atof(argv[5]));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
