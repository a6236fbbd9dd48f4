// The history window and the recording rule at 10,000 entries: filling the list from the file and
// painting it, and recording a new title (a search of the whole text and a rewrite of the file) or
// a known one. The window is shown on a real X server (a private Xvfb when no DISPLAY is set);
// each painted iteration waits for the list's paint event and for the X server to take the pixels,
// and the run fails when an iteration did not paint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QScreen>
#include <fstream>

#include "real_display.h"
#include "text/encoding.h"
#include "windows/history_window.h"
#include "windows/test_host.h"

namespace {

using velmora::bench::PaintCounter;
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

// Pixels of the list as the X server holds them that are lighter than the window's dark
// background: the titles and addresses drawn. None means the rows never reached the screen.
int TextPixelsOnScreen(velmora::HistoryWindow& window) {
    QListView* list = window.List();
    const QRect area(list->viewport()->mapTo(&window, QPoint(0, 0)), list->viewport()->size());
    const QImage shot =
        window.screen()
            ->grabWindow(window.winId(), area.x(), area.y(), area.width(), area.height())
            .toImage();
    int lit = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            lit += qRed(p) > 0x80 && qGreen(p) > 0x80 && qBlue(p) > 0x80;
        }
    }
    return lit;
}

// Shared by the painted benchmarks: the window shown and exposed, then `step` per iteration,
// which must end in a paint of the list. Reports the paints per run and the text on screen.
void RunPainted(benchmark::State& state, const char* name, void (*step)(velmora::HistoryWindow&)) {
    TestHost host;
    Prepare(host, static_cast<int>(state.range(0)));
    velmora::HistoryWindow window(host, nullptr);
    PaintCounter listPaints(window.List()->viewport());
    if (!velmora::bench::ShowExposed(window, listPaints)) {
        state.SkipWithError("the history window was never exposed and painted");
        return;
    }
    const int before = listPaints.paints;
    bool painted = true;
    const velmora::bench::XServerCpu server;
    for (auto _ : state) {
        const int count = listPaints.paints;
        step(window);
        painted = velmora::bench::WaitForPaints({{&listPaints, count}}) && painted;
    }
    server.Report(state);
    const int paints = listPaints.paints - before;
    const int lit = TextPixelsOnScreen(window);
    state.counters["paints"] = paints;
    state.counters["paints_per_iter"] =
        benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
    state.counters["text_pixels"] = lit;
    // For looking at what the run left on screen: VELMORA_BENCH_SCREENSHOT=DIR.
    const QString shots = qEnvironmentVariable("VELMORA_BENCH_SCREENSHOT");
    if (!shots.isEmpty()) {
        window.screen()
            ->grabWindow(window.winId())
            .save(
                QStringLiteral("%1/%2_%3.png").arg(shots, QLatin1String(name)).arg(state.range(0)));
    }
    if (!painted || paints < state.iterations()) {
        state.SkipWithError("an iteration ended without the list painting");
    } else if (lit == 0) {
        state.SkipWithError("the screen shows no rows in the list");
    }
}

// Reading the file into the list, laying out and painting the visible rows: what opening the
// window or a change of the history costs on screen.
void BM_FillHistoryList(benchmark::State& state) {
    RunPainted(state, "fill", [](velmora::HistoryWindow& window) { window.FillHistoryList(); });
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillHistoryList)->Arg(100)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Painting the visible rows again with nothing changed: the share of painting in the above.
void BM_RepaintHistoryList(benchmark::State& state) {
    RunPainted(state, "repaint",
               [](velmora::HistoryWindow& window) { window.List()->viewport()->update(); });
}
BENCHMARK(BM_RepaintHistoryList)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// A title that is new: the whole text is searched, a line is added and the file rewritten.
void BM_RecordNewTitle(benchmark::State& state) {
    TestHost host;
    Prepare(host, static_cast<int>(state.range(0)));
    const std::string base = host.historyText;
    host.Session().SetTitle(velmora::Utf8TextToAnsi("没有记录的剧"));
    for (auto _ : state) {
        host.historyText = base;
        host.Session().MainFrameAt(host.prefix + "http://new");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(base.size()));
}
BENCHMARK(BM_RecordNewTitle)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// A title already present near the end: nothing is added, the file is still rewritten.
void BM_RecordKnownTitle(benchmark::State& state) {
    TestHost host;
    Prepare(host, static_cast<int>(state.range(0)));
    host.Session().SetTitle(velmora::Utf8TextToAnsi("剧集1----"));
    for (auto _ : state) {
        host.Session().MainFrameAt(host.prefix + "http://known");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(host.historyText.size()));
}
BENCHMARK(BM_RecordKnownTitle)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!velmora::bench::UseRealXServer()) {
        return 1;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
