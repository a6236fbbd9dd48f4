// The playlist window: the sliding animation, the list and the pick it reports.
#include "windows/playlist_window.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <cmath>

#include "qtext/gbk_qstring.h"
#include "text/gbk_text.h"
#include "windows/side_window_style.h"

namespace velmora {

namespace {

constexpr int kButtonOffset = 35;
constexpr int kListWidth = 100;

// The tab whose three faces are painted rather than styled, at the pixel ratio of the screen it
// is on (drawn again when that changes).
class TabButton : public QPushButton {
public:
    explicit TabButton(QWidget* parent) : QPushButton(parent) {
        setAttribute(Qt::WA_Hover);
        setFlat(true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const qreal ratio = devicePixelRatioF();
        if (ratio != m_ratio) {
            m_ratio = ratio;
            for (int state = 0; state < 3; ++state) {
                m_faces[state] = PlaylistTabFace(state, ratio);
            }
        }
        QPainter p(this);
        const int state = isDown() ? 2 : (underMouse() ? 1 : 0);
        p.drawImage(QPoint(0, 0), m_faces[state]);
    }

private:
    QImage m_faces[3];
    qreal m_ratio = 0;
};

}  // namespace

PlaylistWindow::PlaylistWindow(QWidget* parent)
    : QWidget(parent, parent != nullptr ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QString::fromUtf8("播放列表"));
    setWindowTitle(QString::fromUtf8("播放列表"));
    // Only the tab and the list are drawn; the page shows through the rest of the strip.
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(50, 50, kCollapsedWidth, 593);

    m_button = new TabButton(this);
    m_button->setObjectName(QString::fromUtf8("按钮_缩小_展开"));
    m_button->setGeometry(0, 246, kCollapsedWidth, 100);
    m_button->setCursor(Qt::PointingHandCursor);
    connect(m_button, &QPushButton::clicked, this, &PlaylistWindow::Toggle);

    m_list = new QListWidget(this);
    m_list->setObjectName(QString::fromUtf8("列表框_集数"));
    m_list->setGeometry(kCollapsedWidth, 0, kListWidth, height());
    m_list->setFont(SideWindowFont(10));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral(
        "QListWidget { background: rgba(20, 24, 32, 230); color: #dddddd; border: none; "
        "outline: none; }"
        "QListWidget::item { height: 28px; padding-left: 6px; }"
        "QListWidget::item:hover { background: rgba(255, 255, 255, 30); }"
        "QListWidget::item:selected { background: #2e3a4e; color: white; }"
        "QScrollBar:vertical { background: transparent; width: 6px; }"
        "QScrollBar::handle:vertical { background: #3a4658; border-radius: 3px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { PickItem(m_list->row(item) + 1); });
    m_list->installEventFilter(this);

    m_collapseTimer.setInterval(1);
    m_expandTimer.setInterval(1);
    connect(&m_collapseTimer, &QTimer::timeout, this, &PlaylistWindow::CollapseTick);
    connect(&m_expandTimer, &QTimer::timeout, this, &PlaylistWindow::ExpandTick);
    LayOut();
}

QListWidget* PlaylistWindow::List() const {
    return m_list;
}

QPushButton* PlaylistWindow::ToggleButton() const {
    return m_button;
}

void PlaylistWindow::SetEpisodeLines(const std::vector<std::string>& lines) {
    m_list->clear();
    for (const std::string& line : lines) {
        m_list->addItem(FromGbk(TextLeftOf(line, "----")));
    }
}

void PlaylistWindow::Toggle() {
    // A click during an animation reverses it from where it is; the width stays on the 5-pixel
    // grid, so the reversed run still ends exactly on 32 or 132.
    if (m_expandTimer.isActive()) {
        StartCollapse();
    } else if (m_collapseTimer.isActive()) {
        StartExpand();
    } else if (width() == kExpandedWidth) {
        StartCollapse();
    } else {
        StartExpand();
    }
}

bool PlaylistWindow::IsAnimating() const {
    return m_expandTimer.isActive() || m_collapseTimer.isActive();
}

void PlaylistWindow::AnchorSlide() {
    // The slide keeps its own right edge and width: on X11 the geometry read back between 1 ms
    // ticks can still be an older one (configure events arrive late), and a slide computed from it
    // would end a step off the main window's edge.
    if (!IsAnimating()) {
        const QRect g = geometry();
        m_slideRight = g.right();
        m_slideWidth = g.width();
    }
}

void PlaylistWindow::StartCollapse() {
    AnchorSlide();
    m_expandTimer.stop();
    m_collapseTimer.start();
}

void PlaylistWindow::StartExpand() {
    AnchorSlide();
    m_collapseTimer.stop();
    m_expandTimer.start();
}

void PlaylistWindow::ExpandTick() {
    // Clamped, so a width set off the grid by someone else still ends on 132 instead of
    // growing for ever.
    const int next = std::min(m_slideWidth + kStep, kExpandedWidth);
    m_slideWidth = next;
    setGeometry(m_slideRight + 1 - next, y(), next, height());
    if (next >= kExpandedWidth) {
        m_expandTimer.stop();
        SnapToDock();
        m_list->setFocus(Qt::OtherFocusReason);
    }
}

void PlaylistWindow::CollapseTick() {
    const int next = std::max(m_slideWidth - kStep, kCollapsedWidth);
    m_slideWidth = next;
    setGeometry(m_slideRight + 1 - next, y(), next, height());
    if (next <= kCollapsedWidth) {
        m_collapseTimer.stop();
        SnapToDock();
    }
}

void PlaylistWindow::SnapToDock() {
    // The open list and the tab do not end on the same column of the main window, so a slide
    // that keeps its right edge ends a pixel off where docking puts it; it ends where a later
    // dock (a resize, leaving full screen) would put it, so nothing shifts then.
    if (m_dockRight > 0) {
        setGeometry(DockedLeft(m_dockRight), y(), width(), height());
    }
}

int PlaylistWindow::DockedLeft(int mainRight) const {
    return width() == kCollapsedWidth ? mainRight - 33 : mainRight - kExpandedWidth;
}

void PlaylistWindow::PickItem(int n) {
    // A list emptied by the history's clear-all offers nothing to pick.
    if (n < 1 || n > m_list->count()) {
        return;
    }
    Q_EMIT EpisodePicked(n);
}

void PlaylistWindow::Collapse() {
    StartCollapse();
}

void PlaylistWindow::DockAt(int mainRight, int top, int height) {
    m_dockRight = mainRight;
    if (IsAnimating()) {
        // A slide keeps its own right edge; it moves with the main window's.
        m_slideRight = mainRight - 1;
        setGeometry(m_slideRight + 1 - m_slideWidth, top, m_slideWidth, height);
        return;
    }
    setGeometry(DockedLeft(mainRight), top, width(), height);
}

void PlaylistWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void PlaylistWindow::LayOut() {
    const int h = height();
    m_list->setGeometry(kCollapsedWidth, 0, kListWidth, h);
    const int top = static_cast<int>(std::trunc(h / 2.0 - kButtonOffset));
    m_button->move(0, top);
    // The strip above and below the tab takes no clicks: the page's own controls there (its
    // scroll bar) stay usable under the playlist.
    setMask(QRegion(m_button->geometry()) | (QRegion(m_list->geometry()) & QRegion(rect())));
}

bool PlaylistWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_list->currentRow() >= 0) {
            PickItem(m_list->currentRow() + 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmora
