// A short message over the main window, in the program's own look: a dark rounded box with one
// line of white text that leaves by itself after a few seconds. It lies inside the main window, so
// the program places it on every desktop; it takes neither the focus nor any click.
#pragma once

#include <QTimer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QPropertyAnimation;

namespace velmora {

class NoticeOverlay : public QWidget {
    Q_OBJECT
public:
    NoticeOverlay(QWidget* parent, const QString& objectName, const QString& text, QSize size);

    // Shows the notice (again from full opacity), keeps it `shownMilliseconds`, then fades it out
    // over `fadeMilliseconds` and hides it; 0 hides it at once when the time is up.
    void ShowFor(int shownMilliseconds, int fadeMilliseconds);
    // Hides it now, ending any fade.
    void Dismiss();
    QLabel* TextLabel() const { return m_text; }
    // A button at the notice's right end (a "取消" and the like). A notice with one takes
    // clicks on itself, never the focus: the page keeps its keys.
    QPushButton* AddAction(const QString& objectName, const QString& text);
    // True while it fades out.
    bool IsFading() const;
    // Centred over its parent, `gap` pixels above the parent's foot, and kept there whenever
    // the parent's size changes (full screen in or out, maximising, a resize).
    void KeepAtFoot(int gap);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartFade();
    void PlaceAtFoot();

    QLabel* m_text;
    QTimer m_timer;
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
    int m_fadeMilliseconds = 0;
    int m_footGap = -1;  // below 0: placed by its owner
};

}  // namespace velmora
