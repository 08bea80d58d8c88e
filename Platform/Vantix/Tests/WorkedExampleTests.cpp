// A worked example of declaring managed classes in C++, and the metadata, invocation and
// exception behaviour the scripting bridge relies on.
#include <cstring>
#include <new>
#include <stdexcept>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixApiDirect.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixReflection.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace Demo
{
// ---- the worked example: a value type, an enum, a base class and a derived class ----------
struct Point
{
    VANTIX_STRUCT(Point);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
    VANTIX_FIELD(Ref<String>, label); // value types may hold references too
};

// The values have a gap, so a boxed Angry must unbox as 2, its value, and not as 1, its position
// in the list.
enum class Mood : int32_t { Calm = 0, Angry = 2 };

// An interface the taxi implements: its method reaches the taxi's virtual Speed.
struct IFareRule : System::Object
{
    VANTIX_INTERFACE(IFareRule);
    VANTIX_ABSTRACT(int32_t, Price, (int32_t km) const);
};

// Base class of the example. Its members give the tests one case of each kind: an attributed
// field, a property, a method that raises, a static method, a virtual one and one with out
// parameters.
struct Vehicle : System::Object
{
    struct Horn : System::Object // a nested class
    {
        VANTIX_OBJECT(Horn);
    };

    VANTIX_OBJECT(Vehicle);
    // The initialiser doubles as the managed default, so an object made with New already has four
    // wheels.
    VANTIX_FIELD(int32_t, wheels, Attr<SerializeField>()) = 4;
    VANTIX_FIELD(Ref<String>, name, kFieldPrivate);
    VANTIX_FIELD(int32_t, doors, kFieldPrivate) = 4;

    int32_t Wheels() const { return wheels; }
    int32_t get_Doors() const { return doors; } // property Doors
    void set_Doors(int32_t v) { doors = v; }
    Ref<String> Describe() { return name; }
    // Raises whatever the object's state, so the tests can compare how an exception leaves through
    // the runtime invoke and through a direct invoker.
    void Honk() { Throw<System::InvalidOperationException>("no horn"); }
    // Needs no object, so it is invoked with a null target, which an instance method such as
    // Wheels answers with a NullReferenceException.
    static int32_t Add(int32_t a, int32_t b) { return a + b; }
    // The macro also makes SpeedImpl, the body without dispatch, which the last test calls to
    // reach this 10 on a Taxi. Speed is found by name in the metadata without an entry in the
    // class definition below.
    VANTIX_VIRTUAL(int32_t, Speed, () const) { return 10; }
    // Out parameters, as the stack-trace helper the engine calls has them.
    static void Split(Ref<String> text, Ref<String>& head, int32_t& count)
    {
        // Both results are written straight into the caller's variables: "taxi" leaves "t" in head
        // and 4 in count.
        head = text->Substring(0, 1);
        count = text->length;
    }
};

// Derived class that holds a struct by value, an enum, a generic list and a static reference, so
// the metadata has a field of each sort. It also overrides Speed and implements an interface.
struct Taxi : Vehicle
{
    VANTIX_OBJECT(Taxi);
    VANTIX_FIELD(Point, stand);
    VANTIX_FIELD(Mood, mood) = Mood::Calm;
    // Starts out null. A test must assign a list before it calls Fare or steps Shift, or the
    // checked reference raises a NullReferenceException.
    VANTIX_FIELD(Ref<System::Collections::Generic::List<int32_t>>, fares);
    static Ref<Taxi> s_Fleet; // a static field: a root of the liveness walk

    VANTIX_OVERRIDE(int32_t, Speed, () const) { return 50; }
    VANTIX_IMPLEMENTS(IFareRule);
    // The division comes first, so the price is 50 / 10 = 5 per kilometre: 10 for two and 15 for
    // three. Speed is virtual, so an override in a further derived class would change the price.
    int32_t Price(int32_t km) const { return Speed() / 10 * km; }
    // An iterator method: one fare per step, the passenger's name kept in a local across steps.
    Ref<Iterator> Shift(int32_t rides)
    {
        Ref<String> passenger = Str("ann");
        for (int32_t i = 1; i <= rides; ++i)
        {
            // With rides = 3 the amounts are 5, 10 and 15, as i starts at 1. Each is in the list
            // before the yield hands out the new count, and the MoveNext after the last yield
            // returns false.
            Fare(Price(i), passenger);
            co_yield fares->Count();
        }
    }
    void Fare(int32_t amount, Ref<String> who)
    {
        // The check stands before the Add, so a call without a passenger leaves the list as it
        // was. The name is not stored.
        if (who == nullptr)
            ThrowArgumentNull("who");
        fares->Add(amount);
    }
};
Ref<Taxi> Taxi::s_Fleet;
} // namespace Demo

