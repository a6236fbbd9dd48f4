// The watch-history window: a model over the history lines, a delegate that draws the badge,
// the title and the address, and the replay and clear-all actions.
#include "windows/history_window.h"

#include <QAbstractListModel>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "history/history_file.h"
#include "qtext/gbk_qstring.h"
#include "text/gbk_text.h"
#include "windows/shell_host.h"
#include "windows/side_window_style.h"

namespace velmora {

namespace {

// Shows the history file as a list and keeps it current while the window is visible. The window
// holds the lines, the model reads them by reference, and the delegate paints each row from the
// model's two texts. A refresh asks the shell's history text whether there is anything to show,
// then reads the file into m_lines and resets the model, in that order. File notices go through a
// timer that leads to the same refresh. Replay and clear-all leave as signals, with the shell's
// button tag and history text updated alongside.
constexpr int kTitleRole = Qt::DisplayRole;
constexpr int kAddressRole = HistoryWindow::kAddressRole;
const char* const kUnreadableText = "无法读取观看记录文件，记录保持原样";

}  // namespace

// Rows are the window's history lines; texts are converted only for the rows actually drawn, so a
// history of many thousands of lines lists at once.
class HistoryModel : public QAbstractListModel {
public:
    // Keeps a reference to the window's m_lines, so assigning new lines there needs no second copy
    // here, only a Reset().
    HistoryModel(const HistoryLines& lines, QObject* parent)
        : QAbstractListModel(parent), m_lines(lines) {}

    // The count comes from the last Reset(), not from the lines themselves, so the view never sees
    // it change without a notice. A valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_rows; }

    QVariant data(const QModelIndex& index, int role) const override {
        const HistoryLines& lines = m_lines;
        // Both bounds are needed: between the replacing of the lines and Reset(), m_rows still
        // holds the old count, which may exceed the new number of lines.
        if (!index.isValid() || index.row() >= m_rows ||
            index.row() >= static_cast<int>(lines.size())) {
            return {};
        }
        const std::string_view line = lines[static_cast<std::size_t>(index.row())];
        if (role == kTitleRole) {
            return FromGbk(TextLeftOf(line, "----"));
        }
        if (role == kAddressRole) {
            return QString::fromUtf8("视频地址：") + FromGbk(TextRightOf(line, "----"));
        }
        return {};
    }

    // Called after the lines have been replaced.
    void Reset() {
        // The count changes between the two calls, so attached views drop their old indexes and
        // ask for the rows anew.
        beginResetModel();
        m_rows = static_cast<int>(m_lines.size());
        endResetModel();
    }

private:
    const HistoryLines& m_lines;
    int m_rows = 0;
};

namespace {

class HistoryDelegate : public QStyledItemDelegate {
public:
    // The labels are borrowed, not owned. Their font and colour are read at each paint, so a
    // restyled label shows at the next one.
    HistoryDelegate(const QLabel* titleStyle, const QLabel* addressStyle, QObject* parent)
        : QStyledItemDelegate(parent), m_titleStyle(titleStyle), m_addressStyle(addressStyle) {}

    // The width is the text's left edge plus its width in paint(): 60 + 250 = 310.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(310, 60);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view paints its other rows with the same painter, so the pen, brush, font and hints
        // set here must be undone by the restore() at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            p->setPen(Qt::NoPen);
            // A row both selected and hovered takes the stronger alpha, 34.
            p->setBrush(QColor(255, 255, 255, (option.state & QStyle::State_Selected) ? 34 : 20));
            p->drawRoundedRect(r, 4, 4);
        }
        const QPoint o = r.topLeft();
        p->drawImage(o + QPoint(10, 10), HistoryBadge(p->device()->devicePixelRatioF()));

        const int textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        // The font has to be set before the elision below, since fontMetrics() measures with the
        // painter's current font.
        p->setFont(m_titleStyle->font());
        p->setPen(m_titleStyle->palette().color(QPalette::WindowText));
        const QRect titleRect(o + QPoint(60, 10), QSize(250, 24));
        p->drawText(titleRect, textFlags,
                    p->fontMetrics().elidedText(index.data(kTitleRole).toString(), Qt::ElideRight,
                                                titleRect.width()));

        p->setFont(m_addressStyle->font());
        p->setPen(m_addressStyle->palette().color(QPalette::WindowText));
        // Overlaps the title's rectangle by 4 pixels (10 to 34 against 30 to 54), but both texts
        // are centred vertically, so their middles lie 20 pixels apart.
        const QRect addressRect(o + QPoint(60, 30), QSize(250, 24));
        p->drawText(addressRect, textFlags,
                    p->fontMetrics().elidedText(index.data(kAddressRole).toString(), Qt::ElideRight,
                                                addressRect.width()));

