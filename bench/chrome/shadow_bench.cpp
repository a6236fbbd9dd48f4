// Cost of the drop shadow: drawing the ring per style into an image, and what a host move or
// resize costs on a real X server (a private Xvfb when no DISPLAY is set) with the shadow attached.
// The main window's shadow is painted by the window itself in a margin around its surface
// (FramedWindow); a host of any other kind gets a shadow window of its own, which a move only
// re-places. A resize redraws the ring, and its iteration ends only when the host and the ring
// have both painted and the X server has taken the pixels. The same resize of the same host
// without a shadow shows the shadow's share, and the same ring drawn straight onto a bare window
// beside the host (no image kept between resizes) is the anchor of bench/chrome/compare. Each run
// prints its paint counts and fails when an iteration did not paint.
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "chrome/framed_window.h"
#include "chrome/shadow.h"
#include "windows/real_display.h"

using namespace velmora;
using velmora::bench::PaintCounter;

namespace {

// The anchor: the same 10-pixel built-in ring as a bare window of the same kind, placed and
// masked as ours is, drawing the nine parts straight onto the window in its paint event.
class PlainShadow : public QWidget {
public:
    explicit PlainShadow(QWidget* host)
        : QWidget(host, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                            Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
          m_host(host) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (!ShadowImage10().Image()) {
            ShadowImage10().LoadFromBytes(BuiltInShadowPng(10));
        }
        host->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
            event->type() == QEvent::Show) {
            const QRect r = m_host->frameGeometry();
            const QRect placed = r.adjusted(-kSize, -kSize, kSize, kSize);
            if (geometry() != placed) {
                setGeometry(placed);
                setMask(QRegion(0, 0, placed.width(), placed.height())
                            .subtracted(QRegion(kSize, kSize, r.width(), r.height())));
            }
            if (!isVisible()) {
                show();
            }
        }
        return false;
    }
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(event->rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        DrawNineSlice(painter, *ShadowImage10().Image(), 0, 0, width(), height());
    }

private:
    static constexpr int kSize = 10;
    QWidget* m_host;
};

enum class ShadowKind { None, Ours, Plain, Framed };

// The main window's kind: the ring in its own margin, its surface painting a plain background.
class FramedHost : public FramedWindow {
protected:
    void PaintSurface(QPainter& painter, const QRect& rect) override {
        painter.fillRect(rect, QColor(236, 238, 242));
    }
};

// A frameless host painting a plain background, as the main window does beneath its content.
struct Host {
    std::unique_ptr<QWidget> window;
    QWidget* shadow = nullptr;   // the widget that paints the ring
    QWidget* content = nullptr;  // the widget that paints the host's own surface
    std::unique_ptr<PaintCounter> hostPaints;
    std::unique_ptr<PaintCounter> shadowPaints;  // null without a shadow

    // The host as the user sees it takes this size.
    void Resize(int width, int height) {
        if (auto* framed = qobject_cast<FramedWindow*>(window.get())) {
            framed->ResizeSurface(QSize(width, height));
        } else {
            window->resize(width, height);
        }
    }
};