// The names listed here are what Enum::ToString gives back for a value. They must be enumerators
// of the C++ enum.
VANTIX_ENUM(Demo::Mood, "Assembly-CSharp.dll", "Demo", "Mood", Calm, Angry);
VANTIX_DEFINE_INTERFACE(Demo::IFareRule, "Assembly-CSharp.dll", "Demo", "IFareRule") {}

VANTIX_DEFINE_STRUCT(Demo::Point, "Assembly-CSharp.dll", "Demo", "Point")
{}

// The body registers methods and properties; fields are absent because VANTIX_FIELD already
// declares them to the metadata. The parent named here has to agree with the C++ base class, since
// casts and inherited lookups follow it.
VANTIX_DEFINE(Demo::Vehicle, System::Object, "Assembly-CSharp.dll", "Demo", "Vehicle", kTypePublic)
{
    VANTIX_METHOD(Wheels);
    VANTIX_METHOD(Describe);
    VANTIX_METHOD(Honk);
    VANTIX_METHOD(Add);
    VANTIX_METHOD(Split);
    VANTIX_PROPERTY(Doors);
}

VANTIX_DEFINE(Demo::Vehicle::Horn, System::Object, "Assembly-CSharp.dll", "Demo", "Horn", kTypePublic)
{
    // The nesting has to be stated, as the registered name is plain Horn;
    // rt_class_get_nesting_type reports the Vehicle given here.
    b.NestedIn<Demo::Vehicle>();
}

VANTIX_DEFINE(Demo::Taxi, Demo::Vehicle, "Assembly-CSharp.dll", "Demo", "Taxi", kTypePublic)
{
    b.Attr<SerializableAttribute>();
    // s_Fleet is an ordinary C++ static, not declared through VANTIX_FIELD, so it is registered by
    // hand. In the field list it follows the instance fields.
    VANTIX_STATIC(s_Fleet);
    VANTIX_METHOD(Fare);
}

namespace
{
// The lookup also covers base classes: wheels and name are found through Taxi although Vehicle
// declares them.
RtField* FieldNamed(RtClass* k, const char* n) { return rt_class_get_field_from_name(k, n); }
}