        // Drawn last so that the number lies on top of the badge. Row 0 shows 1, the same counting
        // ReplayItem() takes.
        p->setFont(m_titleStyle->font());
        p->setPen(m_titleStyle->palette().color(QPalette::WindowText));
        p->drawText(QRect(o + QPoint(10, 10), QSize(40, 40)), Qt::AlignCenter,
                    QString::number(index.row() + 1));
        p->restore();
    }

private:
    const QLabel* m_titleStyle;
    const QLabel* m_addressStyle;
};

// The parent owns the label. WindowText is the palette entry the delegate reads back, so the
// colour must go there and not into a style sheet.
QLabel* StyleLabel(QWidget* parent, const char* name, QRect rect, int pointSize, QColor colour) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(rect);
    label->setFont(SideWindowFont(pointSize));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // They only lend their font and colour to the item drawing.
    label->hide();
    return label;
}

}  // namespace

// With a parent the window is a plain child and its geometry is relative to that parent; without
// one it becomes a frameless tool window.
HistoryWindow::HistoryWindow(ShellHost& shell, QWidget* parent)
    : QWidget(parent, parent != nullptr ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint),
      m_shell(shell) {
    setObjectName(QString::fromUtf8("追剧"));
    setWindowTitle(QString::fromUtf8("追剧"));
    setGeometry(50, 50, 350, 463);
    // A QWidget subclass does not paint a style sheet background without this attribute. The "#追剧"
    // selector below matches the object name set above, so the two must change together.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromUtf8(
        "#追剧 { background: #1b202b; border: 1px solid #2e3a4e; border-radius: 6px; }"));

    m_titleStyle = StyleLabel(this, "标签EX2", QRect(8, 8, 104, 40), 14, QColor(255, 255, 255));
    m_addressStyle =
        StyleLabel(this, "标签EX1", QRect(130, 32, 104, 40), 12, QColor(0x99, 0x99, 0x99));

    // The model starts with no rows, whatever m_lines holds, until FillHistoryList() first resets
    // it.
    m_model = new HistoryModel(m_lines, this);
    m_list = new QListView(this);
    m_list->setObjectName(QString::fromUtf8("图标列表框EX1"));
    m_list->setGeometry(15, 88, 320, 320);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new HistoryDelegate(m_titleStyle, m_addressStyle, m_list));
    // Lets the view measure one row for all, which holds because sizeHint() is constant.
    m_list->setUniformItemSizes(true);
    m_list->setSpacing(5);
    m_list->setMouseTracking(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setStyleSheet(
        QStringLiteral("QListView { background: transparent; border: none; outline: none; }"
                       "QScrollBar:vertical { background: transparent; width: 6px; }"
                       "QScrollBar::handle:vertical { background: #3a4658; border-radius: 3px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    // Model rows count from 0, ReplayItem() from 1.
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex& index) { ReplayItem(index.row() + 1); });

    m_clearAll = new QLabel(QString::fromUtf8("全部清空"), this);
    m_clearAll->setObjectName(QString::fromUtf8("标签EX3"));
    m_clearAll->setGeometry(140, 424, 70, 24);
    m_clearAll->setAlignment(Qt::AlignCenter);
    m_clearAll->setFont(SideWindowFont(10));
    m_clearAll->setStyleSheet(QStringLiteral("color: #bbbbbb;"));
    m_clearAll->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so eventFilter() picks the click out of the label's mouse
    // events.
    m_clearAll->installEventFilter(this);

    m_unreadable = new QLabel(QString::fromUtf8(kUnreadableText), this);
    m_unreadable->setObjectName(QStringLiteral("unreadable"));
    m_unreadable->setTextFormat(Qt::PlainText);
    m_unreadable->setGeometry(15, 58, 320, 24);
    m_unreadable->setAlignment(Qt::AlignCenter);
    m_unreadable->setFont(SideWindowFont(10));
    m_unreadable->setStyleSheet(QStringLiteral("color: #e0a040;"));
    m_unreadable->hide();

    // Several notices come for one write (its new file, the rename); one reload answers them.
    m_reload.setSingleShot(true);
    // Fires once the event loop has handled what is already queued; a further start() while it is
    // pending only restarts it.
    m_reload.setInterval(0);
    connect(&m_reload, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            // A file replaced by a rename drops out of the watcher, so it is added again on each
            // reload, and before the read, so that a write in between still gives a notice.
            WatchFile();
            RefreshHistoryWindow();
        }
    });

    RefreshHistoryWindow();
}

QListView* HistoryWindow::List() const {
    return m_list;
}

QLabel* HistoryWindow::ClearAllLabel() const {
    return m_clearAll;
}

QLabel* HistoryWindow::UnreadableLabel() const {
    return m_unreadable;
}

// The shell's text decides whether the list is visible, the file what it contains.
void HistoryWindow::RefreshHistoryWindow() {
    const bool shown = !m_shell.HistoryText().empty();
    if (shown) {
        FillHistoryList();
    } else {
        // An empty history may be one that could not be read at start: the user is told, since
        // it is kept as it is rather than shown or replaced.
        m_unreadable->setVisible(ProbeHistoryFile(m_shell.HistoryFilePath()) ==
                                 HistoryReadStatus::Unreadable);
    }
    // Hidden rather than left standing: an emptied history would otherwise keep stale items
    // showing and clickable.
    m_list->setVisible(shown);
    m_clearAll->setVisible(shown);
}

void HistoryWindow::FillHistoryList() {
    // Built from the file, not the working copy; every change of one is followed by the other.
    HistoryFileText read = ReadHistory(m_shell.HistoryFilePath());
    m_unreadable->setVisible(read.status == HistoryReadStatus::Unreadable);
    // The lines must be in place before Reset(), which takes its row count from them.
    m_lines = HistoryLines(std::move(read.text));
    m_model->Reset();
}

void HistoryWindow::OnHistoryButtonClicked() {
    // Tag "1" stands for closed and "2" for open. show() normally refreshes through showEvent();
    // the call after it also covers a window that was already shown or whose parent is hidden,
    // where no show event comes.
    if (m_shell.HistoryButtonTag() == "1") {
        m_shell.SetHistoryButtonTag("2");
        show();
        RefreshHistoryWindow();
    } else {
        m_shell.SetHistoryButtonTag("1");
        hide();
    }
}

// With 3 lines, 1 to 3 pass, and 3 reads m_lines[2]. The tag returns to "1", so the next button
// click takes the opening branch.
void HistoryWindow::ReplayItem(int n) {
    if (n < 1 || n > static_cast<int>(m_lines.size())) {
        return;
    }
    const std::string_view line = m_lines[static_cast<std::size_t>(n - 1)];
    m_shell.SetHistoryButtonTag("1");
    // The QByteArray copies the bytes, so a receiver that triggers a refresh does not lose the
    // line when m_lines is replaced.
    Q_EMIT ReplayRequested(QByteArray(line.data(), static_cast<qsizetype>(line.size())));
}

// Receivers of Cleared() run before the file is deleted. The closing refresh hides the list on
// success and fills it again from the file if the deletion failed.
void HistoryWindow::ClearAll() {
    Q_EMIT Cleared();
    // The working copy follows the file: if the file stays, so does the history it holds.
    if (DeleteHistoryFile(m_shell.HistoryFilePath())) {
        m_shell.SetHistoryText(std::string());
    }
    RefreshHistoryWindow();
}

void HistoryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Whatever was written while the window was hidden, by this copy or another, is listed.
    WatchFile();
    RefreshHistoryWindow();
}

void HistoryWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Deleting the watcher ends its connections, and the null pointer makes WatchFile() build a
    // new one at the next show. Stopping the timer drops a reload already pending.
    delete m_watcher;
    m_watcher = nullptr;
    m_reload.stop();
}

// May be called repeatedly: the watcher is made once per showing, and only paths not yet watched
// are added.
void HistoryWindow::WatchFile() {
    const QString path = QString::fromStdString(m_shell.HistoryFilePath());
    if (path.isEmpty()) {
        return;
    }
    if (m_watcher == nullptr) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, &m_reload,
                qOverload<>(&QTimer::start));
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, &m_reload,
                qOverload<>(&QTimer::start));
    }
    // A path that is not there cannot be watched; the folder's notice brings the file back in.
    const QString folder = QFileInfo(path).absolutePath();
    for (const QString& watched : {folder, path}) {
        if (QFileInfo::exists(watched) && !m_watcher->files().contains(watched) &&
            !m_watcher->directories().contains(watched)) {
            m_watcher->addPath(watched);
        }
    }
}

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event) {
    // The type is checked before the casts, which are valid only for mouse events. A release
    // outside the label does nothing, so a press can be abandoned by dragging away.
    if (watched == m_clearAll && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        m_clearAll->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        ClearAll();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmora
