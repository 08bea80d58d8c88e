// Declaration mistakes that must not compile. Built once per CASE by CompileErrors.cmake, which
// expects case 0 to compile and every other case to fail with the message listed there.
#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixObject.h"

using namespace Vantix;

struct Base : System::Object
{
    VANTIX_OBJECT(Base);
    VANTIX_FIELD(int32_t, speed) = 0;
    VANTIX_VIRTUAL(int32_t, Fare, (int32_t km)) { return km; }
};

struct IRule : System::Object
{
    VANTIX_INTERFACE(IRule);
    VANTIX_ABSTRACT(int32_t, Price, (int32_t km));
};

#if CASE == 0 // the correct forms
struct Derived : Base
{
    VANTIX_OBJECT(Derived);
    VANTIX_OVERRIDE(int32_t, Fare, (int32_t km)) { return 2 * km; }
    VANTIX_IMPLEMENTS(IRule);
    int32_t Price(int32_t km) { return km; }
};
VANTIX_DEFINE(Derived, Base, "Test.dll", "", "Derived", kTypePublic) {}
void Use() { New<Derived>(); }
struct Narrow : System::Object
{
    VANTIX_OBJECT(Narrow);
    VANTIX_IMPLEMENTS(IRule);
    int32_t Price(int64_t km) { return static_cast<int32_t>(km); } // a wider parameter loses nothing
};
VANTIX_DEFINE(Narrow, System::Object, "Test.dll", "", "Narrow", kTypePublic) {}
Ref<Iterator> Trip(int32_t legs, Ref<Base> cab)
{
    for (int32_t i = 0; i < legs; ++i)
        co_yield cab->speed;
}
#elif CASE == 1 // a derived class without its own VANTIX_OBJECT
struct Derived : Base
{
    int32_t extra = 0;
};
void Use() { New<Derived>(); }
#elif CASE == 2 // VANTIX_DEFINE names a parent that is not the nearest managed base
struct Middle : Base
{
    VANTIX_OBJECT(Middle);
};
struct Derived : Middle
{
    VANTIX_OBJECT(Derived);
};
VANTIX_DEFINE(Derived, Base, "Test.dll", "", "Derived", kTypePublic) {}
#elif CASE == 3 // an override whose signature differs from the slot's
struct Derived : Base
{
    VANTIX_OBJECT(Derived);
    VANTIX_OVERRIDE(int32_t, Fare, (int64_t km)) { return static_cast<int32_t>(km); }
};
VANTIX_DEFINE(Derived, Base, "Test.dll", "", "Derived", kTypePublic) {}
#elif CASE == 4 // an owning C++ member
#include <string>
struct Derived : Base
{
    VANTIX_OBJECT(Derived);
    std::string name;
};
VANTIX_DEFINE(Derived, Base, "Test.dll", "", "Derived", kTypePublic) {}
#elif CASE == 5 // an interface whose method the class does not have
struct Derived : Base
{
    VANTIX_OBJECT(Derived);
    VANTIX_IMPLEMENTS(IRule);
};
VANTIX_DEFINE(Derived, Base, "Test.dll", "", "Derived", kTypePublic) {}
#elif CASE == 6 // a class deriving straight from System::Object without VANTIX_OBJECT
struct Loose : System::Object
{
    int32_t a = 0, b = 0, c = 0;
};
void Use() { New<Loose>(); }
#elif CASE == 7 // an interface method whose return type differs from the slot's
struct Wide : System::Object
{
    VANTIX_OBJECT(Wide);
    VANTIX_IMPLEMENTS(IRule);
    int64_t Price(int32_t km) { return km; }
};
VANTIX_DEFINE(Wide, System::Object, "Test.dll", "", "Wide", kTypePublic) {}
#elif CASE == 8 // a coroutine taking a reference parameter
Ref<Iterator> Trip(const int32_t& legs)
{
    for (int32_t i = 0; i < legs; ++i)
        co_yield i;
}
#endif