TEST_F(VantixTest, LayoutsThatEngineCodeReads)
{
    // These offsets are checked at compile time, so a change of layout stops the build. An object
    // starts with a 16-byte header, so a string's length is at 16 and, four bytes later, its
    // characters at 20.
    static_assert(sizeof(RtObject) == 16);
    static_assert(offsetof(System::String, length) == 16 && offsetof(System::String, chars) == 20);
    static_assert(sizeof(RtArrayHeader) == 32);
    static_assert(offsetof(EngineObjectWrapper, m_InstanceID) == 16 && offsetof(EngineObjectWrapper, m_CachedPtr) == 24);
    using IntList = System::Collections::Generic::List<int32_t>;
    static_assert(offsetof(IntList, _items) == 16 && offsetof(IntList, _size) == 24 && offsetof(IntList, _version) == 28);

    auto arr = System::Array<int32_t>::New(3);
    (*arr)[2] = 7;
    // Writes through the typed array and reads through the raw call with an element size of 4, so
    // index 2 must lie 8 bytes after the first element in both views.
    EXPECT_EQ(*reinterpret_cast<int32_t*>(rt_array_addr_with_size(reinterpret_cast<RtArray*>(arr.Get()), 4, 2)), 7);
    EXPECT_EQ(rt_array_length(reinterpret_cast<RtArray*>(arr.Get())), 3u);

    RtClass* list = ClassOf<IntList>();
    EXPECT_EQ(list->name, "List`1");
    EXPECT_EQ(list->image->name, "mscorlib.dll");
    // The items array is the second field List`1 declares.
    void* it = nullptr;
    // The cursor must start as null and moves on by one field per call; the first result is
    // dropped on purpose to reach the second.
    rt_class_get_fields(list, &it);
    RtField* items = rt_class_get_fields(list, &it);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->name, "_items");
    EXPECT_EQ(items->offset, 16u);
}

TEST_F(VantixTest, MetadataOfTheWorkedExample)
{
    RtImage* image = FindImage("Assembly-CSharp.dll");
    ClassOf<Demo::Taxi>(); // first use registers
    // Looked up a second time because the image may not exist until one of its classes has been
    // registered; only this result is checked.
    image = FindImage("Assembly-CSharp.dll");
    ASSERT_NE(image, nullptr);
    RtClass* taxi = rt_class_from_name(image, "Demo", "Taxi");
    ASSERT_EQ(taxi, ClassOf<Demo::Taxi>());
    EXPECT_EQ(rt_class_get_parent(taxi), ClassOf<Demo::Vehicle>());
    EXPECT_TRUE(rt_class_is_subclass_of(taxi, ClassOf<System::Object>(), 0));
    EXPECT_TRUE(rt_class_has_attribute(taxi, ClassOf<SerializableAttribute>()));

    // Fields in declaration order with types and offsets (header counted).
    std::vector<std::string> names;
    void* iter = nullptr;
    // The walk gives only the fields Taxi itself declares and ends with null. Inherited ones such
    // as wheels are missing here, though a lookup by name finds them.
    while (RtField* f = rt_class_get_fields(taxi, &iter))
        names.push_back(f->name);
    EXPECT_EQ(names, (std::vector<std::string>{"stand", "mood", "fares", "s_Fleet"}));
    RtField* wheels = FieldNamed(taxi, "wheels");
    ASSERT_NE(wheels, nullptr);
    EXPECT_EQ(wheels->offset, offsetof(Demo::Vehicle, wheels));
    EXPECT_EQ(rt_type_get_type(wheels->type), kElemI4);
    EXPECT_TRUE(rt_field_has_attribute(wheels, ClassOf<SerializeField>()));
    // The lowest three bits of the field flags hold the access level, so the mask removes flags
    // such as static before the comparison.
    EXPECT_EQ(rt_field_get_flags(FieldNamed(taxi, "name")) & 7, kFieldPrivate);
    EXPECT_EQ(rt_type_get_type(FieldNamed(taxi, "stand")->type), kElemValueType);
    EXPECT_EQ(rt_type_get_type(FieldNamed(taxi, "fares")->type), kElemGenericInst);
    EXPECT_TRUE(FieldNamed(taxi, "s_Fleet")->attrs & kFieldStatic);

    RtClass* point = ClassOf<Demo::Point>();
    EXPECT_TRUE(point->valueType);
    // Struct offsets are counted as if the value were boxed. offsetof knows nothing of the 16-byte
    // header, so it is added; for the class field wheels above, offsetof already contains it.
    EXPECT_EQ(FieldNamed(point, "y")->offset, 16u + offsetof(Demo::Point, y));
    EXPECT_EQ(rt_class_value_size(point), static_cast<int>(sizeof(Demo::Point)));
    RtClass* mood = ClassOf<Demo::Mood>();
    EXPECT_TRUE(mood->isEnum);
    EXPECT_EQ(rt_class_value_size(mood), 4);
    // For a reference type the value is the pointer, so the size is 8 however long the string is.
    // For structs, enums and primitives it is the size of the data without a header.
    EXPECT_EQ(rt_class_value_size(ClassOf<String>()), 8);
    EXPECT_EQ(rt_class_value_size(ClassOf<bool>()), 1);
    EXPECT_EQ(rt_class_value_size(ClassOf<double>()), 8);

    // Methods: parameter types, static flag, virtual slots.
    RtMethod* fare = rt_class_get_method_from_name(taxi, "Fare", -1);
    ASSERT_NE(fare, nullptr);
    EXPECT_EQ(rt_method_get_param_count(fare), 2u);
    EXPECT_EQ(rt_class_from_type(rt_method_get_param_type(fare, 1)), ClassOf<String>());
    EXPECT_EQ(rt_method_get_param_type(fare, 2), nullptr);
    RtMethod* add = rt_class_get_method_from_name(ClassOf<Demo::Vehicle>(), "Add", 2);
    EXPECT_TRUE(rt_method_get_flags(add) & kMethodStatic);
    RtMethod* baseSpeed = rt_class_get_method_from_name(ClassOf<Demo::Vehicle>(), "Speed", 0);
    RtMethod* taxiSpeed = rt_class_get_method_from_name(taxi, "Speed", 0);
    // An override takes over the slot of the method it replaces. Virtual lookup depends on this:
    // it uses the base method's slot in the object's own class.
    EXPECT_EQ(baseSpeed->slot, taxiSpeed->slot);
    EXPECT_EQ(rt_class_get_nesting_type(ClassOf<Demo::Vehicle::Horn>()), ClassOf<Demo::Vehicle>());
}

