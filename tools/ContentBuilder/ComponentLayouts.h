// Stored layouts of components the builder fills through their class's own read pass, written
// field by field from the component's documented layout (little-endian, no type tree).
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

struct CameraSource;
struct ColliderSource;
struct RigidbodySource;
struct NavMeshAgentSource;
struct NavMeshObstacleSource;

// Behaviour's fields, then the camera's. The game object reference is left null: attaching the
// component to its game object sets it.
dynamic_array<uint8_t> CameraLayout(const CameraSource& camera, bool enabled);
// A collider's fields (no physics material; a mesh collider's mesh left null for the builder to
// set), then the shape's. `shape`: 0 box, 1 sphere, 2 capsule, 3 mesh.
dynamic_array<uint8_t> ColliderLayout(const ColliderSource& collider, int shape, bool enabled);
dynamic_array<uint8_t> RigidbodyLayout(const RigidbodySource& body);
// Behaviour's fields, then the agent's or the obstacle's (the obstacle's current layout, 3).
dynamic_array<uint8_t> NavMeshAgentLayout(const NavMeshAgentSource& agent, bool enabled);
dynamic_array<uint8_t> NavMeshObstacleLayout(const NavMeshObstacleSource& obstacle, bool enabled);
// Bytes of the game object reference at the start of every component's layout.
constexpr size_t kComponentReferenceBytes = 12;
