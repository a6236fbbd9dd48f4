// Vantrel's handler table: the default table of the binding, ending after slot 24.
#pragma once

#include "browser/elib_abi.h"

namespace velmora {

// 25 slots; slot 2 appends the Flash switches from the registry, slot 11 records the browser
// window handle, slot 10 returns 1 with nothing loaded, every other slot does nothing.
HandlerTable VantrelHandlerTable();

}  // namespace velmora
