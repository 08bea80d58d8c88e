// Deep copies of engine objects: a single object (a material, a scriptable asset), or for a game
// object or a component the whole game-object hierarchy that holds it. Field data goes through the
// class's stream write and read passes; game objects and transforms are copied structurally; every
// reference inside the copied set is redirected to the copies, references outside it stay. The
// copies are awoken together once all of them are filled. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Objects/ObjectDefines.h"

struct Vector3f;
struct Quaternionf;

// Pairs {source id, copy id}, packed with the source id in the low 32 bits; sorted by source once
// collected.
typedef std::vector<uint64_t> CloneRemapTable;

// Copy named "<name>(Clone)", awoken; null when the source's class cannot be produced.
Object* CloneObject(Object& source);
// As CloneObject, with the copy's transform placed at the world position and rotation first.
Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation);
// Creates the copies' objects under the object-registry lock: the source's whole game-object
// hierarchy (structure only) or the lone object; fills the table sorted by source id.
void CollectAndCopyStructure(Object& source, CloneRemapTable& table);
// The copy of the source, neither named nor awoken.
Object* CloneObjectImpl(Object& source, CloneRemapTable& table);
// The copy id for a source id, or the id itself when it was not copied.
InstanceID RemapClonedInstanceID(const CloneRemapTable& table, InstanceID source);
