// The watch-history panel 追剧: the history file as a list of badges, titles and addresses; a
// click replays an entry, "全部清空" clears it all. It lies inside the main window, below its
// caption band at the right, as a child of the main window.
#pragma once

#include <QWidget>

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
    // Rebuilds State().historyLines and the list from the history file.
    void FillHistoryList();
    // The 图形按钮_追剧 click: tag "1" → "2", show, refresh; otherwise tag "1", hide.
    void OnHistoryButtonClicked();
    // Replays item n (1-based): loads it through the resolver and, for a recognised video page,
    // rebuilds the playlist and hides this window.
    void ReplayItem(int n);
    // The 标签EX3 click: empties the playlist, the history text and the file.
    void ClearAll();

    QListView* List() const;        // 图标列表框EX1
    QLabel* ClearAllLabel() const;  // 标签EX3
    // Says that the history file is there but cannot be read; shown only then.
    QLabel* UnreadableLabel() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ShellHost& m_shell;
    HistoryModel* m_model;
    QListView* m_list;
    QLabel* m_clearAll;
    QLabel* m_unreadable;
    QLabel* m_titleStyle;    // 标签EX2
    QLabel* m_addressStyle;  // 标签EX1
};

}  // namespace velmora
