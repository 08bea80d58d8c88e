// Virtual and interface calls through the class's metadata vtable, one-line member declarations,
// the layout check and class publication.
#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Core/Log/LogReport.h"

using namespace Vantix;

namespace Fares
{
struct IPriced : System::Object
{
    VANTIX_INTERFACE(IPriced);
    VANTIX_ABSTRACT(int32_t, Price, (int32_t km));
};
// An interface extending another: its slots follow the parent's.
struct IDiscounted : IPriced
{
    VANTIX_INTERFACE(IDiscounted);
    VANTIX_ABSTRACT(int32_t, Discount, (int32_t price) const);
};

struct Meter : System::Object
{
    VANTIX_OBJECT(Meter);
    VANTIX_FIELD(int32_t, rate) = 2;
    VANTIX_VIRTUAL(int32_t, Fare, (int32_t km)) { return rate * km; }
    VANTIX_VIRTUAL(Ref<String>, Name, () const) { return Str("meter"); }
    VANTIX_ABSTRACT(int32_t, Extras, ());
    VANTIX_IMPLEMENTS(IPriced);
    int32_t Price(int32_t km) { return Fare(km) + 1; } // the interface's method: calls the virtual
};

struct NightMeter : Meter
{
    VANTIX_OBJECT(NightMeter);
    VANTIX_OVERRIDE(int32_t, Fare, (int32_t km)) { return Meter::FareImpl(km) * 2; } // base.Fare(km) * 2
    VANTIX_OVERRIDE(int32_t, Extras, ()) { return 5; }
};

struct LuxuryMeter : NightMeter
{
    VANTIX_OBJECT(LuxuryMeter);
    VANTIX_OVERRIDE(Ref<String>, Name, () const) { return Str("luxury"); }
    VANTIX_IMPLEMENTS(IDiscounted); // a re-implementation: IPriced now also reaches this class's Price
    int32_t Price(int32_t km) { return 100 + km; }
    int32_t Discount(int32_t price) const { return price / 2; }
};

struct Plain : System::Object
{
    VANTIX_OBJECT(Plain);
};

// A class that forgot to override the abstract slot.
struct Unfinished : Meter
{
    VANTIX_OBJECT(Unfinished);
};
} // namespace Fares

VANTIX_DEFINE_INTERFACE(Fares::IPriced, "Assembly-CSharp.dll", "Fares", "IPriced") {}
VANTIX_DEFINE_INTERFACE(Fares::IDiscounted, "Assembly-CSharp.dll", "Fares", "IDiscounted") {}
VANTIX_DEFINE(Fares::Meter, System::Object, "Assembly-CSharp.dll", "Fares", "Meter", kTypePublic | kTypeAbstract) {}
VANTIX_DEFINE(Fares::NightMeter, Fares::Meter, "Assembly-CSharp.dll", "Fares", "NightMeter", kTypePublic) {}
VANTIX_DEFINE(Fares::LuxuryMeter, Fares::NightMeter, "Assembly-CSharp.dll", "Fares", "LuxuryMeter", kTypePublic) {}
VANTIX_DEFINE(Fares::Plain, System::Object, "Assembly-CSharp.dll", "Fares", "Plain", kTypePublic) {}
VANTIX_DEFINE(Fares::Unfinished, Fares::Meter, "Assembly-CSharp.dll", "Fares", "Unfinished", kTypePublic) {}

namespace
{
template<class E, class F>
bool Raises(F&& f)
{
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        return e.Is<E>();
    }
    return false;
}
} // namespace

TEST_F(VantixTest, VirtualCallsReachTheObjectsOverride)
{
    using namespace Fares;
    Ref<Meter> night = New<NightMeter>();
    Ref<Meter> lux = New<LuxuryMeter>();
    EXPECT_EQ(night->Fare(3), 12);           // the override, not the base's 6
    EXPECT_EQ(night->Meter::FareImpl(3), 6); // the base body, called non-virtually
    EXPECT_EQ(lux->Fare(3), 12);             // inherited override
    EXPECT_EQ(night->Name()->ToUTF8(), "meter");
    EXPECT_EQ(lux->Name()->ToUTF8(), "luxury");
    const Meter& constMeter = *lux;
    EXPECT_EQ(constMeter.Name()->ToUTF8(), "luxury");
    EXPECT_EQ(lux->Extras(), 5);
    Ref<Meter> none;
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { none->Fare(1); }));
}

