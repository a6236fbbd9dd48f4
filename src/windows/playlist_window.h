// The playlist 播放列表: a 32-pixel strip with a toggle tab that slides open to 132 pixels to show
// the episode list 列表框_集数. It lies over the main window's right edge, as a child of the main
// window, so the program places it itself on every desktop.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace velmora {

class PlaylistWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedWidth = 32;
    static constexpr int kExpandedWidth = 132;
    static constexpr int kStep = 5;

    // `parent`: the main window's surface (null: a window of its own, for tests).
    explicit PlaylistWindow(QWidget* parent);

    QListWidget* List() const;          // 列表框_集数
    QPushButton* ToggleButton() const;  // 按钮_缩小_展开
    QPushButton* NextButton() const;    // 按钮_下一集 "下一集"
    // Clears the list, then one item per episode line, labelled with the text left of "----".
    void SetEpisodeLines(const std::vector<std::string>& lines);
    // Items watched (one flag a row, in list order) are drawn dimmer with a mark; the last
    // watched is brought into view, now and whenever the list opens.
    void SetWatched(const std::vector<bool>& watched, std::optional<std::size_t> lastWatched);
    bool IsWatched(int row) const;
    // The episode playing (from 0) is the list's current item; none clears it. "下一集" is
    // offered while an episode follows it.
    void SetCurrentEpisode(std::optional<std::size_t> place);
    // "下一集" by its button, or by Ctrl+Right or N while the list has the focus.
    void RequestNext();
    // The toggle button's action: expand unless fully expanded; a click during an animation
    // turns it around.
    void Toggle();
    bool IsAnimating() const;
    bool IsExpanded() const { return width() == kExpandedWidth && !IsAnimating(); }
    // The user picked item n (1-based): reported unless out of the list's range.
    void PickItem(int n);
    // Slides shut, as after a pick.
    void Collapse();
    // Docks to the main window's right edge (its width, in the parent's coordinates): a collapsed
    // strip 1 pixel further in than an expanded one; a slide under way keeps sliding against the
    // new edge.
    void DockAt(int mainRight, int top, int height);

Q_SIGNALS:
    void EpisodePicked(int n);
    void NextRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayOut();
    void AnchorSlide();
    void StartCollapse();
    void StartExpand();
    void ExpandTick();
    void CollapseTick();
    void SnapToDock();
    int DockedLeft(int mainRight) const;
    void ScrollToPlace();
    void UpdateNext();

    QPushButton* m_button;
    QListWidget* m_list;
    QPushButton* m_next;
    std::optional<std::size_t> m_lastWatched;
    std::optional<std::size_t> m_current;
    QTimer m_collapseTimer;  // 时钟1
    QTimer m_expandTimer;    // 时钟2
    int m_dockRight = 0;     // the main window's right edge it was last docked against
    int m_slideRight = 0;    // right edge and width of the slide under way
    int m_slideWidth = 0;
};

}  // namespace velmora