TEST_F(VantixTest, InvokeThroughInvokersAndCatchExceptions)
{
    Ref<Demo::Taxi> t = New<Demo::Taxi>();
    EXPECT_EQ(t->wheels, 4); // the C++ initialisers are the declared defaults
    t->fares = New<System::Collections::Generic::List<int32_t>>();
    RtClass* taxi = ClassOf<Demo::Taxi>();

    RtObject* exc = nullptr;
    // The result comes back as a boxed object, so an int32_t has to be unboxed. The last argument
    // receives an exception instead of letting it pass to the caller.
    RtObject* r = rt_api_runtime_invoke(rt_class_get_method_from_name(ClassOf<Demo::Vehicle>(), "Wheels", 0), t.Get(), nullptr, &exc);
    EXPECT_EQ(exc, nullptr);
    EXPECT_EQ(Unbox<int32_t>(r), 4);

    int32_t a = 2, b = 40;
    // Value arguments are passed by address, one pointer per parameter. A reference argument, like
    // who further down, is the object pointer itself and not the address of a variable.
    void* args[] = {&a, &b};
    r = rt_api_runtime_invoke(rt_class_get_method_from_name(ClassOf<Demo::Vehicle>(), "Add", 2), nullptr, args, &exc);
    EXPECT_EQ(Unbox<int32_t>(r), 42);

    int32_t amount = 12;
    StringRef who = Str("ann");
    void* fareArgs[] = {&amount, who.Get()};
    rt_api_runtime_invoke(rt_class_get_method_from_name(taxi, "Fare", 2), t.Get(), fareArgs, &exc);
    EXPECT_EQ(exc, nullptr);
    EXPECT_EQ(t->fares->Count(), 1);

    // A managed exception comes back in the slot with its class, message and stack trace.
    fareArgs[1] = nullptr;
    // A null entry stands for a null string, so Fare runs and raises ArgumentNullException itself.
    // The call then returns null and the exception is in exc.
    r = rt_api_runtime_invoke(rt_class_get_method_from_name(taxi, "Fare", 2), t.Get(), fareArgs, &exc);
    EXPECT_EQ(r, nullptr);
    ASSERT_NE(exc, nullptr);
    EXPECT_EQ(exc->klass, ClassOf<System::ArgumentNullException>());
    char* trace = rt_exception_get_stack_trace(exc);
#if defined(__clang__) || defined(NDEBUG)
    // clang, and GCC at the release build's -O2, inline the method into its invoker thunk, a
    // frame the trace hides; GCC's other builds keep the method's own frame.
    EXPECT_NE(std::strstr(trace, "rt_api_runtime_invoke"), nullptr) << trace;
#else
    EXPECT_NE(std::strstr(trace, "Demo.Taxi.Fare (Int32,String)"), nullptr) << trace;
#endif
    // The trace, like the message strings below, belongs to the caller and must be released with
    // free.
    free(trace);

    r = rt_api_runtime_invoke(rt_class_get_method_from_name(ClassOf<Demo::Vehicle>(), "Honk", 0), t.Get(), nullptr, &exc);
    char* msg = rt_exception_get_message(exc);
    EXPECT_STREQ(msg, "no horn");
    free(msg);

    // Null target for an instance method: NullReferenceException, not a crash.
    rt_api_runtime_invoke(rt_class_get_method_from_name(ClassOf<Demo::Vehicle>(), "Wheels", 0), nullptr, nullptr, &exc);
    ASSERT_NE(exc, nullptr);
    EXPECT_EQ(exc->klass, ClassOf<System::NullReferenceException>());

    // A method without compiled code.
    RtMethod* abstractOne = rt_class_get_method_from_name(CoreClass(kCoreIEnumerator), "MoveNext", 0);
    // The target is not null, so the error reported must come from the missing method body and not
    // from the null check tested just before.
    rt_api_runtime_invoke(abstractOne, t.Get(), nullptr, &exc);
    ASSERT_NE(exc, nullptr);
    EXPECT_EQ(exc->klass, ClassOf<System::ExecutionEngineException>());
}

