// The casts between wrapper references and the raw objects and flags the engine's internal calls
// take and return. Only for the wrappers' own sources.
#pragma once

#include <cstdint>

#include "Platform/Vantix/VantixObject.h"

namespace ZavelEngine
{
template<class T> Vantix::Ref<T> Wrap(RtObject* o) { return Vantix::Ref<T>(reinterpret_cast<T*>(o)); }
inline RtObject* Raw(const Vantix::Ref<System::Object>& o) { return reinterpret_cast<RtObject*>(o.Get()); }
inline int32_t Flag(bool b) { return b ? 1 : 0; }
} // namespace ZavelEngine
