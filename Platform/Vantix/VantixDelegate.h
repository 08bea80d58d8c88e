// Multicast delegates. A delegate is immutable: combining or removing makes a new one, so an
// invocation always runs over the list it started with, whatever handlers do meanwhile.
// Removal takes the last occurrence of the removed list, as .NET does.
#pragma once

#include <type_traits>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixGeneric.h"

namespace Vantix
{
RtClass* DelegateDefinition();

// A lambda with captures lives in a managed closure object (the collector scans it, so captured
// Ref<T> values keep their objects alive). Captures must be trivially copyable.
struct Closure : System::Object
{
    VANTIX_OBJECT(Closure);
    // The declared 8 bytes do not bound the capture: the creators below pass sizeof the captured
    // object to NewClosure and reach the storage through ClosureData.
    alignas(16) unsigned char data[8];
};
RtObject* NewClosure(size_t bytes);
void* ClosureData(RtObject* closure); // where the captured lambda lives

// Delegates made from a method description: the runtime side (VantixLang.cpp).
bool MethodMatches(const RtMethod* method, RtClass* returnClass, RtClass* const* params, int paramCount);
RtObject* InvokeMethodOrRaise(const RtMethod* method, RtObject* target, void** args); // managed exceptions propagate
bool MethodIsStatic(const RtMethod* method);
[[noreturn]] void ThrowBadDelegateMethod(const RtMethod* method);

// Builds one entry of the void* array that InvokeMethodOrRaise takes. A reference is passed as the
// object pointer itself, a value as the address of the caller's variable: an int32_t gives &a, a
// Ref<T> gives a.Get(). The slot of a value is good only while that variable lives.
template<class A>
void* ArgSlot(A& a)
{
    using D = std::remove_cv_t<A>;
    if constexpr (IsRef<D>::value)
        return a.Get();
    else if constexpr (kIsManagedPtr<D>)
        return a;
    else
        return &a;
}
void CheckUnbox(RtObject* boxed, RtClass* target);
template<class R>
R ResultFromBox(RtObject* r)
{
    if constexpr (IsRef<R>::value)
        return R(reinterpret_cast<typename IsRef<R>::Pointee*>(r));
    else if constexpr (kIsManagedPtr<R>)
        return reinterpret_cast<R>(r);
    else
    {
        // The check has to come first, because the read below reinterprets raw bytes and would
        // accept an object of another class.
        CheckUnbox(r, ClassOf<R>());
        // The value of a boxed object starts 16 bytes after the object's address.
        return *reinterpret_cast<R*>(reinterpret_cast<char*>(r) + 16);
    }
}
} // namespace Vantix

namespace System
{
template<class Sig>
struct Delegate;

// Has two shapes. A single handler has a null list and calls _thunk with _target. A combined one
// calls the entries of its list, and its own _target and _thunk only mirror the last entry.
template<class R, class... A>
struct Delegate<R(A...)> : System::Object
{
    using VantixSelf = Delegate;
    using Thunk = R (*)(RtObject* target, A... args);
    // Passed to the thunk as its first argument: the bound object, a closure, or null for a lambda
    // without captures.
    Vantix::Ref<System::Object> _target;
    void* _thunk = nullptr;
    // When set, it has at least two entries, and each is a single handler: Combine flattens its
    // operands and FromList never wraps a list of one.
    Vantix::ArrayRef<Vantix::Ref<Delegate>> _invocationList; // null for a single handler

    static Vantix::RtClass* StaticClass()
    {
        static Vantix::ClassSlot slot;
        return Vantix::RegisterGenericInstance<Delegate>(slot, Vantix::DelegateDefinition(), {Vantix::ClassOf<R>()},
                                                         Vantix::CoreClass(Vantix::kCoreMulticastDelegate), &Describe);
    }
    static void Describe(Vantix::ClassBuilder<Delegate>& b)
    {
        // Names and offsets are listed by hand, so a field added to the struct needs its own entry
        // here.
        b.template Field<Vantix::Ref<System::Object>>("_target", offsetof(Delegate, _target), Vantix::kFieldPrivate);
        b.template Field<void*>("_thunk", offsetof(Delegate, _thunk), Vantix::kFieldPrivate);
        b.template Field<Vantix::ArrayRef<Vantix::Ref<Delegate>>>("_invocationList", offsetof(Delegate, _invocationList),
                                                                  Vantix::kFieldPrivate);
    }

    // ---- creation ----
    static Vantix::Ref<Delegate> Make(RtObject* target, Thunk thunk)
    {
        Vantix::Ref<Delegate> d = Vantix::New<Delegate>();
        d.Get()->_target = reinterpret_cast<System::Object*>(target);
        d.Get()->_thunk = reinterpret_cast<void*>(thunk);
        return d;
    }
    // An instance method: Delegate<void(int)>::Bind<&Car::OnSpeed>(car).
    template<auto M, class C>
    static Vantix::Ref<Delegate> Bind(Vantix::Ref<C> target)
    {
        if (target.Get() == nullptr)
            Vantix::ThrowArgumentNull("target");
        // M is a template argument, so the lambda captures nothing and converts to a plain Thunk.
        // Binding the same method to the same object again gives an equal thunk and target, which
        // is how Remove can find a handler through a newly made delegate.
        return Make(reinterpret_cast<RtObject*>(target.Get()),
                    [](RtObject* t, A... args) -> R { return (reinterpret_cast<C*>(t)->*M)(args...); });
    }
    // A function or a lambda. Equal lambdas made twice are different handlers.
    template<class L>
    static Vantix::Ref<Delegate> From(L fn)
    {
        // An empty lambda can be rebuilt with L() inside the thunk and needs no closure. A
        // function pointer converts too but is not empty: its value must be stored, so it takes
        // the other branch.
        if constexpr (std::is_convertible_v<L, R (*)(A...)> && std::is_empty_v<L>)
            return Make(nullptr, [](RtObject*, A... args) -> R { return L()(args...); });
        else
        {
            // Nothing here destroys the lambda placed in the closure, so a capture with a
            // destructor would never have it run.
            static_assert(std::is_trivially_copyable_v<L> && std::is_trivially_destructible_v<L>,
                          "captures must be trivially copyable (values and Ref<T>)");
            RtObject* c = Vantix::NewClosure(sizeof(L));
            ::new (Vantix::ClosureData(c)) L(fn);
            return Make(c, [](RtObject* t, A... args) -> R {
                // The call runs on the stored lambda, not on a copy, so a mutable lambda keeps its
                // changes between calls.
                return (*static_cast<L*>(Vantix::ClosureData(t)))(args...);
            });
        }
    }

    // A method description (reflection's CreateDelegate): its parameters and return type must be
    // the delegate's; ArgumentException otherwise. An instance method needs a target.
    static Vantix::Ref<Delegate> FromMethod(const Vantix::RtMethod* method, Vantix::Ref<System::Object> target = nullptr)
    {
        // The extra element keeps the array from having length zero when the signature has no
        // parameters; the count passed on leaves it out.
        Vantix::RtClass* params[sizeof...(A) + 1] = {Vantix::ClassOf<std::remove_cv_t<std::remove_reference_t<A>>>()...};
        if (method == nullptr)
            Vantix::ThrowArgumentNull("method");
        if (!Vantix::MethodMatches(method, Vantix::ClassOf<R>(), params, static_cast<int>(sizeof...(A))))
            Vantix::ThrowBadDelegateMethod(method);
        if (target.Get() == nullptr && !Vantix::MethodIsStatic(method))
            Vantix::ThrowArgumentNull("target");
        // A thunk receives a single context pointer, so method and target travel together in one
        // closure, which becomes the delegate's _target.
        struct Bound
        {
            const Vantix::RtMethod* method;
            System::Object* target;
        };
        RtObject* c = Vantix::NewClosure(sizeof(Bound));
        ::new (Vantix::ClosureData(c)) Bound{method, target.Get()};
        return Make(c, [](RtObject* t, A... args) -> R {
            const Bound& b = *static_cast<const Bound*>(Vantix::ClosureData(t));
            void* slots[sizeof...(A) + 1] = {Vantix::ArgSlot(args)...};
            RtObject* r = Vantix::InvokeMethodOrRaise(b.method, reinterpret_cast<RtObject*>(b.target), slots);
            if constexpr (!std::is_void_v<R>)
                return Vantix::ResultFromBox<R>(r);
            else
                (void)r;
        });
    }

    // ---- invocation ----
    R Invoke(A... args)
    {
        Vantix::ArrayRef<Vantix::Ref<Delegate>> list = _invocationList; // the snapshot
        if (_thunk == nullptr)
            Vantix::ThrowNullReference(); // a delegate object without a target function
        if (list.Get() == nullptr)
            return reinterpret_cast<Thunk>(_thunk)(reinterpret_cast<RtObject*>(_target.Get()), args...);
        const int32_t n = list.Get()->Length();
        // All handlers but the last run here and their results are dropped. With three handlers
        // returning 1, 2 and 3, Invoke returns 3. An exception from one of them leaves the loop,
        // and the later handlers do not run.
        for (int32_t i = 0; i + 1 < n; ++i)
            list.Get()->Data()[i].Get()->Invoke(args...);
        return list.Get()->Data()[n - 1].Get()->Invoke(args...);
    }
    R operator()(A... args) { return Invoke(args...); }
    int32_t HandlerCount() const { return _invocationList.Get() ? _invocationList.Get()->Length() : 1; }

