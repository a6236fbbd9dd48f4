// The playlist window: the sliding animation, the list and the pick it reports.
#include "windows/playlist_window.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <cmath>

#include "qtext/gbk_qstring.h"
#include "text/gbk_text.h"
#include "windows/side_window_style.h"

namespace velmora {

namespace {

constexpr int kButtonOffset = 35;
constexpr int kListWidth = 100;
constexpr int kNextHeight = 28;
constexpr int kWatchedRole = Qt::UserRole + 1;
const QColor kWatchedText(0x80, 0x88, 0x96);

// Draws an item, and for a watched one a small tick at its right end.
class WatchedDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The style's focus box on the list's current row reads as "playing" on a show's page,
        // where nothing is; the selection alone marks the episode.
        QStyleOptionViewItem plain(option);
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, plain, index);
        if (!index.data(kWatchedRole).toBool()) {
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(
            QPen(QColor(0x5f, 0xa8, 0x7a), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QRectF r = option.rect;
        const qreal x = r.right() - 14;
        const qreal y = r.center().y();
        painter->drawPolyline(
            QPolygonF({QPointF(x, y), QPointF(x + 3, y + 3), QPointF(x + 8, y - 3)}));
        painter->restore();
    }
};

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
        "outline: none; padding-bottom: 28px; }"
        "QListWidget::item { height: 28px; padding-left: 6px; background: transparent; }"
        "QListWidget::item:hover { background: rgba(255, 255, 255, 30); }"
        "QListWidget::item:selected { background: #2e3a4e; color: white; }"
        "QScrollBar:vertical { background: transparent; width: 6px; }"
        "QScrollBar::handle:vertical { background: #3a4658; border-radius: 3px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    m_list->setItemDelegate(new WatchedDelegate(m_list));
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { PickItem(m_list->row(item) + 1); });
    m_list->installEventFilter(this);

    // Inside the list's box, at its foot, where the list's items end (its padding).
    m_next = new QPushButton(QString::fromUtf8("下一集"), m_list);
    m_next->setObjectName(QString::fromUtf8("按钮_下一集"));
    m_next->setFont(SideWindowFont(10));
    m_next->setCursor(Qt::PointingHandCursor);
    // The list keeps the focus, and with it the keys.
    m_next->setFocusPolicy(Qt::NoFocus);
    m_next->setStyleSheet(
        QStringLiteral("QPushButton { background: rgb(20, 24, 32); color: #dddddd; border: none; "
                       "border-top: 1px solid #2e3a4e; }"
                       "QPushButton:hover { background: #2e3a4e; color: white; }"
                       "QPushButton:pressed { background: #3a4658; }"
                       "QPushButton:disabled { color: #5a6270; }"));
    connect(m_next, &QPushButton::clicked, this, &PlaylistWindow::RequestNext);
    m_next->setEnabled(false);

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

QPushButton* PlaylistWindow::NextButton() const {
    return m_next;
}

void PlaylistWindow::SetEpisodeLines(const std::vector<std::string>& lines) {
    m_list->clear();
    for (const std::string& line : lines) {
        m_list->addItem(FromGbk(TextLeftOf(line, "----")));
    }
    m_lastWatched.reset();
    m_current.reset();
    UpdateNext();
}

void PlaylistWindow::SetWatched(const std::vector<bool>& watched,
                                std::optional<std::size_t> lastWatched) {
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const bool seen = static_cast<std::size_t>(row) < watched.size() && watched[row];
        item->setData(kWatchedRole, seen);
        item->setForeground(seen ? QBrush(kWatchedText) : QBrush());
    }
    m_lastWatched = lastWatched;
    ScrollToPlace();
}

bool PlaylistWindow::IsWatched(int row) const {
    const QListWidgetItem* item = m_list->item(row);
    return item != nullptr && item->data(kWatchedRole).toBool();
}

void PlaylistWindow::SetCurrentEpisode(std::optional<std::size_t> place) {
    if (place && static_cast<int>(*place) < m_list->count()) {
        m_current = place;
        m_list->setCurrentRow(static_cast<int>(*place));
    } else {
        m_current.reset();
        m_list->setCurrentRow(-1);
    }
    UpdateNext();
    ScrollToPlace();
}

void PlaylistWindow::RequestNext() {
    if (m_next->isEnabled()) {
        Q_EMIT NextRequested();
    }
}

void PlaylistWindow::UpdateNext() {
    m_next->setEnabled(m_current && static_cast<int>(*m_current) + 1 < m_list->count());
}

void PlaylistWindow::ScrollToPlace() {
    // The episode playing first; else where the user left off.
    const std::optional<std::size_t> place = m_current ? m_current : m_lastWatched;
    if (place && static_cast<int>(*place) < m_list->count()) {
        m_list->scrollToItem(m_list->item(static_cast<int>(*place)),
                             QAbstractItemView::PositionAtCenter);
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
    ScrollToPlace();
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
    m_next->setGeometry(0, std::max(0, h - kNextHeight), kListWidth, kNextHeight);
    m_next->raise();
    const int top = static_cast<int>(std::trunc(h / 2.0 - kButtonOffset));
    m_button->move(0, top);
    // The strip above and below the tab takes no clicks: the page's own controls there (its
    // scroll bar) stay usable under the playlist.
    setMask(QRegion(m_button->geometry()) | (QRegion(m_list->geometry()) & QRegion(rect())));
}

bool PlaylistWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        const Qt::KeyboardModifiers modifiers =
            keyEvent->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_list->currentRow() >= 0) {
            PickItem(m_list->currentRow() + 1);
            return true;
        }
        // Only here, where the list has the focus: the page keeps these keys for itself.
        if ((key == Qt::Key_Right && modifiers == Qt::ControlModifier) ||
            (key == Qt::Key_N && modifiers == Qt::NoModifier)) {
            RequestNext();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmora
