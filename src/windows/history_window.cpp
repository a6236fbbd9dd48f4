// The watch-history window: a model over the history lines, a delegate that draws the badge,
// the title and the address, and the replay and clear-all actions.
#include "windows/history_window.h"

#include <QAbstractListModel>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

#include "episodes/episodes.h"
#include "history/history_file.h"
#include "qtext/gbk_qstring.h"
#include "text/gbk_text.h"
#include "windows/playlist_window.h"
#include "windows/shell_host.h"
#include "windows/side_window_style.h"

namespace velmora {

namespace {

constexpr int kTitleRole = Qt::DisplayRole;
constexpr int kAddressRole = HistoryWindow::kAddressRole;
const char* const kUnreadableText = "无法读取观看记录文件，记录保持原样";

}  // namespace

// Rows are State().historyLines; texts are converted only for the rows actually drawn, so a
// history of many thousands of lines lists at once.
class HistoryModel : public QAbstractListModel {
public:
    HistoryModel(ShellHost& shell, QObject* parent) : QAbstractListModel(parent), m_shell(shell) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_rows; }

    QVariant data(const QModelIndex& index, int role) const override {
        const HistoryLines& lines = m_shell.State().historyLines;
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

    // Called after State().historyLines has been replaced.
    void Reset() {
        beginResetModel();
        m_rows = static_cast<int>(m_shell.State().historyLines.size());
        endResetModel();
    }

private:
    ShellHost& m_shell;
    int m_rows = 0;
};

namespace {

class HistoryDelegate : public QStyledItemDelegate {
public:
    HistoryDelegate(const QLabel* titleStyle, const QLabel* addressStyle, QObject* parent)
        : QStyledItemDelegate(parent), m_titleStyle(titleStyle), m_addressStyle(addressStyle) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(310, 60);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(255, 255, 255, (option.state & QStyle::State_Selected) ? 34 : 20));
            p->drawRoundedRect(r, 4, 4);
        }
        const QPoint o = r.topLeft();
        p->drawImage(o + QPoint(10, 10), HistoryBadge(p->device()->devicePixelRatioF()));

        const int textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        p->setFont(m_titleStyle->font());
        p->setPen(m_titleStyle->palette().color(QPalette::WindowText));
        const QRect titleRect(o + QPoint(60, 10), QSize(250, 24));
        p->drawText(titleRect, textFlags,
                    p->fontMetrics().elidedText(index.data(kTitleRole).toString(), Qt::ElideRight,
                                                titleRect.width()));

        p->setFont(m_addressStyle->font());
        p->setPen(m_addressStyle->palette().color(QPalette::WindowText));
        const QRect addressRect(o + QPoint(60, 30), QSize(250, 24));
        p->drawText(addressRect, textFlags,
                    p->fontMetrics().elidedText(index.data(kAddressRole).toString(), Qt::ElideRight,
                                                addressRect.width()));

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

HistoryWindow::HistoryWindow(ShellHost& shell, QWidget* parent)
    : QWidget(parent, parent != nullptr ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint),
      m_shell(shell) {
    setObjectName(QString::fromUtf8("追剧"));
    setWindowTitle(QString::fromUtf8("追剧"));
    setGeometry(50, 50, 350, 463);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromUtf8(
        "#追剧 { background: #1b202b; border: 1px solid #2e3a4e; border-radius: 6px; }"));

    m_titleStyle = StyleLabel(this, "标签EX2", QRect(8, 8, 104, 40), 14, QColor(255, 255, 255));
    m_addressStyle =
        StyleLabel(this, "标签EX1", QRect(130, 32, 104, 40), 12, QColor(0x99, 0x99, 0x99));

    m_model = new HistoryModel(shell, this);
    m_list = new QListView(this);
    m_list->setObjectName(QString::fromUtf8("图标列表框EX1"));
    m_list->setGeometry(15, 88, 320, 320);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new HistoryDelegate(m_titleStyle, m_addressStyle, m_list));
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
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex& index) { ReplayItem(index.row() + 1); });

    m_clearAll = new QLabel(QString::fromUtf8("全部清空"), this);
    m_clearAll->setObjectName(QString::fromUtf8("标签EX3"));
    m_clearAll->setGeometry(140, 424, 70, 24);
    m_clearAll->setAlignment(Qt::AlignCenter);
    m_clearAll->setFont(SideWindowFont(10));
    m_clearAll->setStyleSheet(QStringLiteral("color: #bbbbbb;"));
    m_clearAll->setCursor(Qt::PointingHandCursor);
    m_clearAll->installEventFilter(this);

    m_unreadable = new QLabel(QString::fromUtf8(kUnreadableText), this);
    m_unreadable->setObjectName(QStringLiteral("unreadable"));
    m_unreadable->setTextFormat(Qt::PlainText);
    m_unreadable->setGeometry(15, 58, 320, 24);
    m_unreadable->setAlignment(Qt::AlignCenter);
    m_unreadable->setFont(SideWindowFont(10));
    m_unreadable->setStyleSheet(QStringLiteral("color: #e0a040;"));
    m_unreadable->hide();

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
    m_shell.State().historyLines = HistoryLines(std::move(read.text));
    m_model->Reset();
}

void HistoryWindow::OnHistoryButtonClicked() {
    if (m_shell.HistoryButtonTag() == "1") {
        m_shell.SetHistoryButtonTag("2");
        show();
        RefreshHistoryWindow();
    } else {
        m_shell.SetHistoryButtonTag("1");
        hide();
    }
}

void HistoryWindow::ReplayItem(int n) {
    const HistoryLines& lines = m_shell.State().historyLines;
    if (n < 1 || n > static_cast<int>(lines.size())) {
        return;
    }
    const std::string line(lines[static_cast<std::size_t>(n - 1)]);
    const std::string page = TextRightOf(line, "----");
    const std::string title = TextLeftOf(line, "----");
    const std::string resolver = m_shell.ResolverPrefix() + page;
    // The replay is a page of its own: nothing still under way for the page left may land on it.
    m_shell.DropPendingWork();
    // Caption before the load, in the same step, so the address change always finds it.
    m_shell.SetShowTitle(title);
    m_shell.RememberTitle(resolver, title);
    m_shell.LoadInMainFrame(resolver);
    m_shell.SetHistoryButtonTag("1");
    if (ClassifyVideoPage(page, m_shell.Sites(), m_shell.State().currentSite) != 1) {
        return;
    }
    const std::string site = m_shell.State().currentSite;
    const SiteHosts sites = m_shell.Sites();
    QPointer<HistoryWindow> self(this);
    m_shell.RunTask(
        ShellHost::TaskKind::EpisodeList, resolver,
        [site, page, sites](Fetcher& fetcher) {
            return BuildEpisodeList(site, page, sites, fetcher);
        },
        [self](const std::string& list) {
            if (!self) {
                return;
            }
            self->m_shell.State().episodeLines = SplitLines(list);
            if (PlaylistWindow* playlist = self->m_shell.Playlist()) {
                playlist->FillFromEpisodeLines();
            }
            self->hide();
            if (list.empty()) {
                self->m_shell.NoticeEmptyList();
            }
        });
}

void HistoryWindow::ClearAll() {
    if (PlaylistWindow* playlist = m_shell.Playlist()) {
        playlist->List()->clear();
    }
    // The working copy follows the file: if the file stays, so does the history it holds.
    if (DeleteHistoryFile(m_shell.HistoryFilePath())) {
        m_shell.SetHistoryText(std::string());
    }
    RefreshHistoryWindow();
}

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_clearAll && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        m_clearAll->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        ClearAll();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmora
