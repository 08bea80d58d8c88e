// Iterator methods ("yield return") as C++20 coroutines.
//
//   Ref<Iterator> Taxi::Drive(int32_t stops)        // parameters by value, as iterators copy them
//   {
//       Ref<Passenger> p = Board();                 // a local that holds a managed reference
//       for (int32_t i = 0; i < stops; ++i)
//           co_yield New<WaitForSeconds>(1.5f);     // what the engine's coroutine loop matches by class
//       p->Pay();                                   // still alive: the frame is collector memory
//   }
//
// The result is a managed IEnumerator (Vantix.Iterator): MoveNext runs the body to its next
// co_yield, Current is what it yielded (values are boxed), Dispose ends it early and runs the
// destructors of its live locals (a `finally`). The frame is allocated from the collector and
// scanned, so locals may hold Ref<T>; it is freed when the body finishes or is disposed, and
// collected with the iterator otherwise (without destructors, as a managed object). Parameters
// taken by reference would dangle after the first suspension: take them by value.
#pragma once

#include <coroutine>

#include "Platform/Vantix/VantixEnumerator.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Vantix
{
void* AllocCoroutineFrame(size_t bytes); // collector memory, scanned; OutOfMemoryException
void FreeCoroutineFrame(void* frame);

struct Iterator : Enumerator
{
    VANTIX_OBJECT(Iterator);
    VANTIX_FIELD(void*, _frame, kFieldPrivate); // the coroutine frame (a pointer the collector follows)

    bool MoveNext();
    void Dispose();
};

struct IteratorPromise
{
    Ref<System::Object> current;

    static void* operator new(size_t bytes) { return AllocCoroutineFrame(bytes); }
    static void operator delete(void* frame) { FreeCoroutineFrame(frame); }

    Ref<Iterator> get_return_object()
    {
        Ref<Iterator> it = New<Iterator>();
        it->_frame = std::coroutine_handle<IteratorPromise>::from_promise(*this).address();
        return it;
    }
    std::suspend_always initial_suspend() noexcept { return {}; } // the body starts at the first MoveNext
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { throw; } // out of MoveNext, as an iterator's exception is

    std::suspend_always yield_value(std::nullptr_t)
    {
        current = nullptr;
        return {};
    }
    template<class T>
    std::suspend_always yield_value(const Ref<T>& v)
    {
        current = Ref<System::Object>(reinterpret_cast<System::Object*>(v.Get()));
        return {};
    }
    template<class T>
        requires(!IsRef<T>::value)
    std::suspend_always yield_value(const T& v)
    {
        if constexpr (kIsManagedPtr<T>)
            current = Ref<System::Object>(reinterpret_cast<System::Object*>(v));
        else
            current = Ref<System::Object>(reinterpret_cast<System::Object*>(BoxRaw(ClassOf<T>(), &v)));
        return {};
    }
};
} // namespace Vantix

namespace Vantix
{
// A reference parameter points into the caller's frame, which is gone after the first co_yield.
// The object of a member coroutine is the one exception: a managed object, which the frame keeps.
template<class A>
inline constexpr bool kIteratorParamOk = !std::is_reference_v<A> || std::is_base_of_v<RtObject, std::remove_cvref_t<A>>;
} // namespace Vantix

template<class... A>
struct std::coroutine_traits<Vantix::Ref<Vantix::Iterator>, A...>
{
    static_assert((Vantix::kIteratorParamOk<A> && ...),
                  "an iterator coroutine takes its parameters by value: a reference dangles after the first co_yield");
    using promise_type = Vantix::IteratorPromise;
};
