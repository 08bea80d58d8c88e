// The managed collision record a script's collision message receives. The physics builds one
// per receiving side, and only when scripting runs and the receiver's scripts handle collision
// messages, so a contact nobody scripts allocates nothing. Main thread.
#pragma once

#include <cstdint>

struct ContactPairRecord;
namespace Zavel { class GameObject; }

// Whether the game object's scripts take a managed record: the scripting manager exists and
// one of `supportedBits` is in the object's supported-message mask.
bool WantsManagedCollision(Zavel::GameObject& receiver, uint32_t supportedBits);

// The managed ZavelEngine.Collision for the side the record's `flipped` flag names (null when the
// managed classes are missing).
void* CreateManagedCollision(const ContactPairRecord& record);