TEST_F(VantixTest, AbstractSlotRaisesInTypedAndReflectiveCalls)
{
    using namespace Fares;
    Ref<Meter> bare = New<Unfinished>();
    EXPECT_THROW(New<Meter>(), ManagedException); // the abstract class itself is never built
    EXPECT_TRUE(Raises<System::MissingMethodException>([&] { bare->Extras(); }));
    RtMethod* extras = rt_class_get_method_from_name(ClassOf<Meter>(), "Extras", 0);
    ASSERT_NE(extras, nullptr);
    EXPECT_TRUE(extras->attrs & kMethodAbstract);
    RtObject* exc = nullptr;
    Invoke(GetVirtualMethod(reinterpret_cast<RtObject*>(bare.Get()), extras), bare.Get(), nullptr, &exc);
    ASSERT_NE(exc, nullptr);
    EXPECT_EQ(exc->klass, ClassOf<System::MissingMethodException>());
}

TEST_F(VantixTest, InterfaceCallsResolveThroughTheInterfaceTable)
{
    using namespace Fares;
    Ref<IPriced> night = New<NightMeter>().As<IPriced>();
    EXPECT_EQ(night->Price(3), 13); // Meter.Price over NightMeter's Fare override
    Ref<LuxuryMeter> luxObj = New<LuxuryMeter>();
    Ref<IPriced> lux = luxObj.As<IPriced>();
    EXPECT_EQ(lux->Price(3), 103);  // the re-implementation wins
    Ref<IDiscounted> disc = luxObj.As<IDiscounted>();
    EXPECT_EQ(disc->Discount(40), 20);
    EXPECT_EQ(disc->Price(4), 104); // a parent interface's slot through the child interface
    EXPECT_TRUE(IsAssignableTo(ClassOf<LuxuryMeter>(), ClassOf<IPriced>()));
    EXPECT_FALSE(IsAssignableTo(ClassOf<NightMeter>(), ClassOf<IDiscounted>()));
    EXPECT_TRUE(ClassOf<IPriced>()->flags & kTypeInterface);
    EXPECT_EQ(ClassOf<IDiscounted>()->parent, ClassOf<IPriced>());

    // An object that does not implement the interface: a cast error, never a wild call.
    Ref<IPriced> wrong(reinterpret_cast<IPriced*>(New<Plain>().Get()));
    EXPECT_TRUE(Raises<System::InvalidCastException>([&] { wrong->Price(1); }));
    EXPECT_THROW(New<Plain>().As<IPriced>(), ManagedException);
}

// Interface tests remember their answers; a class that gains an interface afterwards (or an
// interface that gains a parent interface) is still seen to implement it.
TEST_F(VantixTest, InterfaceAnswersFollowInterfacesAddedLater)
{
    auto make = [](const char* name, uint32_t flags) {
        ClassDesc d = {};
        d.image = "Tests.dll";
        d.nameSpace = "Late";
        d.name = name;
        d.parent = (flags & kTypeInterface) != 0 ? nullptr : CoreClass(kCoreObject);
        d.flags = flags;
        d.instanceSize = 16;
        return RegisterClass(d);
    };
    RtClass* honk = make("IHonk", kTypePublic | kTypeInterface | kTypeAbstract);
    RtClass* loud = make("ILoud", kTypePublic | kTypeInterface | kTypeAbstract);
    RtClass* cab = make("Cab", kTypePublic);
    RtClass* limo = make("Limo", kTypePublic);
    for (int round = 0; round < 2; ++round) // the second round reads remembered answers
    {
        EXPECT_FALSE(IsAssignableTo(cab, honk));
        EXPECT_FALSE(IsAssignableTo(limo, loud));
    }
    AddInterface(cab, honk);
    AddInterface(limo, honk);
    AddInterface(honk, loud);
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_TRUE(IsAssignableTo(cab, honk));
        EXPECT_TRUE(IsAssignableTo(cab, loud));
        EXPECT_TRUE(IsAssignableTo(limo, loud));
        EXPECT_FALSE(IsAssignableTo(honk, cab));
    }
    // Types made once: asked again, from any thread, the same object.
    RtObject* type = rt_type_get_object(cab);
    RtObject* fromThread = nullptr;
    std::thread([&] {
        RtThread* attached = AttachCurrentThread();
        fromThread = rt_type_get_object(cab);
        DetachThread(attached);
    }).join();
    EXPECT_EQ(type, fromThread);
    EXPECT_EQ(rt_class_from_system_type(type), cab);
}

