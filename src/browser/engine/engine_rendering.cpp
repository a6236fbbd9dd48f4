// The rendering path: asked of the OpenGL the program's platform gives it, never of a setting.
#include "browser/engine/engine_rendering.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSurfaceFormat>

#include "browser/display_gl.h"

namespace velmora::engine {
namespace {

// GL_RENDERER of a context like the one Qt Quick would draw with; empty when there is none.
QString RendererName(const QSurfaceFormat& format) {
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext probe;
    probe.setFormat(format);
    if (!surface.isValid() || !probe.create() || !probe.makeCurrent(&surface)) {
        return {};
    }
    const auto* name = reinterpret_cast<const char*>(probe.functions()->glGetString(GL_RENDERER));
    const QString renderer = QString::fromLatin1(name != nullptr ? name : "");
    probe.doneCurrent();
    return renderer;
}

}  // namespace

RenderingChoice ChooseRendering() {
    RenderingChoice choice;
    if (UserChoseRendering(RenderingEnvironment())) {
        choice.asked = true;
        return choice;
    }
    // The program leaves the platform's OpenGL out on a display that renders it only in
    // software (browser/display_gl.h): the shared context Qt WebEngine needs is then invalid. A
    // program that made none is asked with a context of the default format.
    const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (shared == nullptr) {
        choice.renderer = RendererName(QSurfaceFormat::defaultFormat());
    } else if (shared->isValid()) {
        choice.renderer = RendererName(shared->format());
    }
    choice.software = IsSoftwareRenderer(choice.renderer.toStdString());
    if (choice.software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    return choice;
}

}  // namespace velmora::engine
