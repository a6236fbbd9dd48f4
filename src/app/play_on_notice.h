// The notice that the next episode follows when one has played to its end: "即将播放下一集" with
// the seconds left and "取消". It counts down over the window without taking the focus or
// stopping anything; when it runs out, whoever started it plays the next episode.
#pragma once

#include <QObject>
#include <QTimer>

class QPushButton;
class QWidget;

namespace velmora {

class NoticeOverlay;

class PlayOnNotice : public QObject {
    Q_OBJECT
public:
    static constexpr int kSeconds = 5;

    // The notice lies over `surface`, at its foot.
    explicit PlayOnNotice(QWidget* surface);

    // Shows the notice counting down from kSeconds; a countdown under way goes on as it is.
    void Start();
    // Hides it; it never runs out then.
    void Cancel();
    bool IsRunning() const { return m_timer.isActive(); }
    int SecondsLeft() const { return m_left; }
    NoticeOverlay* Overlay() const { return m_overlay; }
    QPushButton* CancelButton() const { return m_cancel; }
    // One second of the countdown, shorter for tests.
    void SetTickMilliseconds(int milliseconds) { m_timer.setInterval(milliseconds); }

Q_SIGNALS:
    // The countdown ran out: the next episode is due.
    void Elapsed();

private:
    void Tick();
    void ShowLeft();

    NoticeOverlay* m_overlay;
    QPushButton* m_cancel;
    QTimer m_timer;
    int m_left = 0;
};

}  // namespace velmora
