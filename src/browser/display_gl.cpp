// What the display offers for OpenGL: the renderer names, the X server's extensions, and the
// environment switch that keeps Qt's X11 OpenGL integration out of the process.
#include "browser/display_gl.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace velmora {
namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string_view FirstOfList(std::string_view platforms) {
    return platforms.substr(0, platforms.find(';'));
}

// The extensions of the X server `display` names ("" for $DISPLAY); false when there is none to
// ask, and Qt will say so itself.
bool X11Extensions(const std::string& display, std::vector<std::string>& names) {
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    const std::unique_ptr<xcb_list_extensions_reply_t, decltype(&std::free)> reply(
        xcb_list_extensions_reply(connection, xcb_list_extensions(connection), nullptr),
        &std::free);
    if (reply) {
        for (xcb_str_iterator_t it = xcb_list_extensions_names_iterator(reply.get()); it.rem > 0;
             xcb_str_next(&it)) {
            names.emplace_back(xcb_str_name(it.data),
                               static_cast<size_t>(xcb_str_name_length(it.data)));
        }
    }
    xcb_disconnect(connection);
    return reply != nullptr;
}

std::string OptionValue(const std::vector<std::string>& arguments, std::string_view name) {
    std::string value;
    for (size_t i = 1; i + 1 < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Qt takes its options with one dash or two, and the value as the next argument.
        if (arg == std::string("-").append(name) || arg == std::string("--").append(name)) {
            value = arguments[i + 1];
        }
    }
    return value;
}

constexpr const char* kIntegrationVariable = "QT_XCB_GL_INTEGRATION";
constexpr std::string_view kRenderingVariables[] = {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE",
                                                    "QSG_RHI_BACKEND", kIntegrationVariable};

}  // namespace

bool IsSoftwareRenderer(std::string_view renderer) {
    const std::string name = Lower(renderer);
    if (name.find_first_not_of(" \t") == std::string::npos) {
        return true;
    }
    for (const char* software :
         {"llvmpipe", "softpipe", "swrast", "software", "swiftshader", "basic render"}) {
        if (name.find(software) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool X11CanRenderInHardware(const std::vector<std::string>& extensions) {
    return std::any_of(extensions.begin(), extensions.end(), [](const std::string& name) {
        return name == "DRI3" || name == "DRI2" || name == "NV-GLX";
    });
}

bool UserChoseRendering(const Environment& environment) {
    return std::any_of(environment.begin(), environment.end(), [](const auto& variable) {
        const auto& [name, value] = variable;
        return !value.empty() &&
               std::find(std::begin(kRenderingVariables), std::end(kRenderingVariables), name) !=
                   std::end(kRenderingVariables);
    });
}

Environment RenderingEnvironment() {
    Environment environment;
    for (std::string_view name : kRenderingVariables) {
        const char* value = std::getenv(std::string(name).c_str());
        environment.emplace_back(name, value != nullptr ? value : "");
    }
    return environment;
}

std::string QtPlatformOf(const std::vector<std::string>& arguments, std::string_view qpaPlatform,
                         bool waylandSession) {
    const std::string chosen = OptionValue(arguments, "platform");
    if (!chosen.empty()) {
        return std::string(FirstOfList(chosen));
    }
    if (!qpaPlatform.empty()) {
        return std::string(FirstOfList(qpaPlatform));
    }
    // Qt picks between the two itself where a Wayland compositor runs.
    return waylandSession ? std::string() : std::string("xcb");
}

PlatformGl PlatformGl::Prepare(int argc, char** argv) {
    PlatformGl gl;
    const std::vector<std::string> arguments(argv, argv + argc);
    if (UserChoseRendering(RenderingEnvironment())) {
        return gl;
    }
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (QtPlatformOf(arguments, qpa != nullptr ? qpa : "", wayland != nullptr && *wayland) !=
        "xcb") {
        // Elsewhere the engine still draws in software when the renderer is one; only the
        // memory of loading the GL driver is not saved.
        return gl;
    }
    std::vector<std::string> extensions;
    if (!X11Extensions(OptionValue(arguments, "display"), extensions) ||
        X11CanRenderInHardware(extensions)) {
        return gl;
    }
    setenv(kIntegrationVariable, "none", 1);
    gl.m_leftOut = true;
    return gl;
}

void PlatformGl::Restore() {
    if (m_leftOut) {
        unsetenv(kIntegrationVariable);
    }
}

bool PlatformGl::IsLeftOutNotice(std::string_view message) {
    return message.starts_with("QXcbIntegration: Cannot create platform OpenGL context");
}

}  // namespace velmora