// The direct call of a method without parameters: its invoker, called with no frame or catch
// around it; the caller turns what it catches into the managed exception invoke would report.
TEST_F(VantixTest, DirectInvokersLeaveExceptionsToTheCaller)
{
    Ref<Demo::Taxi> t = New<Demo::Taxi>();
    RtMethod* wheels = rt_class_get_method_from_name(ClassOf<Demo::Vehicle>(), "Wheels", 0);
    // A direct invoker exists only for a method without parameters, so callers must be ready for
    // null: Fare, with two parameters, has none, and neither has a null method.
    RtInvoker direct = rt_method_get_direct_invoker(wheels);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(Unbox<int32_t>(direct(wheels, t.Get(), nullptr)), 4);
    EXPECT_EQ(rt_method_get_direct_invoker(rt_class_get_method_from_name(ClassOf<Demo::Taxi>(), "Fare", 2)), nullptr);
    EXPECT_EQ(rt_method_get_direct_invoker(nullptr), nullptr);

    RtMethod* honk = rt_class_get_method_from_name(ClassOf<Demo::Vehicle>(), "Honk", 0);
    RtObject* caught = nullptr;
    try
    {
        rt_method_get_direct_invoker(honk)(honk, t.Get(), nullptr);
    }
    catch (...)
    {
        // Takes no argument because it examines the exception being handled at that moment, so it
        // has to be called inside the catch block.
        caught = rt_exception_from_current();
    }
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught->klass, ClassOf<System::InvalidOperationException>());

    struct Case
    {
        // A plain function pointer is enough, as the lambdas capture nothing.
        void (*raise)();
        RtClass* klass;
        const char* message;
    };
    // bad_alloc has a managed class and a fixed message of its own. Another standard exception
    // becomes an ExecutionEngineException that keeps the text of what().
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, ClassOf<System::OutOfMemoryException>(), "Out of memory."},
        {[] { throw std::runtime_error("disk gone"); }, ClassOf<System::ExecutionEngineException>(), "disk gone"},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case, so an object left over from the previous round cannot pass the
        // checks.
        caught = nullptr;
        try
        {
            c.raise();
        }
        catch (...)
        {
            caught = rt_exception_from_current();
        }
        ASSERT_NE(caught, nullptr) << c.message;
        EXPECT_EQ(caught->klass, c.klass) << c.message;
        char* msg = rt_exception_get_message(caught);
        EXPECT_STREQ(msg, c.message);
        free(msg);
    }
    // What is neither managed nor a standard exception travels on.
    EXPECT_THROW(
        {
            try
            {
                throw 7;
            }
            catch (...)
            {
                // An int has no managed counterpart, so the call throws it again out of the
                // handler, and EXPECT_THROW must see the original type.
                rt_exception_from_current();
            }
        },
        int);
}