    // Compares by pointer identity and ignores _invocationList, so it is meaningful only between
    // single handlers, which is what HandlerAt yields.
    bool SameHandler(const Delegate* o) const { return o && o->_thunk == _thunk && o->_target.Get() == _target.Get(); }

    // ---- combination ----
    static Vantix::Ref<Delegate> Combine(Vantix::Ref<Delegate> a, Vantix::Ref<Delegate> b)
    {
        if (a.Get() == nullptr)
            return b;
        if (b.Get() == nullptr)
            return a;
        const int32_t na = a.Get()->HandlerCount(), nb = b.Get()->HandlerCount();
        // The sum is widened first, so two large counts cannot overflow int32_t.
        auto list = System::Array<Vantix::Ref<Delegate>>::New(static_cast<int64_t>(na) + nb);
        for (int32_t i = 0; i < na; ++i)
            list.Get()->Data()[i] = a.Get()->HandlerAt(i);
        for (int32_t i = 0; i < nb; ++i)
            list.Get()->Data()[na + i] = b.Get()->HandlerAt(i);
        return FromList(list);
    }
    // Removes the last occurrence of b's handler list from a's; null when nothing is left.
    static Vantix::Ref<Delegate> Remove(Vantix::Ref<Delegate> a, Vantix::Ref<Delegate> b)
    {
        if (a.Get() == nullptr || b.Get() == nullptr)
            return a;
        const int32_t na = a.Get()->HandlerCount(), nb = b.Get()->HandlerCount();
        // Tries the rightmost position first, and b must match as one unbroken run. For a = [x, y,
        // x, y, z] and b = [x, y], start 3 fails, start 2 matches, and [x, y, z] remains. If b is
        // longer than a, start is negative and a comes back unchanged.
        for (int32_t start = na - nb; start >= 0; --start)
        {
            bool match = true;
            for (int32_t j = 0; j < nb && match; ++j)
                match = a.Get()->HandlerAt(start + j).Get()->SameHandler(b.Get()->HandlerAt(j).Get());
            if (!match)
                continue;
            const int32_t n = na - nb;
            // Reached when the whole of a matched. FromList reads the last entry, so it must not
            // be given an empty list.
            if (n == 0)
                return nullptr;
            auto list = System::Array<Vantix::Ref<Delegate>>::New(n);
            for (int32_t i = 0, k = 0; i < na; ++i)
                if (i < start || i >= start + nb)
                    list.Get()->Data()[k++] = a.Get()->HandlerAt(i);
            return FromList(list);
        }
        return a;
    }

private:
    // Lets a single handler act as a list of one. The index is not checked: it must be below
    // HandlerCount().
    Vantix::Ref<Delegate> HandlerAt(int32_t i)
    {
        return _invocationList.Get() ? _invocationList.Get()->Data()[i] : Vantix::Ref<Delegate>(this);
    }
    static Vantix::Ref<Delegate> FromList(Vantix::ArrayRef<Vantix::Ref<Delegate>> list)
    {
        // One remaining handler is returned as itself, so that a null list keeps meaning a single
        // handler.
        if (list.Get()->Length() == 1)
            return list.Get()->Data()[0];
        const int32_t n = list.Get()->Length();
        Vantix::Ref<Delegate> last = list.Get()->Data()[n - 1];
        Vantix::Ref<Delegate> d = Make(reinterpret_cast<RtObject*>(last.Get()->_target.Get()),
                                       reinterpret_cast<Thunk>(last.Get()->_thunk));
        // The array is adopted, not copied, so callers must pass a newly made one and not write to
        // it afterwards.
        d.Get()->_invocationList = list;
        return d;
    }
};
} // namespace System

namespace Vantix
{
template<class Sig> using DelegateRef = Ref<System::Delegate<Sig>>;
// C# "+=" and "-=" on an event field.
template<class Sig>
void AddHandler(DelegateRef<Sig>& field, DelegateRef<Sig> h) { field = System::Delegate<Sig>::Combine(field, h); }
// Removing the last handler leaves the field null, so code that raises the event must allow for
// that.
template<class Sig>
void RemoveHandler(DelegateRef<Sig>& field, DelegateRef<Sig> h) { field = System::Delegate<Sig>::Remove(field, h); }
} // namespace Vantix