TEST_F(VantixTest, InvokerAndReflectiveLookupSeeTheTypedSlots)
{
    using namespace Fares;
    // Every declared slot, looked up reflectively from the declaring class and invoked, gives what
    // the typed call gives.
    Ref<LuxuryMeter> lux = New<LuxuryMeter>();
    RtObject* obj = reinterpret_cast<RtObject*>(lux.Get());
    int32_t km = 7;
    void* args[] = {&km};
    struct Case
    {
        RtClass* declaring;
        const char* name;
        void** args;
        int32_t expect;
    } cases[] = {
        {ClassOf<Meter>(), "Fare", args, lux->Fare(7)},
        {ClassOf<Meter>(), "Extras", nullptr, lux->Extras()},
        {ClassOf<IPriced>(), "Price", args, lux.As<IPriced>()->Price(7)},
        {ClassOf<IDiscounted>(), "Discount", args, lux.As<IDiscounted>()->Discount(7)},
    };
    for (const Case& c : cases)
    {
        RtMethod* decl = rt_class_get_method_from_name(c.declaring, c.name, -1);
        ASSERT_NE(decl, nullptr) << c.name;
        RtMethod* m = rt_object_get_virtual_method(obj, decl);
        ASSERT_NE(m, nullptr) << c.name;
        RtObject* exc = nullptr;
        RtObject* r = Invoke(m, obj, c.args, &exc);
        ASSERT_EQ(exc, nullptr) << c.name;
        EXPECT_EQ(Unbox<int32_t>(r), c.expect) << c.name;
    }
    RtMethod* name = rt_class_get_method_from_name(ClassOf<Meter>(), "Name", 0);
    RtObject* r = Invoke(rt_object_get_virtual_method(obj, name), obj, nullptr, nullptr);
    EXPECT_EQ(reinterpret_cast<String*>(r)->ToUTF8(), "luxury");
    // Overrides share the base's slot; the metadata vtable and the typed table have one length.
    RtMethod* baseFare = rt_class_get_method_from_name(ClassOf<Meter>(), "Fare", 1);
    RtMethod* nightFare = rt_class_get_method_from_name(ClassOf<NightMeter>(), "Fare", 1);
    EXPECT_EQ(baseFare->slot, nightFare->slot);
    RtClass* k = ClassOf<LuxuryMeter>();
    EXPECT_EQ(k->vtable.size(), k->vcallStore.size());
}

// ---- one-line fields and the layout check ---------------------------------------------------
namespace Layout
{
struct Declared : System::Object
{
    VANTIX_OBJECT(Declared);
    VANTIX_FIELD(Ref<String>, name);
    VANTIX_FIELD(int32_t, hidden, kFieldPrivate, Attr<SerializeField>()) = 3;
    VANTIX_FIELD((Dictionary<int32_t, int32_t>*), map); // a comma inside the type
};
// A reference member written without VANTIX_FIELD: the dev build reports it.
struct Forgetful : System::Object
{
    VANTIX_OBJECT(Forgetful);
    VANTIX_FIELD(int32_t, seen) = 0;
    Ref<String> unseen;
};
// The base's field leads to a class that names the subclass: the subclass registers while the
// base is still describing its fields.
struct Desk;
struct Ticket : System::Object
{
    VANTIX_OBJECT(Ticket);
    VANTIX_FIELD(Ref<Desk>, desk);
};
struct RideTicket : Ticket
{
    VANTIX_OBJECT(RideTicket);
    VANTIX_FIELD(int32_t, seats) = 0;
};
struct Desk : System::Object
{
    VANTIX_OBJECT(Desk);
    VANTIX_FIELD(Ref<RideTicket>, current);
};
} // namespace Layout
VANTIX_DEFINE(Layout::Declared, System::Object, "Assembly-CSharp.dll", "Layout", "Declared", kTypePublic) {}
VANTIX_DEFINE(Layout::Forgetful, System::Object, "Assembly-CSharp.dll", "Layout", "Forgetful", kTypePublic) {}
VANTIX_DEFINE(Layout::Ticket, System::Object, "Assembly-CSharp.dll", "Layout", "Ticket", kTypePublic) {}
VANTIX_DEFINE(Layout::RideTicket, Layout::Ticket, "Assembly-CSharp.dll", "Layout", "RideTicket", kTypePublic) {}
VANTIX_DEFINE(Layout::Desk, System::Object, "Assembly-CSharp.dll", "Layout", "Desk", kTypePublic) {}

