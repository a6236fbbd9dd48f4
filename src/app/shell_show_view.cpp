// The main window's side of the show: it draws what the show owner says (the caption, the
// playlist's lines, the notice) and runs the owner's work off the UI thread with the busy state.
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QUrl>
#include <atomic>

#include "app/notice_overlay.h"
#include "app/play_on_notice.h"
#include "app/shell_window.h"
#include "qtext/gbk_qstring.h"

namespace velmora {
namespace {

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

const char* const kBusyCaption = "正在获取剧集列表…";
const char* const kBusyTitleCaption = "正在获取本集标题…";
const char* const kNoticeText = "未能获取剧集列表，刷新可重试";
constexpr int kNoticeMilliseconds = 5000;

// Resolver addresses compared as the browser reports them: it hands back the encoded form.
std::string NormalisedAddress(const std::string& address) {
    return QUrl(FromGbk(address), QUrl::TolerantMode).toEncoded().toStdString();
}

}  // namespace

// The network as one piece of work sees it: once the work is dropped, whatever it still asks
// for is answered empty at once, so a build the user has left ends after the request under way
// instead of walking through the rest of a dead site.
class DroppableFetcher final : public Fetcher {
public:
    explicit DroppableFetcher(Fetcher& inner) : m_inner(inner) {}
    void Drop() { m_dropped.store(true); }

    std::string GetBytes(const std::string& url) override {
        return m_dropped.load() ? std::string() : m_inner.GetBytes(url);
    }
    std::string WebGet(const std::string& url) override {
        return m_dropped.load() ? std::string() : m_inner.WebGet(url);
    }
    std::string InetGet(const std::string& url, int method) override {
        return m_dropped.load() ? std::string() : m_inner.InetGet(url, method);
    }
    void ExpectMoreRequests(int count) override { m_inner.ExpectMoreRequests(count); }

private:
    Fetcher& m_inner;
    std::atomic<bool> m_dropped{false};
};

void ShellWindow::ShowCaption(const std::string& title) {
    m_showTitle = title;
    // A busy caption stays until its work ends, which puts the title there.
    if (!m_busyCaption) {
        ShowTitleText(FromGbk(title));
    }
}

void ShellWindow::ShowEpisodes(const std::vector<std::string>& lines) {
    if (m_playlist != nullptr) {
        m_playlist->SetEpisodeLines(lines);
    }
}

void ShellWindow::MarkEpisodes(const WatchedEpisodes& marks) {
    if (m_playlist != nullptr) {
        m_playlist->SetWatched(marks.watched, marks.lastWatched);
    }
}

void ShellWindow::HighlightEpisode(std::optional<std::size_t> place) {
    if (m_playlist != nullptr) {
        m_playlist->SetCurrentEpisode(place);
    }
}

void ShellWindow::CollapsePlaylist() {
    if (m_playlist != nullptr) {
        m_playlist->Collapse();
    }
}

void ShellWindow::CloseHistory() {
    if (m_history != nullptr) {
        m_history->hide();
    }
}

void ShellWindow::ReplayEntry(const QByteArray& line) {
    CancelPlayOn();
    m_session.Replay(line.toStdString());
}

void ShellWindow::OfferNextEpisode() {
    // Pages of no known show, and the last episode, end without a word.
    if (!m_session.NextEpisodePlace()) {
        return;
    }
    if (m_playOn == nullptr) {
        m_playOn = new PlayOnNotice(Surface());
        connect(m_playOn, &PlayOnNotice::Elapsed, this, &ShellWindow::PlayOnElapsed);
    }
    m_playOnPage = m_session.CurrentPage();
    m_playOn->Start();
}

void ShellWindow::PlayOnElapsed() {
    // Only after the episode that ended: the user has not moved on meanwhile.
    if (m_session.CurrentPage() == m_playOnPage) {
        m_session.PlayNext();
    }
}

void ShellWindow::CancelPlayOn() {
    if (m_playOn != nullptr) {
        m_playOn->Cancel();
    }
}

void ShellWindow::ClearPlaylist() {
    // The list box empties; the show's lines stay.
    if (m_playlist != nullptr) {
        m_playlist->SetEpisodeLines({});
    }
}

void ShellWindow::StartWork(std::uint64_t id, WorkKind kind, ShowWork work) {
    auto fetcher = std::make_shared<DroppableFetcher>(Network());
    m_work = RunningWork{id, fetcher};
    ShowBusy(kind);
    ++m_pendingTasks;
    m_pool.start([this, id, fetcher, work = std::move(work)] {
        std::function<void()> step = work(*fetcher);
        QMetaObject::invokeMethod(
            this,
            [this, id, step = std::move(step)] {
                TaskFinished();
                m_session.Finish(id, step);
            },
            Qt::QueuedConnection);
    });
}

void ShellWindow::EndWork(std::uint64_t id) {
    if (m_work.id != id) {
        return;
    }
    m_work.fetcher->Drop();
    m_work = RunningWork{};
    EndBusy();
}

void ShellWindow::TaskFinished() {
    if (m_pendingTasks > 0) {
        --m_pendingTasks;
    }
}

void ShellWindow::ShowBusy(WorkKind kind) {
    if (!m_busyCursor) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        m_busyCursor = true;
    }
    const char* const caption = kind == WorkKind::Title ? kBusyTitleCaption : kBusyCaption;
    setWindowTitle(Utf8(caption) + QStringLiteral(" - Velmora"));
    // A replay already shows the title of what it plays; a new show and a picked episode say
    // theirs is on its way.
    if (kind != WorkKind::Replay) {
        m_busyCaption = true;
        // In full screen the title waits hidden for the way back; that is what to return to.
        const bool fullScreen = (m_state.fullScreenState & 1) != 0;
        m_titleShownBeforeBusy = fullScreen ? m_beforeFullScreen.saved && m_beforeFullScreen.title
                                            : !m_title->isHidden();
        ShowTitleText(Utf8(caption));
        if (!fullScreen) {
            m_title->show();
        }
    }
}

void ShellWindow::EndBusy() {
    if (m_busyCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_busyCursor = false;
    }
    setWindowTitle(QStringLiteral("Velmora"));
    if (m_busyCaption) {
        m_busyCaption = false;
        ShowTitleText(FromGbk(m_showTitle));
        SetTitleShown(m_titleShownBeforeBusy);
    }
}

std::string ShellWindow::AsReported(const std::string& address) const {
    return NormalisedAddress(address);
}

void ShellWindow::NoticeEmptyList() {
    if (m_notice == nullptr) {
        m_notice = new NoticeOverlay(Surface(), Utf8("提示"), Utf8(kNoticeText), QSize(240, 44));
        m_notice->KeepAtFoot(60);
    }
    m_notice->ShowFor(kNoticeMilliseconds, 0);
}

}  // namespace velmora
