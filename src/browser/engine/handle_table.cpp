// The engine's handle table and its notification queue.
#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <utility>

#include "browser/engine/engine_state.h"

namespace velmora::engine {

ElibHandle Engine::NewHandle(HandleEntry entry) {
    const ElibHandle handle = m_nextHandle++;
    m_handles.emplace(handle, entry);
    return handle;
}

HandleEntry* Engine::Find(ElibHandle handle) {
    auto it = m_handles.find(handle);
    return it == m_handles.end() ? nullptr : &it->second;
}

BrowserHost* Engine::HostOf(ElibHandle handle) {
    HandleEntry* entry = Find(handle);
    if (entry == nullptr || !entry->engineHeld) {
        return nullptr;
    }
    return entry->host;
}

void Engine::AddRef(ElibHandle handle) {
    if (HandleEntry* entry = Find(handle)) {
        ++entry->references;
    }
}

// More releases than references (a wrapper copied without a reference and both copies destroyed)
// must not take the object from under the engine: the count stops at 0.
void Engine::Release(ElibHandle handle) {
    HandleEntry* entry = Find(handle);
    if (entry == nullptr) {
        return;
    }
    entry->references = std::max(0, entry->references - 1);
    if (entry->references == 0 && !entry->engineHeld) {
        m_handles.erase(handle);
    }
}

void Engine::DropEngineHold(ElibHandle handle) {
    HandleEntry* entry = Find(handle);
    if (entry == nullptr) {
        return;
    }
    entry->engineHeld = false;
    entry->host = nullptr;
    entry->switches = nullptr;
    if (entry->references == 0) {
        m_handles.erase(handle);
    }
}

ElibWrapper Engine::Wrapper(int32_t classId, ElibHandle handle) const {
    auto it = m_classTables.find(classId);
    return ElibWrapper{it == m_classTables.end() ? nullptr : it->second, handle};
}

void Engine::RegisterClass(int32_t classId, const void* table) {
    if (table != nullptr) {
        m_classTables[classId] = table;
    }
}

const HandlerTable* Engine::Table() const {
    return m_handler == nullptr ? nullptr : m_handler->table;
}

bool Engine::HasSlot(size_t index) const {
    const HandlerTable* table = Table();
    return table != nullptr && index < table->slotCount;
}

void Engine::Post(std::function<void()> notification) {
    m_queue.push_back(std::move(notification));
    ScheduleDrain();
}

void Engine::ScheduleDrain() {
    if (m_drainPosted || QCoreApplication::instance() == nullptr) {
        return;
    }
    m_drainPosted = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { Engine::Get().Drain(); }, Qt::QueuedConnection);
}

void Engine::Hold() {
    ++m_holds;
}

void Engine::Unhold() {
    m_holds = std::max(0, m_holds - 1);
    if (m_holds == 0 && !m_queue.empty()) {
        ScheduleDrain();
    }
}

// One slot call at a time: a slot that lets pending events run (a nested event loop) gets no other
// slot call inside it; the rest follow once it has returned.
void Engine::Drain() {
    m_drainPosted = false;
    if (m_delivering || m_holds > 0) {
        return;
    }
    m_delivering = true;
    while (!m_queue.empty() && m_holds == 0) {
        std::function<void()> next = std::move(m_queue.front());
        m_queue.pop_front();
        next();
    }
    m_delivering = false;
    if (!m_queue.empty()) {
        ScheduleDrain();
    }
}

}  // namespace velmora::engine
