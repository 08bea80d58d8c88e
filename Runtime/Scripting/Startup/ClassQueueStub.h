// The queue stub the generated class list writes for a class that no module list queues: the
// class's registration function and the class start-up callbacks that it declares itself (one
// it only inherits belongs to its base class and is queued there).
#pragma once

#include "Runtime/Objects/ClassRegistry.h"

namespace BuiltinClassQueue
{
// Defines Own<Callback><T>(), which returns T's static callback only when T declares it itself.
// Looking the name up through T also finds a base's function, so the address is compared with the
// one reached through T::Super, and equal addresses mean it is inherited and give null. The inner
// requires lets a T without a Super, or whose Super lacks the callback, compile and keep its own.
// Each class must name its direct base as Super: an inherited Super typedef skips a level, and a
// callback of the direct base would then pass for T's own.
#define ZAVEL_OWN_CLASS_CALLBACK(Callback)                                                                  \
    template<class T> ClassCallback Own##Callback()                                                         \
    {                                                                                                       \
        if constexpr (requires { T::Callback(); })                                                          \
        {                                                                                                   \
            ClassCallback own = &T::Callback;                                                               \
            if constexpr (requires { T::Super::Callback(); })                                               \
            {                                                                                               \
                if (own == static_cast<ClassCallback>(&T::Super::Callback))                                 \
                    return nullptr;                                                                         \
            }                                                                                               \
            return own;                                                                                     \
        }                                                                                                   \
        else                                                                                                \
        {                                                                                                   \
            return nullptr;                                                                                 \
        }                                                                                                   \
    }
// The name is pasted after Own, so this expansion makes OwnInitializeClass<T>(), which Queue calls
// below.
ZAVEL_OWN_CLASS_CALLBACK(InitializeClass)
ZAVEL_OWN_CLASS_CALLBACK(PostInitializeClass)
ZAVEL_OWN_CLASS_CALLBACK(CleanupClass)
#undef ZAVEL_OWN_CLASS_CALLBACK

template<class T> void Queue()
{
    // The three callbacks share one type, so swapping them would still compile; keep the order
    // initialize, post-initialize, cleanup. A null marks a callback that T lacks or inherits.
    ClassRegistry::QueueRegistration(T::kClassID, &T::RegisterClass, OwnInitializeClass<T>(), OwnPostInitializeClass<T>(),
                                     OwnCleanupClass<T>());
}
} // namespace BuiltinClassQueue