TEST_F(VantixTest, OutParametersReceiveTheSlotAddress)
{
    RtMethod* split = rt_class_get_method_from_name(ClassOf<Demo::Vehicle>(), "Split", 3);
    ASSERT_NE(split, nullptr);
    EXPECT_FALSE(rt_type_is_byref(rt_method_get_param_type(split, 0)));
    EXPECT_TRUE(rt_type_is_byref(rt_method_get_param_type(split, 1)));
    // An out parameter keeps its element type, String here, and carries a separate by-reference
    // mark. Its value size is -1, while the same string type passed by value reports 8.
    EXPECT_EQ(rt_type_get_type(rt_method_get_param_type(split, 1)), kElemString);
    EXPECT_EQ(rt_type_value_size(rt_method_get_param_type(split, 2)), -1);
    EXPECT_EQ(rt_type_value_size(rt_method_get_param_type(split, 0)), 8);
    StringRef text = Str("taxi");
    RtObject* head = nullptr;
    int32_t count = 0;
    // The input string is passed as the object pointer, while the two out parameters are the
    // addresses of local variables that Split fills in.
    void* args[] = {text.Get(), &head, &count};
    RtObject* exc = nullptr;
    rt_api_runtime_invoke(split, nullptr, args, &exc);
    ASSERT_EQ(exc, nullptr);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(reinterpret_cast<String*>(head)->ToUTF8(), "t");
    EXPECT_EQ(count, 4);
}

TEST_F(VantixTest, VirtualDispatchUsesTheObjectsSlot)
{
    Ref<Demo::Taxi> t = New<Demo::Taxi>();
    RtMethod* baseSpeed = rt_class_get_method_from_name(ClassOf<Demo::Vehicle>(), "Speed", 0);
    // Starts from the base method and picks whatever the object's class has in that slot, so a
    // Taxi gives its own Speed. A plain Vehicle gives the same method back.
    RtMethod* m = rt_object_get_virtual_method(reinterpret_cast<RtObject*>(t.Get()), baseSpeed);
    EXPECT_EQ(m->klass, ClassOf<Demo::Taxi>());
    EXPECT_EQ(Unbox<int32_t>(Invoke(m, t.Get(), nullptr, nullptr)), 50);
    Ref<Demo::Vehicle> v = New<Demo::Vehicle>();
    EXPECT_EQ(rt_object_get_virtual_method(reinterpret_cast<RtObject*>(v.Get()), baseSpeed), baseSpeed);
}

