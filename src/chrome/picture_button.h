// A button drawn from three pictures: normal, hot (pointer over it) and pressed.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QString>
#include <array>
#include <functional>

namespace velmora {

class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Face { Normal = 0, Hot = 1, Pressed = 2 };
    // Draws one face at a device pixel ratio.
    using FaceDrawer = std::function<QPixmap(Face face, qreal ratio)>;

    explicit PictureButton(QWidget* parent);
    void SetPictures(const QPixmap& normal, const QPixmap& hot, const QPixmap& pressed);
    // The three faces drawn at the pixel ratio of the screen the button is on, and again whenever
    // that changes.
    void SetFaces(FaceDrawer draw);
    // The control's tag text (the pin state of 图形按钮_置顶, the state of 图形按钮_追剧).
    QString Tag() const { return m_tag; }
    void SetTag(const QString& tag) { m_tag = tag; }
    const QPixmap& NormalPicture() const { return m_pictures[0]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawFaces();

    std::array<QPixmap, 3> m_pictures;
    QString m_tag;
    FaceDrawer m_draw;
    qreal m_ratio = 0;
};

}  // namespace velmora
