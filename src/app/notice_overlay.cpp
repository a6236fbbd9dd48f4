// The notice over the main window and its fade.
#include "app/notice_overlay.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>

namespace velmora {

// Shows a text over its parent for a while and then fades it out. ShowFor starts the timer, its
// timeout runs StartFade, and the end of the animation runs Dismiss, which can also be called
// early. Each of these paths leaves the effect opaque and disabled for the next showing.
// KeepAtFoot ties the position to the parent's size through an event filter.
NoticeOverlay::NoticeOverlay(QWidget* parent, const QString& objectName, const QString& text,
                             QSize size)
    : QWidget(parent) {
    setObjectName(objectName);
    // Without this a QWidget subclass does not draw the background from its style sheet.
    setAttribute(Qt::WA_StyledBackground);
    // Over the video: the clicks and keys stay the page's.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The frame's rule selects by object name, so renaming the widget later would lose its
    // background and border.
    setStyleSheet(QStringLiteral("#%1 { background: #1b202b; border: 1px solid #2e3a4e; "
                                 "border-radius: 6px; }"
                                 "QLabel { color: #ffffff; font-size: 15px; background: none; }"
                                 "QPushButton { color: #dddddd; background: #2e3a4e; border: none; "
                                 "border-radius: 4px; font-size: 14px; }"
                                 "QPushButton:hover { background: #3a4658; color: white; }"
                                 "QPushButton:pressed { background: #46546a; }")
                      .arg(objectName));
    m_text = new QLabel(text, this);
    m_text->setObjectName(objectName + QString::fromUtf8("文字"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setGeometry(0, 0, size.width(), size.height());
    resize(size);
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(1.0);
    // Only while fading: an effect renders the widget off screen on every paint.
    m_opacity->setEnabled(false);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, &NoticeOverlay::Dismiss);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NoticeOverlay::StartFade);
    hide();
}

void NoticeOverlay::ShowFor(int shownMilliseconds, int fadeMilliseconds) {
    // A fade still running would go on lowering the opacity set next. Stopping it midway does not
    // emit finished, so Dismiss is not triggered.
    m_fade->stop();
    m_opacity->setOpacity(1.0);
    m_opacity->setEnabled(false);
    m_fadeMilliseconds = fadeMilliseconds;
    show();
    raise();
    // Starting a running timer restarts it, so a repeated call gives the full time again.
    m_timer.start(shownMilliseconds);
}

void NoticeOverlay::Dismiss() {
    m_timer.stop();
    m_fade->stop();
    // Hidden before the opacity goes back to 1, so a faded notice does not flash up again.
    hide();
    m_opacity->setOpacity(1.0);
    m_opacity->setEnabled(false);
}

QPushButton* NoticeOverlay::AddAction(const QString& objectName, const QString& text) {
    constexpr int kMargin = 8;
    constexpr int kWidth = 56;
    // Lifts the constructor's pass-through for the whole notice, as the button could not be
    // clicked otherwise.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    // A notice of 300x40 gets its button at (236, 8), sized 56x24. The text then centres in the
    // 236 pixels left of it. Both follow the size at the time of this call.
    button->setGeometry(width() - kMargin - kWidth, kMargin, kWidth, height() - 2 * kMargin);
    m_text->setGeometry(0, 0, button->x(), height());
    return button;
}

bool NoticeOverlay::IsFading() const {
    return m_fade->state() == QAbstractAnimation::Running;
}

void NoticeOverlay::KeepAtFoot(int gap) {
    // A negative gap marks a notice not yet tied to its parent, so later calls with a gap of 0 or
    // more only change the distance.
    if (m_footGap < 0 && parentWidget() != nullptr) {
        parentWidget()->installEventFilter(this);
    }
    m_footGap = gap;
    PlaceAtFoot();
}

bool NoticeOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_footGap >= 0) {
        PlaceAtFoot();
    }
    // The event is only observed: the base class decides the result, and the parent still handles
    // its resize.
    return QWidget::eventFilter(watched, event);
}

void NoticeOverlay::PlaceAtFoot() {
    if (parentWidget() == nullptr) {
        return;
    }
    const QSize area = parentWidget()->size();
    // In a parent of 1280x720, a 300x40 notice with a gap of 20 goes to (490, 660).
    move((area.width() - width()) / 2, area.height() - height() - m_footGap);
}

void NoticeOverlay::StartFade() {
    // With no fade time the notice closes at once.
    if (m_fadeMilliseconds <= 0) {
        Dismiss();
        return;
    }
    // A disabled effect would leave the animated opacity without any visible result.
    m_opacity->setEnabled(true);
    m_fade->setDuration(m_fadeMilliseconds);
    m_fade->start();
}

}  // namespace velmora