TEST_F(VantixTest, CheckedReferencesRaiseManagedExceptions)
{
    Ref<Demo::Taxi> none;
    try
    {
        // The arrow operator checks the reference before the field is touched, so a null one
        // raises a managed exception that can be caught instead of faulting.
        none->wheels = 3;
        FAIL() << "no exception";
    }
    catch (const ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::NullReferenceException>());
        // Is<> accepts base classes as well as the exact class: a NullReferenceException is a
        // SystemException but not an ArgumentException.
        EXPECT_TRUE(e.Is<System::SystemException>());
        EXPECT_FALSE(e.Is<System::ArgumentException>());
    }
    try
    {
        CheckNotNull<int>(nullptr);
        FAIL();
    }
    catch (const ManagedException& e)
    {
        EXPECT_EQ(e.Message(), "(null)");
    }
    // Casts: As<> raises, TryAs<> gives null.
    Ref<System::Object> o = New<Demo::Vehicle>();
    // The object is a Vehicle behind an Object reference, so casting to Vehicle works and casting
    // down to Taxi cannot.
    EXPECT_NE(o.As<Demo::Vehicle>().Get(), nullptr);
    EXPECT_EQ(o.TryAs<Demo::Taxi>().Get(), nullptr);
    EXPECT_THROW(o.As<Demo::Taxi>(), ManagedException);
    // Two elements have indices 0 and 1, so index 2 is the first one out of range.
    EXPECT_THROW((*System::Array<int32_t>::New(2))[2], ManagedException);
    EXPECT_THROW(System::Array<int32_t>::New(-1), ManagedException);
}

namespace
{
// Adds no fields to the engine wrapper, so a Ref to it shows how null comparison treats wrappers
// without needing a real engine object.
struct FakeWrapper : EngineObjectWrapper
{
    VANTIX_OBJECT(FakeWrapper);
};
} // namespace
VANTIX_DEFINE(FakeWrapper, System::Object, "ZavelEngine.dll", "Test", "FakeWrapper", kTypePublic)
{
    // The two fields are members of the C++ base, not declared with VANTIX_FIELD here, so they are
    // registered by name with their offsets.
    b.Field<int32_t>("m_InstanceID", offsetof(EngineObjectWrapper, m_InstanceID));
    b.Field<void*>("m_CachedPtr", offsetof(EngineObjectWrapper, m_CachedPtr));
}

TEST_F(VantixTest, DestroyedEngineObjectComparesEqualToNull)
{
    Ref<FakeWrapper> w = New<FakeWrapper>();
    EXPECT_TRUE(w == nullptr); // never bound
    // Any address that is not null counts as a live native object; the int is never read.
    int native = 0;
    w->m_CachedPtr = &native;
    w->m_InstanceID = 7;
    EXPECT_TRUE(w != nullptr);
    EXPECT_FALSE(w == nullptr);
    w->m_CachedPtr = nullptr; // native object destroyed
    EXPECT_TRUE(w == nullptr);
    EXPECT_FALSE(static_cast<bool>(w));
    // Comparison looks at the cached native pointer, but the arrow operator checks only the
    // reference itself, so fields can still be read after the native object has gone.
    EXPECT_EQ(w->m_InstanceID, 7); // the wrapper itself is still usable
}

TEST_F(VantixTest, BoxingIsCheckedOnUnbox)
{
    RtObject* b = Box<int32_t>(5);
    EXPECT_EQ(b->klass, ClassOf<int32_t>());
    EXPECT_EQ(Unbox<int32_t>(b), 5);
    // Unboxing needs the matching type and does not widen: a boxed int32_t is refused as int64_t
    // although the value would fit.
    EXPECT_THROW(Unbox<int64_t>(b), ManagedException);
    EXPECT_THROW(Unbox<int32_t>(nullptr), ManagedException);
    RtObject* m = Box(Demo::Mood::Angry);
    EXPECT_EQ(Unbox<int32_t>(m), 2); // an enum unboxes as its underlying type
    Demo::Point p;
    p.x = 1.5f;
    RtObject* pb = rt_object_box(ClassOf<Demo::Point>(), &p);
    // rt_object_unbox returns a pointer to the data inside the box, which is then read as a Point.
    EXPECT_EQ(static_cast<Demo::Point*>(rt_object_unbox(pb))->x, 1.5f);
    // Boxing a reference type gives the reference itself.
    StringRef s = Str("x");
    RtObject* raw = reinterpret_cast<RtObject*>(s.Get());
    // BoxRaw takes the address of the value. For a reference type the value is a pointer, hence
    // the address of raw and not raw itself.
    EXPECT_EQ(BoxRaw(ClassOf<String>(), &raw), raw);
}

