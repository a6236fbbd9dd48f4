// The drop shadow: a click-through tool window around the host, or the framed window's own margin,
// with the ring drawn by shadow_ring.
#include "chrome/shadow.h"

#include "chrome/framed_window.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <set>

namespace velmora {

namespace {

constexpr char kShadowTrackerName[] = "velmora.shadowTracker";

void PaintShadow(QWidget* shadow, QPainter& painter, int width, int height, const QRegion* area);

// The layered surface: paints the ring of the last rendered size straight onto itself. No image
// is kept between resizes: a resize would otherwise allocate, clear and fill a full-size image
// whose centre the mask cuts away, then copy it again.
class ShadowWindow : public QWidget {
public:
    explicit ShadowWindow(QWidget* host)
        : QWidget(host, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                            Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("Lumeni.Shadow"));
        Live().insert(this);
    }
    ~ShadowWindow() override { Live().erase(this); }

    // Shadow windows alive now; a stale property value never names one of them for its host.
    static std::set<const QObject*>& Live() {
        static std::set<const QObject*> live;
        return live;
    }

    void SetRingSize(const QSize& size) {
        m_ringSize = size;
        m_stale = false;
        update();
    }
    // Empty until the first render.
    const QSize& RingSize() const { return m_ringSize; }
    bool NeedsRender(const QSize& size) const { return m_stale || m_ringSize != size; }
    void MarkStale() { m_stale = true; }

protected:
    void paintEvent(QPaintEvent* event) override {
        // A resize repaints the whole window, but the mask cuts the host's area out of it: what
        // lies there never shows, so only the ring is cleared and drawn.
        QRegion area = event->region();
        if (!mask().isEmpty()) {
            area &= mask();
        }
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& rect : area) {
            painter.fillRect(rect, Qt::transparent);
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (!m_ringSize.isEmpty()) {
            PaintShadow(this, painter, m_ringSize.width(), m_ringSize.height(), &area);
        }
    }

private:
    QSize m_ringSize;
    bool m_stale = true;
};

ShadowWindow* ShadowOf(const QWidget* host) {
    if (!host) {
        return nullptr;
    }
    auto* object = qvariant_cast<QObject*>(host->property(kShadowProperty));
    if (!object || !ShadowWindow::Live().count(object) || object->parent() != host) {
        return nullptr;
    }
    return static_cast<ShadowWindow*>(object);
}

// Follows the host: every move, resize, show, hide and state change re-places the shadow.
class ShadowTracker : public QObject {
public:
    explicit ShadowTracker(QWidget* host) : QObject(host), m_host(host) {
        setObjectName(QString::fromLatin1(kShadowTrackerName));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_host) {
            return false;
        }
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                UpdateShadow(m_host);
                break;
            case QEvent::Show:
                UpdateShadow(m_host, true);
                break;
            case QEvent::Hide:
                UpdateShadow(m_host, false);
                break;
            default:
                break;
        }
        return false;
    }

private:
    QWidget* m_host;
};

ShadowTracker* TrackerOf(QWidget* host) {
    auto* object = host->findChild<QObject*>(QString::fromLatin1(kShadowTrackerName),
                                             Qt::FindDirectChildrenOnly);
    return dynamic_cast<ShadowTracker*>(object);
}

void RemoveShadow(QWidget* host) {
    if (ShadowWindow* shadow = ShadowOf(host)) {
        shadow->setProperty(kShadowColorProperty, QVariant());
        shadow->setProperty(kShadowSizeProperty, QVariant());
        shadow->hide();
        delete shadow;
    }
    host->setProperty(kShadowProperty, QVariant());
    if (ShadowTracker* tracker = TrackerOf(host)) {
        host->removeEventFilter(tracker);
        delete tracker;
    }
    host->setProperty(kShadowTrackerProperty, QVariant());
}

}  // namespace

bool AttachShadow(QWidget* host, quint32 colour, std::optional<int> size) {
    // The ring is placed in screen coordinates from the host's frame, which only a top-level
    // window has; a child widget would get a shadow in the wrong place.
    if (!host || !host->isWindow()) {
        return false;
    }
    // A window with a margin of its own draws the ring there: no second window to place.
    if (auto* framed = qobject_cast<FramedWindow*>(host)) {
        const int width = size.value_or(5);
        framed->SetShadow(width < 1 ? 0 : colour, width < 1 ? 0 : width);
        return width >= 1;
    }
    if (size && *size < 1) {
        RemoveShadow(host);
        return false;
    }
    QWidget* shadow = ShadowWindowFor(host);
    if (!shadow) {
        return false;
    }
    shadow->setProperty(kShadowColorProperty, colour);
    shadow->setProperty(kShadowSizeProperty, size.value_or(5));
    static_cast<ShadowWindow*>(shadow)->MarkStale();
    UpdateShadow(host);
    if (!TrackerOf(host)) {
        auto* tracker = new ShadowTracker(host);
        host->installEventFilter(tracker);
        host->setProperty(kShadowTrackerProperty, QVariant::fromValue<QObject*>(tracker));
    }
    return true;
}

