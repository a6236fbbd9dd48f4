// How the engine puts frames on the screen, chosen from the OpenGL this process has.
#pragma once

#include <QString>

namespace velmora::engine {

struct RenderingChoice {
    // Qt Quick draws in software and Chromium composites in software.
    bool software = false;
    // The user chose through Qt's own variables (QT_QUICK_BACKEND and the like); nothing is
    // changed then.
    bool asked = false;
    QString renderer;  // GL_RENDERER, or empty without OpenGL
};

// Decides once, before Qt WebEngine or Qt Quick draw anything: on a software renderer (or none)
// both draw in software, which costs less than either through a software OpenGL; with a real GPU
// both keep it. Sets Qt Quick's back end; the caller hands Chromium --disable-gpu.
RenderingChoice ChooseRendering();

}  // namespace velmora::engine
