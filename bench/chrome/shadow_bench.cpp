// Cost of the drop shadow: drawing the ring per style, and what a host move or resize costs with
// the shadow attached (a move only re-places the ring; a resize redraws it).
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

#include "chrome/shadow.h"

using namespace velmora;

namespace {

std::unique_ptr<QWidget> MakeHost(quint32 colour, int size) {
    auto host = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    host->setGeometry(100, 100, 1280, 810);
    AttachShadow(host.get(), colour, size);
    host->show();
    return host;
}

// args: shadow size, colour (0 = built-in image for 5 and 10)
void BM_RenderShadow(benchmark::State& state) {
    auto host = MakeHost(static_cast<quint32>(state.range(1)), static_cast<int>(state.range(0)));
    const int s = static_cast<int>(state.range(0));
    for (auto _ : state) {
        RenderShadow(host.get(), 1280 + 2 * s, 810 + 2 * s);
        benchmark::DoNotOptimize(RenderedShadowImage(host.get()).constBits());
    }
}
BENCHMARK(BM_RenderShadow)
    ->ArgNames({"size", "colour"})
    ->Args({10, 0})
    ->Args({5, 0})
    ->Args({8, 0xFF})
    ->Args({20, 0xFF})
    ->Unit(benchmark::kMicrosecond);

void BM_HostMove(benchmark::State& state) {
    auto host = MakeHost(0, 10);
    int step = 0;
    for (auto _ : state) {
        host->move(100 + (step & 1), 100);
        ++step;
    }
}
BENCHMARK(BM_HostMove)->Unit(benchmark::kMicrosecond);

void BM_HostResize(benchmark::State& state) {
    auto host = MakeHost(0, 10);
    int step = 0;
    for (auto _ : state) {
        host->resize(1280 + (step & 1), 810);
        ++step;
    }
}
BENCHMARK(BM_HostResize)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReleaseShadowImages();
    return 0;
}
