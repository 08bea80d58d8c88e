// The engine's immediate destruction of one object: a component leaves its game object (its
// disable and destroy callbacks run first), a game object takes its whole transform hierarchy
// along. Refusals are reported and leave the object as it was. Main thread only.
//
// The objects are deleted at once here; handing their memory to a deletion thread is the
// player's business and can replace DeleteDestroyedObject without changing the rules.
#pragma once

class Object;
namespace Zavel { class GameObject; }

void DestroyObjectImmediate(Object* object, bool skipDependencyCheck = false);
void DestroyGameObjectHierarchy(Zavel::GameObject& gameObject);
