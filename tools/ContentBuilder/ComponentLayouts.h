// Stored layouts of components the builder fills through their class's own read pass, written
// field by field from the component's documented layout (little-endian, no type tree).
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

struct CameraSource;

// Behaviour's fields, then the camera's. The game object reference is left null: attaching the
// component to its game object sets it.
dynamic_array<uint8_t> CameraLayout(const CameraSource& camera, bool enabled);
// Bytes of the game object reference at the start of every component's layout.
constexpr size_t kComponentReferenceBytes = 12;
