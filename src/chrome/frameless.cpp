// The frame of a frameless window: hit test, drag and resize by the window manager or by hand,
// pointer shapes.
#include "chrome/frameless.h"

#include <algorithm>

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "chrome/framed_window.h"

namespace velmora {

namespace {

// Turns pointer events on a frameless widget into window moves, resizes, cursor shapes and a
// caption double-click action. InstallFramelessWindowProc hangs one event filter on the window;
// the filter maps pointer positions to kHit codes with FramedHitTest, asks the window system to do
// the move or resize, and follows the pointer itself under a mouse grab when that is declined. The
// free-move flag and the double-click action are stored on the window and looked up at each event,
// so they can change at any time. SetCaptionDoubleClick only stores its action: the filter must be
// installed for it to run.
constexpr char kFramelessFilterProperty[] = "velmora.frameless";
constexpr char kFreeMoveProperty[] = "velmora.freeMove";
constexpr char kDoubleClickName[] = "velmora.captionDoubleClick";
// Pointer travel (Manhattan length) that turns a press on the caption into a drag.
constexpr int kDragThreshold = 3;

// Holds the action as a child of the window, so it is deleted with the window and needs no
// separate bookkeeping.
class CaptionDoubleClick : public QObject {
public:
    CaptionDoubleClick(QWidget* window, int band, std::function<void()> action)
        : QObject(window), bandHeight(band), run(std::move(action)) {
        setObjectName(QString::fromLatin1(kDoubleClickName));
    }
    int bandHeight;
    std::function<void()> run;
};

// Goes by dynamic_cast over the direct children because the class has no Q_OBJECT, which
// qobject_cast would need. Null means no action was set.
CaptionDoubleClick* DoubleClickOf(const QWidget* window) {
    for (QObject* child : window->children()) {
        if (auto* found = dynamic_cast<CaptionDoubleClick*>(child)) {
            return found;
        }
    }
    return nullptr;
}

// std::clamp would be undefined for a window whose minimum size exceeds its maximum.
int Bound(int value, int low, int high) {
    // When the limits cross, the low one wins: Bound(50, 100, 80) gives 100.
    return std::max(low, std::min(value, high));
}

// Right and bottom are exclusive, so zones that touch never share a pixel.
bool Contains(int l, int t, int r, int b, const QPoint& p) {
    return l <= p.x() && p.x() < r && t <= p.y() && p.y() < b;
}

Qt::Edges EdgesFor(int code) {
    switch (code) {
        case kHitLeft:
            return Qt::LeftEdge;
        case kHitRight:
            return Qt::RightEdge;
        case kHitTop:
            return Qt::TopEdge;
        case kHitBottom:
            return Qt::BottomEdge;
        case kHitTopLeft:
            return Qt::TopEdge | Qt::LeftEdge;
        case kHitTopRight:
            return Qt::TopEdge | Qt::RightEdge;
        case kHitBottomLeft:
            return Qt::BottomEdge | Qt::LeftEdge;
        case kHitBottomRight:
            return Qt::BottomEdge | Qt::RightEdge;
        // The caption is no edge; Begin and Follow treat a move separately before they ask for
        // edges.
        default:
            return {};
    }
}

Qt::CursorShape ShapeFor(int code) {
    switch (code) {
        case kHitLeft:
        case kHitRight:
            return Qt::SizeHorCursor;
        case kHitTop:
        case kHitBottom:
            return Qt::SizeVerCursor;
        case kHitTopLeft:
        case kHitBottomRight:
            return Qt::SizeFDiagCursor;
        case kHitTopRight:
        case kHitBottomLeft:
            return Qt::SizeBDiagCursor;
        case kHitCaption:
            return Qt::SizeAllCursor;
        default:
            return Qt::ArrowCursor;
    }
}

// Watches two objects: the widget, for presses and drags, and its native window, for hover. A
// caption press first sets m_movePending; enough travel then calls Begin, which either gives the
// drag to the window system or sets m_dragging until EndManual. Events the filter uses return true
// and so never reach the widget's own handlers.
class FramelessFilter : public QObject {
public:
    explicit FramelessFilter(QWidget* window) : QObject(window), m_window(window) {
        WatchNativeWindow();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_native && event->type() == QEvent::MouseMove) {
            // Every pointer move over the window passes its native window, also moves that a
            // child takes for itself; that keeps the shape from lingering over such children.
            const auto* move = static_cast<QMouseEvent*>(event);
            // During a manual drag the grab's cursor stays, even when the pointer passes other
            // zones.
            if (!m_dragging && move->buttons() == Qt::NoButton) {
                ShapeAt(move->globalPosition().toPoint());
            }
            // Only observed here: the move must still travel on to the widgets.
            return false;
        }
        if (watched != m_window) {
            return false;
        }
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::WinIdChange:
                WatchNativeWindow();
                return false;
            case QEvent::MouseButtonPress:
                return OnPress(static_cast<QMouseEvent*>(event));
            case QEvent::MouseButtonDblClick:
                return OnDoubleClick(static_cast<QMouseEvent*>(event));
            case QEvent::MouseMove:
                return OnMove(static_cast<QMouseEvent*>(event));
            case QEvent::MouseButtonRelease:
                return OnRelease(static_cast<QMouseEvent*>(event));
            case QEvent::Leave:
                if (!m_dragging) {
                    m_window->unsetCursor();
                }
                return false;
            // A hidden or inactive window may never see the button's release, and the mouse grab
            // would then outlast the drag.
            case QEvent::Hide:
            case QEvent::WindowDeactivate:
                EndManual();
                return false;
            default:
                return false;
        }
    }

private:
    // The window as the user sees it, in screen coordinates, and the grip margin around it.
    QRect Visible(int* margin) const {
        if (auto* framed = qobject_cast<FramedWindow*>(m_window)) {
            *margin = framed->Margin();
            // With a window at (100, 100) sized 420x320 and a margin of 10, the user sees (110,
            // 110) sized 400x300.
            return framed->SurfaceGeometry();
        }
        *margin = 0;
        return m_window->frameGeometry();
    }