QWidget* ShadowWindowFor(QWidget* host) {
    if (!host || qobject_cast<FramedWindow*>(host)) {
        return nullptr;
    }
    if (ShadowWindow* shadow = ShadowOf(host)) {
        return shadow;
    }
    auto* shadow = new ShadowWindow(host);
    host->setProperty(kShadowProperty, QVariant::fromValue<QObject*>(shadow));
    return shadow;
}

void UpdateShadow(QWidget* host, std::optional<bool> shown) {
    ShadowWindow* shadow = ShadowOf(host);
    if (!shadow) {
        return;
    }
    const bool hostShown = shown.value_or(host->isVisible());
    // Full screen covers the ring's place as maximising does.
    if (!hostShown || host->isMaximized() || host->isMinimized() || host->isFullScreen()) {
        shadow->hide();
        return;
    }
    const QRect r = host->frameGeometry();
    const int w = r.width();
    const int h = r.height();
    if (w > 0 && h > 0) {
        const int s = shadow->property(kShadowSizeProperty).toInt();
        const QRect placed(r.x() - s, r.y() - s, w + 2 * s, h + 2 * s);
        if (shadow->geometry() != placed) {
            shadow->setGeometry(placed);
        }
        // The shadow sits above its owner. Cutting the host's area out of it keeps the host
        // visible also where no compositor blends the transparent interior.
        const QRegion ring =
            QRegion(0, 0, placed.width(), placed.height()).subtracted(QRegion(s, s, w, h));
        if (shadow->mask() != ring) {
            shadow->setMask(ring);
        }
        // A move alone keeps the ring as it is; only a new size, colour or width redraws it.
        if (shadow->NeedsRender(placed.size())) {
            RenderShadow(host, placed.width(), placed.height());
        }
    }
    if (!shadow->isVisible()) {
        shadow->show();
    }
}

void RenderShadow(QWidget* host, int width, int height) {
    ShadowWindow* shadow = ShadowOf(host);
    if (!shadow) {
        return;
    }
    if (width <= 0 || height <= 0) {
        width = shadow->width();
        height = shadow->height();
        if (width <= 0 || height <= 0) {
            return;
        }
    }
    // The window paints the ring of this size itself, at the screen's pixel density.
    shadow->SetRingSize(QSize(width, height));
}

namespace {

// Draws the ring for the shadow window's colour and width.
void PaintShadow(QWidget* shadow, QPainter& painter, int width, int height, const QRegion* area) {
    PaintShadowRing(painter, shadow->property(kShadowColorProperty).toUInt(),
                    shadow->property(kShadowSizeProperty).toInt(), width, height, area);
}

}  // namespace

void DrawShadow(QWidget* shadow, QImage& surface, int width, int height) {
    if (!shadow || surface.isNull()) {
        return;
    }
    QPainter painter(&surface);
    PaintShadow(shadow, painter, width, height, nullptr);
}

QImage RenderedShadowImage(QWidget* host) {
    if (auto* framed = qobject_cast<FramedWindow*>(host)) {
        return framed->RenderedRing();
    }
    ShadowWindow* shadow = ShadowOf(host);
    if (!shadow || shadow->RingSize().isEmpty()) {
        return QImage();
    }
    // Drawn at the screen's pixel density as the window paints it; the drawing itself works in
    // the window's own (logical) pixels.
    const QSize size = shadow->RingSize();
    const qreal dpr = shadow->devicePixelRatioF();
    QImage surface(qRound(size.width() * dpr), qRound(size.height() * dpr),
                   QImage::Format_ARGB32_Premultiplied);
    if (surface.isNull()) {
        return QImage();
    }
    surface.setDevicePixelRatio(dpr);
    surface.fill(Qt::transparent);
    DrawShadow(shadow, surface, size.width(), size.height());
    return surface;
}

}  // namespace velmora
