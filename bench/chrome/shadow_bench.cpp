// Cost of the drop shadow: drawing the ring per style into an image, and what a host move or
// resize costs on a real X server (a private Xvfb when no DISPLAY is set) with the shadow attached.
// A move only re-places the ring; a resize redraws it, and its iteration ends only when the host
// and the shadow window have both painted and the X server has taken the pixels. The same resize
// of the same host without a shadow shows the shadow's share. Each run prints its paint counts
// and fails when an iteration did not paint.
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

#include "chrome/shadow.h"
#include "windows/real_display.h"

using namespace velmora;
using velmora::bench::PaintCounter;

namespace {

// A frameless host painting a plain background, as the main window does beneath its content.
struct Host {
    std::unique_ptr<QWidget> window;
    std::unique_ptr<PaintCounter> hostPaints;
    std::unique_ptr<PaintCounter> shadowPaints;  // null without a shadow
};

// Shown and exposed; the shadow (when size > 0) exposed and painted once too. Null window when
// the X server never showed them.
Host MakeHost(quint32 colour, int size) {
    Host host;
    host.window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    host.window->setGeometry(100, 100, 1280, 810);
    host.window->setAutoFillBackground(true);
    host.window->setPalette(QPalette(QColor(236, 238, 242)));
    host.hostPaints = std::make_unique<PaintCounter>(host.window.get());
    if (size > 0) {
        AttachShadow(host.window.get(), colour, size);
        host.shadowPaints = std::make_unique<PaintCounter>(ShadowWindowFor(host.window.get()));
    }
    bool shown = velmora::bench::ShowExposed(*host.window, *host.hostPaints);
    if (shown && host.shadowPaints) {
        QWidget* shadow = ShadowWindowFor(host.window.get());
        shown = velmora::bench::RunEventsUntil([&] {
            return shadow->isVisible() && shadow->windowHandle()->isExposed() &&
                   host.shadowPaints->paints > 0;
        });
    }
    if (!shown) {
        host.window.reset();
    }
    return host;
}

// args: shadow size, colour (0 = built-in image for 5 and 10). The ring drawn into an image,
// nothing sent to the screen.
void BM_RenderShadow(benchmark::State& state) {
    Host host = MakeHost(static_cast<quint32>(state.range(1)), static_cast<int>(state.range(0)));
    if (!host.window) {
        state.SkipWithError("the host or its shadow was never exposed");
        return;
    }
    const int s = static_cast<int>(state.range(0));
    for (auto _ : state) {
        RenderShadow(host.window.get(), 1280 + 2 * s, 810 + 2 * s);
        benchmark::DoNotOptimize(RenderedShadowImage(host.window.get()).constBits());
    }
}
BENCHMARK(BM_RenderShadow)
    ->ArgNames({"size", "colour"})
    ->Args({10, 0})
    ->Args({5, 0})
    ->Args({8, 0xFF})
    ->Args({20, 0xFF})
    ->Unit(benchmark::kMicrosecond);

// A move: the shadow follows, nothing is redrawn. Ends when the shadow stands at its new place
// and the X server has taken the requests.
void BM_HostMove(benchmark::State& state) {
    Host host = MakeHost(0, 10);
    if (!host.window) {
        state.SkipWithError("the host or its shadow was never exposed");
        return;
    }
    QWidget* shadow = ShadowWindowFor(host.window.get());
    const int shadowPaintsBefore = host.shadowPaints->paints;
    bool followed = true;
    int step = 0;
    const velmora::bench::XServerCpu server;
    for (auto _ : state) {
        const int x = 100 + (step & 1);
        host.window->move(x, 100);
        followed =
            velmora::bench::RunEventsUntil([&] { return shadow->x() == x - 10; }) && followed;
        QGuiApplication::sync();
        ++step;
    }
    server.Report(state);
    state.counters["shadow_paints"] = host.shadowPaints->paints - shadowPaintsBefore;
    if (!followed) {
        state.SkipWithError("the shadow did not follow a move");
    }
}
BENCHMARK(BM_HostMove)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A resize, painted: the host repaints, the shadow redraws its ring and repaints. args: shadow
// size (0 = no shadow: the same resize of the same host alone).
void BM_HostResize(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    Host host = MakeHost(0, size);
    if (!host.window) {
        state.SkipWithError("the host or its shadow was never exposed");
        return;
    }
    const int hostBefore = host.hostPaints->paints;
    const int shadowBefore = host.shadowPaints ? host.shadowPaints->paints : 0;
    bool painted = true;
    int step = 0;
    const velmora::bench::XServerCpu server;
    for (auto _ : state) {
        const int hostCount = host.hostPaints->paints;
        host.window->resize(1281 - (step & 1), 810);
        if (host.shadowPaints) {
            painted = velmora::bench::WaitForPaints(
                          {{host.hostPaints.get(), hostCount},
                           {host.shadowPaints.get(), host.shadowPaints->paints}}) &&
                      painted;
        } else {
            painted =
                velmora::bench::WaitForPaints({{host.hostPaints.get(), hostCount}}) && painted;
        }
        ++step;
    }
    server.Report(state);
    const int hostPaints = host.hostPaints->paints - hostBefore;
    const int shadowPaints = host.shadowPaints ? host.shadowPaints->paints - shadowBefore : 0;
    state.counters["host_paints"] = hostPaints;
    state.counters["shadow_paints"] = shadowPaints;
    if (!painted || hostPaints < state.iterations() ||
        (host.shadowPaints && shadowPaints < state.iterations())) {
        state.SkipWithError("an iteration ended without the host and its shadow painting");
    }
}
BENCHMARK(BM_HostResize)
    ->ArgNames({"shadow"})
    ->Arg(10)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!velmora::bench::UseRealXServer()) {
        return 1;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReleaseShadowImages();
    return 0;
}