    // The code that decides what a press or hover on the window's own surface does.
    int CodeAt(const QPoint& globalPos) const {
        if (m_window->isMaximized() || m_window->isFullScreen() || m_window->isMinimized()) {
            // The window manager sizes such a window; the frame offers nothing there.
            return kHitClient;
        }
        int margin = 0;
        const QRect visible = Visible(&margin);
        int code = FramedHitTest(visible, margin, globalPos);
        if (code == kHitNowhere) {
            code = kHitClient;
        }
        // Comes after the hit test, so the resize strips keep their codes and only what would be
        // client area becomes draggable.
        if (code == kHitClient && IsFreeMove(m_window)) {
            code = kHitCaption;
        }
        return code;
    }

    // The child under the pointer that answers for itself, or null over the window's own surface.
    QWidget* ChildAt(const QPoint& global) const {
        QWidget* child = m_window->childAt(m_window->mapFromGlobal(global));
        // The inner surface of a framed window is technically a child but counts as the window
        // itself; controls lying on it do not.
        return child != nullptr && FramedWindowOfSurface(child) == m_window ? nullptr : child;
    }

    bool OnPress(QMouseEvent* event) {
        // Another press during a manual drag must not restart it from a new origin.
        if (event->button() != Qt::LeftButton || m_dragging) {
            return false;
        }
        const QPoint global = event->globalPosition().toPoint();
        const int code = CodeAt(global);
        if (code == kHitClient) {
            return false;
        }
        event->accept();
        if (code == kHitCaption) {
            // Only a pointer that moves drags, so a double click stays a double click.
            m_movePending = true;
            m_pressGlobal = global;
            return true;
        }
        // Edges and corners start at once, without the caption's travel threshold.
        Begin(code, global);
        return true;
    }

