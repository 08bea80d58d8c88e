// Iterator methods on C++20 coroutines: the managed enumerator that drives a coroutine frame.
#include "Platform/Vantix/VantixCoroutine.h"

namespace Vantix
{
namespace
{
using Handle = std::coroutine_handle<IteratorPromise>;

void Finish(Iterator* it, Handle h)
{
    it->_current = nullptr;
    it->_state = -1;
    it->_frame = nullptr;
    h.destroy(); // runs the destructors of live locals and frees the frame
}
} // namespace

bool Iterator::MoveNext()
{
    if (_frame == nullptr)
        return false;
    Handle h = Handle::from_address(_frame);
    try
    {
        h.resume();
    }
    catch (...)
    {
        Finish(this, h); // an exception out of the body ends the iterator
        throw;
    }
    if (h.done())
    {
        Finish(this, h);
        return false;
    }
    _current = h.promise().current;
    _state = 1;
    return true;
}

void Iterator::Dispose()
{
    if (_frame != nullptr)
        Finish(this, Handle::from_address(_frame));
    _state = -1;
}
} // namespace Vantix

VANTIX_DEFINE(Vantix::Iterator, Vantix::Enumerator, "mscorlib.dll", "Vantix", "Iterator",
              Vantix::kTypePublic | Vantix::kTypeSealed)
{
    VANTIX_METHOD_AS(MoveNext, Vantix::kMethodPublic | Vantix::kMethodVirtual);
    VANTIX_METHOD_AS(Dispose, Vantix::kMethodPublic | Vantix::kMethodVirtual);
}
