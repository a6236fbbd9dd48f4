// The busy pointer shown while network work is under way; nests.
#pragma once

namespace velmora {

class BusyPointer {
public:
    BusyPointer();
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    bool m_set = false;
};

}  // namespace velmora