    // Hands the move or resize to the window manager, or follows the pointer by hand where it
    // offers none.
    void Begin(int code, const QPoint& pressGlobal) {
        // There is no handle before the native window exists, and the start calls return false
        // where the platform cannot do this; both cases fall through to the manual drag.
        if (QWindow* handle = m_window->windowHandle()) {
            const bool started = code == kHitCaption ? handle->startSystemMove()
                                                     : handle->startSystemResize(EdgesFor(code));
            // m_dragging stays false: from here the window system moves the window and Follow must
            // not interfere.
            if (started) {
                return;
            }
        }
        m_dragging = true;
        m_code = code;
        m_pressGlobal = pressGlobal;
        // Follow works from these starting values rather than the current geometry, so rounding or
        // a size limit reached on the way leaves no lasting offset. Both are needed because move()
        // places the frame while setGeometry() places the area inside it.
        m_startGeometry = m_window->geometry();
        m_startFrameTopLeft = m_window->frameGeometry().topLeft();
        // Keeps the moves coming when the pointer leaves the window; EndManual is the matching
        // release.
        m_window->grabMouse(QCursor(ShapeFor(code)));
    }

    bool OnDoubleClick(QMouseEvent* event) {
        m_movePending = false;
        CaptionDoubleClick* doubleClick = DoubleClickOf(m_window);
        // The action may be an empty function, and calling that would throw.
        if (event->button() != Qt::LeftButton || m_dragging || doubleClick == nullptr ||
            !doubleClick->run) {
            return false;
        }
        const QPoint global = event->globalPosition().toPoint();
        int margin = 0;
        const QRect visible = Visible(&margin);
        // Measured from the visible top: with the top at 110 and a band of 32, y = 130 is 20 down
        // and inside. A point in the margin above gives a negative number and passes too, but the
        // hit test below gives it a resize code.
        const bool inBand = global.y() - visible.y() < doubleClick->bandHeight;
        // The resize strips keep their meaning; a maximised window has none.
        const int code =
            m_window->isMaximized() ? kHitClient : FramedHitTest(visible, margin, global);
        // Client is accepted beside caption because the band given by the caller may reach below
        // kFrameCaptionBand, and because a maximised window is given the client code above.
        if (!inBand || (code != kHitClient && code != kHitCaption) || m_window->isFullScreen()) {
            return false;
        }
        event->accept();
        doubleClick->run();
        return true;
    }

    bool OnMove(QMouseEvent* event) {
        const QPoint global = event->globalPosition().toPoint();
        if (m_movePending) {
            // The release went elsewhere, so the press is forgotten and the move is treated as
            // plain hovering.
            if (!(event->buttons() & Qt::LeftButton)) {
                m_movePending = false;
            } else if ((global - m_pressGlobal).manhattanLength() >= kDragThreshold) {
                m_movePending = false;
                // Passes the original press point, not the current one, so a manual drag includes
                // the travel already made: pressed at (200, 200) and now at (203, 200), the window
                // moves 3 pixels at once.
                Begin(kHitCaption, m_pressGlobal);
                // False when the window system took over the move.
                if (m_dragging) {
                    Follow(global - m_pressGlobal);
                }
                return true;
            } else {
                // Still under the threshold; the move is swallowed as its press was.
                return true;
            }
        }
        if (m_dragging) {
            // A move without the button means the release was missed; the window stays where the
            // last move put it.
            if (!(event->buttons() & Qt::LeftButton)) {
                EndManual();
                return true;
            }
            Follow(global - m_pressGlobal);
            return true;
        }
        if (event->buttons() == Qt::NoButton) {
            ShapeAt(global);
        }
        return false;
    }

    void ShapeAt(const QPoint& global) {
        // Over a child the child's own pointer rules; the frame only shapes its own surface.
        const int code = ChildAt(global) ? kHitClient : CodeAt(global);
        if (code == kHitClient) {
            // This runs for every hover move, often twice, once through the native window and once
            // through the widget, so the cursor is touched only when it has to change.
            if (m_window->testAttribute(Qt::WA_SetCursor)) {
                m_window->unsetCursor();
            }
        } else if (!m_window->testAttribute(Qt::WA_SetCursor) ||
                   m_window->cursor().shape() != ShapeFor(code)) {
            m_window->setCursor(ShapeFor(code));
        }
    }

