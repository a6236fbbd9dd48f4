// Throughput of the text layer on page-sized inputs. "--write-inputs DIR" writes the same
// inputs as UTF-8 files for bench/text/compare, which runs the same work in node.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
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
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
