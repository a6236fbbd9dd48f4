// The watch-history panel 追剧: the history file as a list of badges, titles and addresses; a
// click replays an entry, "全部清空" clears it all. It lies inside the main window, below its
// caption band at the right, as a child of the main window.
#pragma once

#include <QByteArray>
#include <QTimer>
#include <QWidget>

#include "history/history_lines.h"

class QFileSystemWatcher;
class QLabel;
class QListView;

namespace velmora {

class ShellHost;
class HistoryModel;

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    // Item data of 图标列表框EX1: the title (display role) and "视频地址：" + address.
    static constexpr int kAddressRole = Qt::UserRole + 1;

    // `parent`: the main window's surface (null: a window of its own, for tests).
    HistoryWindow(ShellHost& shell, QWidget* parent);

    // Fills the list from the file when the history text is not empty; shows the list and the
    // clear-all label only then.
    void RefreshHistoryWindow();
    // Rebuilds the lines and the list from the history file.
    void FillHistoryList();
    // The history file's lines as last read for the list.
    const HistoryLines& Lines() const { return m_lines; }
    // The 图形按钮_追剧 click: tag "1" → "2", show, refresh; otherwise tag "1", hide.
    void OnHistoryButtonClicked();
    // The user picked item n (1-based): the button's tag goes back to "1" and the line is
    // reported for replay. Out of range: nothing.
    void ReplayItem(int n);
    // The 标签EX3 click: reports it (the playlist empties), then empties the history text and the
    // file.
    void ClearAll();

    QListView* List() const;        // 图标列表框EX1
    QLabel* ClearAllLabel() const;  // 标签EX3
    // Says that the history file is there but cannot be read; shown only then.
    QLabel* UnreadableLabel() const;

Q_SIGNALS:
    // The history line of the picked item ("title----page", GBK).
    void ReplayRequested(const QByteArray& line);
    void Cleared();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void WatchFile();

    ShellHost& m_shell;
    HistoryLines m_lines;
    // While shown, the file and its folder are watched: the file is replaced by a rename, which
    // only the folder reports.
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_reload;
    HistoryModel* m_model;
    QListView* m_list;
    QLabel* m_clearAll;
    QLabel* m_unreadable;
    QLabel* m_titleStyle;    // 标签EX2
    QLabel* m_addressStyle;  // 标签EX1
};

}  // namespace velmora