    // The native window is created late (at the first show) and again when the window's flags
    // change.
    void WatchNativeWindow() {
        QWindow* native = m_window->windowHandle();
        if (native == m_native) {
            return;
        }
        // m_native is a QPointer and turns null when the old native window is destroyed, so the
        // filter is never removed from a dead object.
        if (m_native) {
            m_native->removeEventFilter(this);
        }
        m_native = native;
        if (m_native) {
            m_native->installEventFilter(this);
        }
    }

    bool OnRelease(QMouseEvent* event) {
        // A caption click that never became a drag; its press was consumed, so its release is too.
        if (m_movePending && event->button() == Qt::LeftButton) {
            m_movePending = false;
            return true;
        }
        if (!m_dragging || event->button() != Qt::LeftButton) {
            return false;
        }
        // Applies the release position first, as no move event need have reported it.
        Follow(event->globalPosition().toPoint() - m_pressGlobal);
        EndManual();
        return true;
    }

    // Takes the whole travel since the press, not the step since the last event.
    void Follow(const QPoint& delta) {
        if (m_code == kHitCaption) {
            m_window->move(m_startFrameTopLeft + delta);
            return;
        }
        const Qt::Edges edges = EdgesFor(m_code);
        // At least one pixel each way, so dragging an edge past its opposite cannot give an empty
        // or negative size.
        const QSize minimum = m_window->minimumSize().expandedTo(QSize(1, 1));
        const QSize maximum = m_window->maximumSize();
        int left = m_startGeometry.left();
        int top = m_startGeometry.top();
        // Exclusive, unlike QRect::right(), which is one less; the width is then simply right -
        // left.
        int right = left + m_startGeometry.width();
        int bottom = top + m_startGeometry.height();
        // The edge opposite the one being dragged stays put, also when a size limit is reached.
        if (edges & Qt::LeftEdge) {
            // The largest width gives the lowest left edge. Starting with left 100, right 500 and
            // a minimum width of 200, a drag of 350 asks for 450 but is held at 300, leaving right
            // at 500.
            left = Bound(left + delta.x(), right - maximum.width(), right - minimum.width());
        }
        if (edges & Qt::RightEdge) {
            right = Bound(right + delta.x(), left + minimum.width(), left + maximum.width());
        }
        if (edges & Qt::TopEdge) {
            top = Bound(top + delta.y(), bottom - maximum.height(), bottom - minimum.height());
        }
        if (edges & Qt::BottomEdge) {
            bottom = Bound(bottom + delta.y(), top + minimum.height(), top + maximum.height());
        }
        m_window->setGeometry(left, top, right - left, bottom - top);
    }

    // Can be called in any state: it drops a pending press, and releases the mouse only when Begin
    // has grabbed it.
    void EndManual() {
        m_movePending = false;
        if (!m_dragging) {
            return;
        }
        m_dragging = false;
        m_window->releaseMouse();
    }

    QWidget* m_window;
    QPointer<QWindow> m_native;
    bool m_dragging = false;
    bool m_movePending = false;  // a press on the caption that has not moved yet
    // Which zone the manual drag started in; it has meaning only while m_dragging is set.
    int m_code = kHitClient;
    QPoint m_pressGlobal;
    QRect m_startGeometry;
    QPoint m_startFrameTopLeft;
};

}  // namespace