namespace
{
std::vector<std::string> s_LayoutReports;
void KeepLayoutReport(const char* message, const char*, int, bool)
{
    if (std::string(message).find("reference-sized members") != std::string::npos)
        s_LayoutReports.push_back(message);
}
} // namespace

TEST_F(VantixTest, OneLineFieldsRegisterInDeclarationOrder)
{
    RtClass* k = ClassOf<Layout::Declared>();
    ASSERT_EQ(k->fields.size(), 3u);
    EXPECT_EQ(k->fields[0]->name, "name");
    EXPECT_EQ(k->fields[0]->offset, offsetof(Layout::Declared, name));
    EXPECT_EQ(k->fields[1]->name, "hidden");
    EXPECT_EQ(k->fields[1]->attrs & 7, kFieldPrivate);
    EXPECT_TRUE(HasAttribute(k->fields[1]->attributes, ClassOf<SerializeField>()));
    EXPECT_EQ(k->fields[2]->type->kind, kElemGenericInst);
    EXPECT_EQ(k->fields[2]->name, "map");
    EXPECT_EQ(New<Layout::Declared>()->hidden, 3); // the initialiser still applies
    EXPECT_TRUE(UnregisteredWords(k).empty());

    std::vector<uint32_t> words = UnregisteredWords(ClassOf<Layout::Forgetful>());
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], offsetof(Layout::Forgetful, unseen));
}

TEST_F(VantixTest, ASubclassRegisteredWhileItsBaseIsDescribedIsJudgedWhole)
{
    s_LayoutReports.clear();
    ASSERT_TRUE(RegisterLogHandler(&KeepLayoutReport));
    RtClass* base = ClassOf<Layout::Ticket>();
    RtClass* sub = ClassOf<Layout::RideTicket>();
    ResetLogStateForTests();
    EXPECT_EQ(sub->parent, base);
    EXPECT_TRUE(UnregisteredWords(sub).empty());
    EXPECT_TRUE(s_LayoutReports.empty()) << s_LayoutReports.front();
}

// ---- publication: a class is seen whole or not at all ---------------------------------------
namespace Race
{
struct Wide : System::Object
{
    VANTIX_OBJECT(Wide);
    VANTIX_FIELD(int32_t, f0) = 0;
    VANTIX_FIELD(int32_t, f1) = 0;
    VANTIX_FIELD(Ref<String>, f2);
    VANTIX_FIELD(Ref<String>, f3);
    VANTIX_FIELD(double, f4) = 0;
    VANTIX_VIRTUAL(int32_t, Seven, ()) { return 7; }
};
} // namespace Race
VANTIX_DEFINE(Race::Wide, System::Object, "Assembly-CSharp.dll", "Race", "Wide", kTypePublic) {}

TEST_F(VantixTest, ConcurrentFirstUseSeesACompleteClass)
{
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> complete{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            RtThread* self = AttachCurrentThread();
            ready++;
            while (ready.load() < kThreads)
            {
            }
            RtClass* k = ClassOf<Race::Wide>();
            Ref<Race::Wide> w = New<Race::Wide>();
            if (k->fields.size() == 5 && w->Seven() == 7)
                complete++;
            DetachThread(self);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(complete.load(), kThreads);
}

// ---- a describe hook that raises -------------------------------------------------------------
namespace Race
{
int g_FragileTries = 0;
struct Fragile : System::Object
{
    VANTIX_OBJECT(Fragile);
};
struct AfterFragile : System::Object
{
    VANTIX_OBJECT(AfterFragile);
};
} // namespace Race
VANTIX_DEFINE(Race::Fragile, System::Object, "Assembly-CSharp.dll", "Race", "Fragile", kTypePublic)
{
    if (Race::g_FragileTries++ == 0)
        Throw<System::InvalidOperationException>("describe failed");
}
VANTIX_DEFINE(Race::AfterFragile, System::Object, "Assembly-CSharp.dll", "Race", "AfterFragile", kTypePublic) {}

TEST_F(VantixTest, FailedRegistrationReleasesTheRegistry)
{
    EXPECT_THROW(ClassOf<Race::Fragile>(), ManagedException);
    // Another thread can still register classes: the registry lock was released.
    RtClass* other = nullptr;
    std::thread t([&] {
        RtThread* self = AttachCurrentThread();
        other = ClassOf<Race::AfterFragile>();
        DetachThread(self);
    });
    t.join();
    EXPECT_NE(other, nullptr);
}
