// The countdown to the next episode.
#include "app/play_on_notice.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "app/notice_overlay.h"

namespace velmora {

namespace {
// Runs a countdown in a NoticeOverlay: Start sets `m_left` and the timer going, each Tick rewrites
// the text, and the tick that reaches 0 hides the notice and emits Elapsed. The button and that
// last tick both end in Cancel, which itself emits nothing.
constexpr int kWidth = 300;
constexpr int kHeight = 48;
constexpr int kFootGap = 60;
}  // namespace

PlayOnNotice::PlayOnNotice(QWidget* surface) : QObject(surface) {
    m_overlay = new NoticeOverlay(surface, QString::fromUtf8("续播提示"),
                                  QString::fromUtf8("即将播放下一集"), QSize(kWidth, kHeight));
    m_cancel = m_overlay->AddAction(QString::fromUtf8("按钮_取消续播"), QString::fromUtf8("取消"));
    m_overlay->KeepAtFoot(kFootGap);
    connect(m_cancel, &QPushButton::clicked, this, &PlayOnNotice::Cancel);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &PlayOnNotice::Tick);
}

void PlayOnNotice::Start() {
    if (IsRunning()) {
        return;
    }
    m_left = kSeconds;
    ShowLeft();
    // The overlay's own timer only backs the countdown up: the countdown hides it first.
    m_overlay->ShowFor((kSeconds + 2) * m_timer.interval(), 0);
    m_timer.start();
}

void PlayOnNotice::Cancel() {
    m_timer.stop();
    m_left = 0;
    m_overlay->Dismiss();
}

void PlayOnNotice::Tick() {
    --m_left;
    if (m_left > 0) {
        ShowLeft();
        return;
    }
    // Cancel comes before the signal, so a slot that Elapsed calls directly finds IsRunning false
    // and can call Start again.
    Cancel();
    Q_EMIT Elapsed();
}

void PlayOnNotice::ShowLeft() {
    m_overlay->TextLabel()->setText(QString::fromUtf8("即将播放下一集（%1 秒）").arg(m_left));
}

}  // namespace velmora