// Sorts a point inside the window into resize strips, caption band or client area. A point outside
// gets kHitClient as well, so FramedHitTest checks the bounds before calling.
int FramelessHitTest(const QRect& windowRect, const QPoint& pointer) {
    const int left = windowRect.x();
    const int top = windowRect.y();
    const int right = windowRect.x() + windowRect.width();
    const int bottom = windowRect.y() + windowRect.height();
    const int m = kFrameResizeMargin;
    struct Zone {
        int l, t, r, b, code;
    };
    // Order matters: corners before edges, the top strip before the caption band.
    const Zone zones[] = {
        {right - m, bottom - m, right, bottom, kHitBottomRight},
        {left, bottom - m, left + m, bottom, kHitBottomLeft},
        {left, top, left + m, top + m, kHitTopLeft},
        {right - m, top, right, top + m, kHitTopRight},
        {left, top + m, left + m, bottom - m, kHitLeft},
        {left, top, right, top + m, kHitTop},
        {right - m, top, right, bottom, kHitRight},
        {left, bottom - m, right, bottom, kHitBottom},
        {left, top, right, top + kFrameCaptionBand, kHitCaption},
    };
    // The first match wins. The right strip's rectangle runs the full height and the bottom
    // strip's the full width, so either would swallow its corners if it were tried earlier.
    for (const Zone& z : zones) {
        if (Contains(z.l, z.t, z.r, z.b, pointer)) {
            return z.code;
        }
    }
    return kHitClient;
}

// Extends the hit test to the margin around the visible window: inside, the usual zones apply; in
// the margin every point resizes; beyond it the answer is kHitNowhere. With no margin, everything
// outside is nowhere.
int FramedHitTest(const QRect& visibleRect, int margin, const QPoint& pointer) {
    const int left = visibleRect.x();
    const int top = visibleRect.y();
    const int right = visibleRect.x() + visibleRect.width();
    const int bottom = visibleRect.y() + visibleRect.height();
    const int x = pointer.x();
    const int y = pointer.y();
    if (left <= x && x < right && top <= y && y < bottom) {
        return FramelessHitTest(visibleRect, pointer);
    }
    if (margin <= 0 || x < left - margin || x >= right + margin || y < top - margin ||
        y >= bottom + margin) {
        return kHitNowhere;
    }
    // Along each side, this much of the margin next to a corner counts as the corner, which makes
    // diagonal resizing easier to catch than the margin's own small corner squares would.
    const int reach = kFrameCornerGrip;
    const bool nearTop = y < top + reach;
    const bool nearBottom = y >= bottom - reach;
    const bool nearLeft = x < left + reach;
    const bool nearRight = x >= right - reach;
    // The side columns include the margin's corner squares: a point left of and above the window
    // is nearTop and gives the top-left corner. On a window so small that both ends are near, top
    // wins over bottom, and left over right below.
    if (x < left) {
        return nearTop ? kHitTopLeft : nearBottom ? kHitBottomLeft : kHitLeft;
    }
    if (x >= right) {
        return nearTop ? kHitTopRight : nearBottom ? kHitBottomRight : kHitRight;
    }
    if (y < top) {
        return nearLeft ? kHitTopLeft : nearRight ? kHitTopRight : kHitTop;
    }
    return nearLeft ? kHitBottomLeft : nearRight ? kHitBottomRight : kHitBottom;
}

void InstallFramelessWindowProc(QWidget* window) {
    // The property marks a window that already has its filter; a second one would handle the same
    // events again.
    if (!window || window->property(kFramelessFilterProperty).toBool()) {
        return;
    }
    window->setProperty(kFramelessFilterProperty, true);
    // Hover shapes need pointer moves without a pressed button.
    window->setMouseTracking(true);
    // The window is the filter's parent and deletes it.
    window->installEventFilter(new FramelessFilter(window));
}

void SetFreeMove(QWidget* window, bool on) {
    if (!window) {
        return;
    }
    // Free move needs the filter, so it is installed here too. Switching free move off leaves it
    // in place, and the edges and caption band keep working.
    InstallFramelessWindowProc(window);
    window->setProperty(kFreeMoveProperty, on);
}

void SetCaptionDoubleClick(QWidget* window, int bandHeight, std::function<void()> action) {
    if (!window) {
        return;
    }
    // At most one action per window: the old one goes first, since DoubleClickOf returns the first
    // it finds.
    delete DoubleClickOf(window);
    new CaptionDoubleClick(window, bandHeight, std::move(action));
}

// A window on which the property was never set reads as false.
bool IsFreeMove(const QWidget* window) {
    return window && window->property(kFreeMoveProperty).toBool();
}

}  // namespace velmora
