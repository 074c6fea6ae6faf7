#pragma once

// Forwarding only, to be removed: the thread fan-out lives in store/parts.h now; this header
// goes once receipts/gridrows includes that one and names store::partsFor and store::runParts.

#include "store/parts.h"

namespace platform {
using store::partsFor;
using store::runParts;
} // namespace platform
