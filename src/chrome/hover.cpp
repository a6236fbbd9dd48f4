// Hover tracking over Qt's enter and leave events.
#include "chrome/hover.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <map>
#include <utility>

namespace velmora {

namespace {

struct HoverRegistration {
    std::function<void()> enter;
    std::function<void()> leave;
    bool hovering = false;
    // Not a child of the widget: it must outlive the widget's children to see its destroyed().
    QObject* filter = nullptr;
    QMetaObject::Connection destroyedConnection;
};

// Keyed by widget; entries go when the widget is destroyed or at ReleaseHoverRegistrations.
std::map<const QWidget*, HoverRegistration>& Registrations() {
    static std::map<const QWidget*, HoverRegistration> registrations;
    return registrations;
}

class HoverFilter : public QObject {
public:
    explicit HoverFilter(QWidget* widget) : m_widget(widget) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_widget) {
            return false;
        }
        switch (event->type()) {
            case QEvent::Enter:
                HoverStep(m_widget, true);
                break;
            case QEvent::Leave:
            // A widget hidden under the pointer gets no leave of its own; its panel must not stay.
            case QEvent::Hide:
                HoverStep(m_widget, false);
                break;
            default:
                break;
        }
        return false;
    }

private:
    QWidget* m_widget;
};

}  // namespace

void RegisterHover(QWidget* widget, std::function<void()> enter, std::function<void()> leave) {
    if (!widget) {
        return;
    }
    auto& registrations = Registrations();
    auto it = registrations.find(widget);
    if (it != registrations.end()) {
        it->second.enter = std::move(enter);
        it->second.leave = std::move(leave);
        return;
    }
    HoverRegistration record;
    record.enter = std::move(enter);
    record.leave = std::move(leave);
    record.filter = new HoverFilter(widget);
    widget->installEventFilter(record.filter);
    // By the time destroyed() fires the widget part is gone, so key by the address only.
    const QWidget* key = widget;
    record.destroyedConnection = QObject::connect(widget, &QObject::destroyed, [key] {
        auto& all = Registrations();
        auto found = all.find(key);
        if (found != all.end()) {
            delete found->second.filter;
            all.erase(found);
        }
    });
    registrations.emplace(key, std::move(record));
}

int HoverStep(QWidget* widget, bool pointerOver) {
    auto& registrations = Registrations();
    auto it = registrations.find(widget);
    if (it == registrations.end()) {
        return kHoverLeft;
    }
    HoverRegistration& record = it->second;
    if (pointerOver) {
        if (record.hovering) {
            return kHoverInside;
        }
        record.hovering = true;
        // Copy: the action may re-register the widget and replace the stored function.
        if (auto enter = record.enter) {
            enter();
        }
        return kHoverEntered;
    }
    if (record.hovering) {
        record.hovering = false;
        if (auto leave = record.leave) {
            leave();
        }
    }
    return kHoverLeft;
}

bool IsHovering(const QWidget* widget) {
    const auto& registrations = Registrations();
    auto it = registrations.find(widget);
    return it != registrations.end() && it->second.hovering;
}

void ReleaseHoverRegistrations() {
    auto& registrations = Registrations();
    auto taken = std::move(registrations);
    registrations.clear();
    for (auto& [widget, record] : taken) {
        QObject::disconnect(record.destroyedConnection);
        // The widget's filter list holds a guarded pointer, so deleting uninstalls it.
        delete record.filter;
    }
}

}  // namespace velmora
