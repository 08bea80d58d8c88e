// Enumerators (System.Collections.IEnumerator) written by hand as state machines. Iterator methods
// are written as C++20 coroutines instead (VantixCoroutine.h: `co_yield`, locals kept in the
// frame); this base serves hand-written enumerators, whose locals across a yield are fields:
//
//   struct CountDown : Vantix::Enumerator
//   {
//       VANTIX_OBJECT(CountDown);
//       VANTIX_FIELD(int32_t, i) = 0;
//       bool MoveNext()
//       {
//           VANTIX_ITERATOR_BEGIN();
//           for (i = 3; i > 0; --i)
//               VANTIX_YIELD_RETURN(Vantix::Box(i));
//           VANTIX_ITERATOR_END();
//       }
//   };
//   VANTIX_DEFINE(CountDown, Vantix::Enumerator, "Assembly-CSharp.dll", "", "CountDown", 0)
//   { VANTIX_METHOD_AS(MoveNext, Vantix::kMethodPublic | Vantix::kMethodVirtual); }
#pragma once

#include "Platform/Vantix/VantixObject.h"

namespace Vantix
{
struct Enumerator : System::Object
{
    VANTIX_OBJECT(Enumerator);
    VANTIX_FIELD(Ref<System::Object>, _current, kFieldPrivate);
    VANTIX_FIELD(int32_t, _state, kFieldPrivate) = 0;

    Ref<System::Object> get_Current() const { return _current; }
    void Reset();   // NotSupportedException, as compiled iterators do
    void Dispose() { _state = -1; }
};

// Drives any registered enumerator through the runtime (what the engine's coroutine code does).
bool EnumeratorMoveNext(RtObject* enumerator);
RtObject* EnumeratorCurrent(RtObject* enumerator);
} // namespace Vantix

#define VANTIX_ITERATOR_BEGIN() \
    switch (this->_state)       \
    {                           \
        case 0:
#define VANTIX_YIELD_RETURN(value)     \
    do                                 \
    {                                  \
        this->_current = (value);      \
        this->_state = __LINE__;       \
        return true;                   \
        case __LINE__:;                \
    } while (0)
#define VANTIX_ITERATOR_END() \
    default:;                 \
    }                         \
    this->_state = -1;        \
    this->_current = nullptr; \
    return false