TEST_F(VantixTest, ExceptionFactoryByNameAndArgumentNull)
{
    RtObject* e = rt_exception_from_name_msg(rt_get_corlib(), "System", "InvalidOperationException", "bad");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->klass, ClassOf<System::InvalidOperationException>());
    try
    {
        rt_raise_exception(rt_get_exception_argument_null("count"));
    }
    catch (const ManagedException& ex)
    {
        auto* ae = reinterpret_cast<System::ArgumentException*>(ex.Object());
        // The parameter name is kept in a field of its own, so it can be read without taking the
        // message apart.
        EXPECT_EQ(ae->_paramName->ToUTF8(), "count");
    }
    // An unknown class still gives an exception that names what was asked for.
    RtObject* u = rt_exception_from_name_msg(rt_get_corlib(), "System", "NoSuchException", "m");
    char* msg = rt_exception_get_message(u);
    EXPECT_NE(std::strstr(msg, "NoSuchException"), nullptr);
    free(msg);
    // The image argument selects where the class is looked up, so classes outside the core library
    // can be made by name as well.
    EXPECT_EQ(rt_exception_from_name_msg(FindImage("ZavelEngine.dll"), "ZavelEngine", "ZavelException", "z")->klass,
              ClassOf<ZavelException>());
}

TEST_F(VantixTest, WorkedExampleUsesTheNewPieces)
{
    // A root from native memory keeps the taxi; the vehicle reference dispatches to its override.
    Root<Demo::Taxi> fleet(New<Demo::Taxi>());
    fleet->fares = New<System::Collections::Generic::List<int32_t>>();
    Ref<Demo::Vehicle> asVehicle = fleet.Get();
    EXPECT_EQ(asVehicle->Speed(), 50);
    // Calling the base body by its qualified name skips dispatch, so it gives 10 although the
    // object is a Taxi.
    EXPECT_EQ(fleet->Vehicle::SpeedImpl(), 10);
    EXPECT_EQ(fleet.Get().As<Demo::IFareRule>()->Price(2), 10);

    // The iterator: three fares, collected across steps.
    Ref<Iterator> shift = fleet->Shift(3);
    int32_t steps = 0;
    while (shift->MoveNext())
    {
        // Collecting between steps shows that the suspended iterator keeps its taxi and the
        // passenger string alive; the next Fare needs both.
        CollectGarbage();
        ++steps;
    }
    EXPECT_EQ(steps, 3);
    // The fares are 5, 10 and 15, so index 2 holds the price of the third ride.
    EXPECT_EQ(fleet->fares->At(2), 15);

    // Enum names, a property through reflection, attributes.
    EXPECT_EQ(Enum::ToString(Demo::Mood::Angry)->ToUTF8(), "Angry");
    RtProperty* doors = FindProperty(ClassOf<Demo::Taxi>(), "Doors");
    ASSERT_NE(doors, nullptr);
    // Doors is declared on Vehicle but found through Taxi. The new value must reach the private
    // field, which get_Doors then reads.
    SetPropertyValue<int32_t>(doors, fleet.Get(), 2);
    EXPECT_EQ(fleet->get_Doors(), 2);
    EXPECT_NE(GetCustomAttribute<SerializeField>(FieldNamed(ClassOf<Demo::Taxi>(), "wheels")).Get(), nullptr);
    EXPECT_NE(GetCustomAttribute<SerializableAttribute>(ClassOf<Demo::Taxi>()).Get(), nullptr);
}
