// What the display offers for OpenGL, asked before a program makes its application object: on a
// display that can only render OpenGL in software, the program leaves the platform's OpenGL out
// altogether, and the engine draws in software (a third less memory, a faster start, and frames
// that cost less than through a software GL).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// Whether a GL_RENDERER text names a software renderer (Mesa's llvmpipe, softpipe and swrast,
// SwiftShader, Windows' basic renderer). The empty text counts as one: no renderer, no GL.
bool IsSoftwareRenderer(std::string_view renderer);

// Whether an X server with these extensions can give its clients OpenGL in hardware: Mesa's
// drivers need DRI3 or DRI2 from the server, NVIDIA's bring their own NV-GLX.
bool X11CanRenderInHardware(const std::vector<std::string>& extensions);

// Qt's own choices of how to draw, which the program then leaves to the user who made them: the
// Qt Quick back end, its graphics interface, the X11 OpenGL integration.
using Environment = std::vector<std::pair<std::string, std::string>>;
bool UserChoseRendering(const Environment& environment);
// Those variables as this process has them.
Environment RenderingEnvironment();

// The platform Qt will run on, from the program's arguments (-platform NAME) and environment
// (QT_QPA_PLATFORM, WAYLAND_DISPLAY): "xcb", "wayland", another plugin's name, or "" when Qt may
// still choose between X11 and Wayland. A list of platforms counts by its first.
std::string QtPlatformOf(const std::vector<std::string>& arguments, std::string_view qpaPlatform,
                         bool waylandSession);

// Leaves the platform's OpenGL out of this process when the display it will open renders OpenGL
// only in software and the user made no choice of their own. Call before the application object
// exists and Restore() once it does, so that the programs this one starts (the desktop's web
// browser) see the environment as it was.
class PlatformGl {
public:
    static PlatformGl Prepare(int argc, char** argv);
    void Restore();
    // Whether OpenGL was left out; Qt then says once that it cannot make its shared context.
    bool LeftOut() const { return m_leftOut; }
    static bool IsLeftOutNotice(std::string_view message);

private:
    bool m_leftOut = false;
};

}  // namespace velmora
