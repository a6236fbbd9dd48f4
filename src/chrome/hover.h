// Hover tracking for a single widget: an action when the pointer enters it, another when it leaves.
#pragma once

#include <functional>

class QWidget;

namespace velmora {

// The results of HoverStep.
enum HoverStepResult : int {
    kHoverEntered = 1,  // the pointer came onto the widget; the enter action ran
    kHoverLeft = 2,     // the pointer is off the widget; the leave action ran if it was on it
    kHoverInside = 3,   // the pointer stays on the widget; nothing ran
};

// Tracks the widget with Qt's enter and leave events: enter runs once on entering, leave once on
// leaving. Registering the same widget again replaces its actions. A registration ends when the
// widget is destroyed or at ReleaseHoverRegistrations.
void RegisterHover(QWidget* widget, std::function<void()> enter, std::function<void()> leave);

// One hover decision for a registered widget, given whether the pointer is now over it. An
// unregistered widget gives kHoverLeft and runs nothing.
int HoverStep(QWidget* widget, bool pointerOver);

// Whether the registered widget currently counts as hovered.
bool IsHovering(const QWidget* widget);

// Exit routine: drops every registration (no actions run).
void ReleaseHoverRegistrations();

}  // namespace velmora
