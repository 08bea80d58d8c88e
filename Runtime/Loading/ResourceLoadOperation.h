// The asynchronous load of built-in resources by path that scripts wait on (Resources.LoadAsync).
#pragma once

#include <string>

class LoadResourceOperation;

// Lists the resources stored under the path (any letter case; an empty path: every resource)
// with everything they need, and queues the load. With nothing to load the operation is done at
// once and never queued. The caller owns the returned reference.
LoadResourceOperation* CreateLoadResourceOperation(const std::string& path);
