// The history window and the recording rule at 10,000 entries: filling the list from the file,
// and recording a new title (a search of the whole text and a rewrite of the file) or a known one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <fstream>

#include "text/encoding.h"
#include "windows/history_file.h"
#include "windows/history_window.h"
#include "windows/test_host.h"

namespace {

using velmora::testing::TestHost;

std::string History(int entries) {
    std::string text;
    for (int i = entries; i >= 1; --i) {
        text += velmora::Utf8TextToAnsi("剧集") + std::to_string(i) +
                "----https://v.qq.com/x/cover/" + std::to_string(i) + ".html\r\n";
    }
    return text;
}

void Prepare(TestHost& host, int entries) {
    host.historyText = History(entries);
    std::ofstream(host.HistoryFilePath(), std::ios::binary) << host.historyText;
}

void BM_FillHistoryList(benchmark::State& state) {
    TestHost host;
    Prepare(host, static_cast<int>(state.range(0)));
    velmora::HistoryWindow window(host, nullptr);
    window.show();
    for (auto _ : state) {
        window.FillHistoryList();
        // Includes laying out and painting the visible rows once.
        window.List()->repaint();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillHistoryList)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// A title that is new: the whole text is searched, a line is added and the file rewritten.
void BM_RecordNewTitle(benchmark::State& state) {
    TestHost host;
    Prepare(host, static_cast<int>(state.range(0)));
    const std::string base = host.historyText;
    host.title = velmora::Utf8TextToAnsi("没有记录的剧");
    for (auto _ : state) {
        host.historyText = base;
        velmora::RecordResolverAddress(host, host.prefix + "http://new");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(base.size()));
}
BENCHMARK(BM_RecordNewTitle)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// A title already present near the end: nothing is added, the file is still rewritten.
void BM_RecordKnownTitle(benchmark::State& state) {
    TestHost host;
    Prepare(host, static_cast<int>(state.range(0)));
    host.title = velmora::Utf8TextToAnsi("剧集1----");
    for (auto _ : state) {
        velmora::RecordResolverAddress(host, host.prefix + "http://known");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(host.historyText.size()));
}
BENCHMARK(BM_RecordKnownTitle)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
