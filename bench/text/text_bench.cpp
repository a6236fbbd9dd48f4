// Throughput of the text layer on page-sized inputs. "--write-inputs DIR" writes the inputs of
// bench/text/compare (GBK pages and JSON answers); "--serve DIR" then reads commands from standard
// input and times the work on them, as bench/text/node_side.js does in node:
//   regex SITE MB N   RegexObject::Execute of the site's pattern over its MB page, N times, and
//                     every group of every match read; answers "MATCHES CPU WALL"
//   json MB N         JsonObject::Parse of the MB list answer N times; answers "VIDEOS CPU WALL"
// CPU is the process's CPU seconds over the N runs, WALL the elapsed seconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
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

int Serve(const std::string& dir) {
    std::map<std::string, std::string> files;
    auto file = [&](const std::string& name) -> const std::string& {
        auto found = files.find(name);
        if (found == files.end()) {
            found = files.emplace(name, ReadFile(dir + "/" + name)).first;
        }
        return found->second;
    };
    std::map<std::string, std::string> patterns;
    for (const bench::SitePattern& site : bench::SitePatterns()) {
        patterns[site.site] = Utf8BytesToAnsi(site.pattern);
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream command(line);
        std::string kind;
        std::string site;
        size_t mb = 0;
        long iterations = 0;
        command >> kind;
        if (kind.starts_with("regex")) {
            command >> site;
        }
        command >> mb >> iterations;
        long count = 0;
        size_t groupBytes = 0;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCpuSeconds();
        if (kind == "regex" || kind == "regex-decoded") {
            const std::string& page = file("regex_" + site + "_" + std::to_string(mb) + ".gbk");
            const std::string& pattern = patterns[site];
            for (long i = 0; i < iterations; ++i) {
                RegexObject regex;
                if (kind == "regex") {
                    regex.Execute(pattern, page);
                } else {
                    regex.ExecuteDecoded(pattern, page);
                }
                count = regex.MatchCount();
                const int groups = regex.GroupCount();
                for (int m = 1; m <= count; ++m) {
                    for (int g = 1; g <= groups; ++g) {
                        groupBytes += regex.SubMatchText(m, g).size();
                    }
                }
            }
        } else if (kind == "json") {
            const std::string& text = file("json_" + std::to_string(mb) + ".gbk");
            for (long i = 0; i < iterations; ++i) {
                JsonObject json;
                json.Parse(text);
                count = json.Count("data.videos");
            }
        } else {
            std::cout << "error unknown command" << std::endl;
            continue;
        }
        const double cpu = ProcessCpuSeconds() - cpuStart;
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(groupBytes);
        std::cout << count << " " << cpu << " " << seconds.count() << std::endl;
    }
    return 0;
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
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
        return velmora::Serve(argv[2]);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