// Shown and exposed; the shadow (when there is one) exposed and painted once too. Null window
// when the X server never showed them.
Host MakeHost(quint32 colour, int size, ShadowKind kind = ShadowKind::Ours) {
    Host host;
    if (kind == ShadowKind::Framed) {
        auto framed = std::make_unique<FramedHost>();
        framed->SetSurfaceGeometry(QRect(100, 100, 1280, 810));
        AttachShadow(framed.get(), colour, size);
        host.content = framed->Surface();
        host.shadow = framed.get();
        host.window = std::move(framed);
    } else {
        host.window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        host.window->setGeometry(100, 100, 1280, 810);
        host.window->setAutoFillBackground(true);
        host.window->setPalette(QPalette(QColor(236, 238, 242)));
        host.content = host.window.get();
    }
    host.hostPaints = std::make_unique<PaintCounter>(host.content);
    if (kind == ShadowKind::Ours && size > 0) {
        AttachShadow(host.window.get(), colour, size);
        host.shadow = ShadowWindowFor(host.window.get());
    } else if (kind == ShadowKind::Plain) {
        host.shadow = new PlainShadow(host.window.get());
    }
    if (host.shadow) {
        host.shadowPaints = std::make_unique<PaintCounter>(host.shadow);
    }
    bool shown = velmora::bench::ShowExposed(*host.window, *host.hostPaints);
    if (shown && host.shadowPaints) {
        QWidget* shadow = host.shadow;
        shown = velmora::bench::RunEventsUntil([&] {
            return shadow->isVisible() && shadow->window()->windowHandle()->isExposed() &&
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
        // 101, 100, 101...: the host starts at 100, so every step is a move.
        const int x = 101 - (step & 1);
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

// One painted resize: the host alternates between two widths; returns false when the host or
// its shadow did not paint.
bool PaintedResize(Host& host, int step) {
    const int hostCount = host.hostPaints->paints;
    if (!host.shadowPaints) {
        host.Resize(1281 - (step & 1), 810);
        return velmora::bench::WaitForPaints({{host.hostPaints.get(), hostCount}});
    }
    const int shadowCount = host.shadowPaints->paints;
    host.Resize(1281 - (step & 1), 810);
    return velmora::bench::WaitForPaints(
        {{host.hostPaints.get(), hostCount}, {host.shadowPaints.get(), shadowCount}});
}

// A resize, painted: the host repaints, the shadow redraws its ring and repaints.
void BM_HostResize(benchmark::State& state, ShadowKind kind) {
    Host host = MakeHost(0, 10, kind);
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
        painted = PaintedResize(host, step++) && painted;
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
// The main window's shadow: the ring in the window's own margin.
BENCHMARK_CAPTURE(BM_HostResize, framed_window, ShadowKind::Framed)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
// A shadow window of its own around any other host.
BENCHMARK_CAPTURE(BM_HostResize, our_shadow, ShadowKind::Ours)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
// The same ring drawn straight onto a bare window: the anchor of bench/chrome/compare.
BENCHMARK_CAPTURE(BM_HostResize, plain_shadow, ShadowKind::Plain)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
// The host alone: the shadow's share is what the two above add to this.
BENCHMARK_CAPTURE(BM_HostResize, no_shadow, ShadowKind::None)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One side of bench/chrome/compare: `resizes` painted resizes of the main window's kind (the ring
// in its own margin) or of a host with the plain shadow window beside it, printed as one JSON line
// with the wall time, our CPU, the X server's CPU, the paints, and a hash of the ring's pixels as
// the X server holds them (the same on both sides when they show the same ring).
int ResizeRun(const char* side, int resizes) {
    const bool ours = std::strcmp(side, "ours") == 0;
    if (!ours && std::strcmp(side, "anchor") != 0) {
        std::fprintf(stderr, "--resize-run takes ours or anchor\n");
        return 2;
    }
    Host host = MakeHost(0, 10, ours ? ShadowKind::Framed : ShadowKind::Plain);
    if (!host.window) {
        std::fprintf(stderr, "the host or its shadow was never exposed\n");
        return 1;
    }
    // One resize first (to the other width), so both sides start from a ring drawn at the sizes
    // timed.
    if (!PaintedResize(host, 0)) {
        std::fprintf(stderr, "the first resize did not paint\n");
        return 1;
    }
    const int hostBefore = host.hostPaints->paints;
    const int shadowBefore = host.shadowPaints->paints;
    const double serverBefore = velmora::bench::OwnXServerCpuSeconds();
    const double cpuBefore = ProcessCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    bool painted = true;
    for (int step = 1; step <= resizes; ++step) {
        painted = PaintedResize(host, step) && painted;
    }
    const double wall = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const double serverAfter = velmora::bench::OwnXServerCpuSeconds();
    const double server = serverBefore >= 0 && serverAfter >= 0 ? serverAfter - serverBefore : -1;
    const int hostPaints = host.hostPaints->paints - hostBefore;
    const int shadowPaints = host.shadowPaints->paints - shadowBefore;
    // The ring's window's own pixels as the X server holds them, alpha included; only the ring
    // counts (inside it lies the framed window's surface, or nothing the masked window shows).
    QImage screen = host.shadow->screen()
                        ->grabWindow(host.shadow->winId())
                        .toImage()
                        .convertToFormat(QImage::Format_ARGB32);
    for (int y = 10; y < screen.height() - 10; ++y) {
        for (int x = 10; x < screen.width() - 10; ++x) {
            screen.setPixel(x, y, 0);
        }
    }
    // For looking at what the run left on screen: VELMORA_BENCH_SCREENSHOT=DIR.
    const QString shots = qEnvironmentVariable("VELMORA_BENCH_SCREENSHOT");
    if (!shots.isEmpty()) {
        screen.save(QStringLiteral("%1/resize_%2.png").arg(shots, QLatin1String(side)));
    }
    // The ring's opacity rises from its outer edge inwards: 0 here means no ring was drawn.
    const int mid = screen.height() / 2;
    const int ringDepth = screen.width() > 10 ? qAlpha(screen.pixel(screen.width() - 10, mid)) -
                                                    qAlpha(screen.pixel(screen.width() - 1, mid))
                                              : 0;
    const QByteArray hash =
        QCryptographicHash::hash(
            QByteArrayView(screen.constBits(), static_cast<qsizetype>(screen.sizeInBytes())),
            QCryptographicHash::Sha1)
            .toHex();
    std::printf(
        "RESIZE-RUN {\"side\": \"%s\", \"resizes\": %d, \"wall_s\": %.6f, \"cpu_s\": %.6f, "
        "\"xserver_cpu_s\": %.3f, \"host_paints\": %d, \"shadow_paints\": %d, "
        "\"ring_depth\": %d, \"screen_sha1\": \"%s\"}\n",
        side, resizes, wall, cpu, server, hostPaints, shadowPaints, ringDepth, hash.constData());
    std::fflush(stdout);
    return painted && hostPaints >= resizes && shadowPaints >= resizes ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!velmora::bench::UseRealXServer()) {
        return 1;
    }
    QApplication app(argc, argv);
    // bench/chrome/compare: --resize-run=ours|anchor [--resizes=N]
    const char* side = nullptr;
    int resizes = 40;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--resize-run=", 13) == 0) {
            side = argv[i] + 13;
        } else if (std::strncmp(argv[i], "--resizes=", 10) == 0) {
            resizes = std::atoi(argv[i] + 10);
        }
    }
    if (side) {
        const int status = ResizeRun(side, resizes);
        ReleaseShadowImages();
        return status;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReleaseShadowImages();
    return 0;
}
