// How many objects have left the instance-id registry so far. A caller that holds an object's
// id across a call that may destroy things compares two readings: when they are equal, every
// object that was registered before is still registered, and no look-up is needed.
#pragma once

#include <cstdint>

uint64_t GetObjectRegistryRemovalCount();
