// Enum value names, custom attributes with data, properties with accessors, AutoResetEvent.
#include <atomic>
#include <thread>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixReflection.h"
#include "Platform/Vantix/VantixThreading.h"

using namespace Vantix;

namespace Refl
{
// Error and Alias share the value 2. Turning 2 into text gives "Error", the one declared first,
// while lists of names and values keep both entries.
enum class Category : int32_t { Info = 0, Warning = 1, Error = 2, Alias = 2 };
// Both is exactly Left and Right together, so a value with those two bits can be written as one
// name or as two.
enum class Lanes : uint8_t { None = 0, Left = 1, Right = 2, Both = 3, Bus = 4 };

// An attribute with data, as the master-data loader reads from a table's property.
struct TableNameAttribute : System::Attribute
{
    VANTIX_OBJECT(TableNameAttribute);
    VANTIX_FIELD(Ref<String>, name);
    TableNameAttribute() = default;
    explicit TableNameAttribute(const char* n) : name(String::New(n)) {}
};
struct GuiTargetAttribute : System::Attribute
{
    VANTIX_OBJECT(GuiTargetAttribute);
    // The default differs from the 4 that CarTables passes, which shows whether an attribute was
    // made with or without an argument.
    VANTIX_FIELD(int32_t, displayMask) = -1;
    GuiTargetAttribute() = default;
    explicit GuiTargetAttribute(int32_t mask) : displayMask(mask) {}
};

struct Tables : System::Object
{
    VANTIX_OBJECT(Tables);
    VANTIX_FIELD(int32_t, count, Attr<TableNameAttribute>("cars_v2")) = 0;
    VANTIX_FIELD(int32_t, plain) = 0;
    VANTIX_FIELD(int32_t, renamed, Attr<FormerlySerializedAsAttribute>("carCount")) = 0;
    int32_t get_Count() const { return count; }
    // Turns negative values into zero, so a write that bypassed this setter would leave a
    // different number in the field.
    void set_Count(int32_t v) { count = v < 0 ? 0 : v; }
    VANTIX_VIRTUAL(Ref<String>, get_Title, () const) { return Str("tables"); }
    void OnGui() {}
};
struct CarTables : Tables
{
    VANTIX_OBJECT(CarTables);
    VANTIX_OVERRIDE(Ref<String>, get_Title, () const) { return Str("cars"); }
};
} // namespace Refl

VANTIX_ENUM(Refl::Category, "Assembly-CSharp.dll", "Refl", "Category", Info, Warning, Error, Alias);
VANTIX_FLAGS_ENUM(Refl::Lanes, "Assembly-CSharp.dll", "Refl", "Lanes", None, Left, Right, Both, Bus);

VANTIX_DEFINE(Refl::TableNameAttribute, System::Attribute, "Assembly-CSharp.dll", "Refl", "TableNameAttribute", kTypePublic) {}
VANTIX_DEFINE(Refl::GuiTargetAttribute, System::Attribute, "Assembly-CSharp.dll", "Refl", "GuiTargetAttribute", kTypePublic) {}
VANTIX_DEFINE(Refl::Tables, System::Object, "Assembly-CSharp.dll", "Refl", "Tables", kTypePublic)
{
    b.Attr(Attr<SerializableAttribute>());
    // This attribute belongs to the property and is separate from the one on the field count: the
    // same type, but with other text.
    VANTIX_PROPERTY(Count, Attr<TableNameAttribute>("Count table"));
    // Tables has no set_Title, so the property is registered without a setter and can only be
    // read.
    VANTIX_PROPERTY(Title);
    VANTIX_METHOD(OnGui).MethodAttr<GuiTargetAttribute>();
}
VANTIX_DEFINE(Refl::CarTables, Refl::Tables, "Assembly-CSharp.dll", "Refl", "CarTables", kTypePublic)
{
    b.Attr(Attr<GuiTargetAttribute>(4));
}

TEST_F(VantixTest, EnumNamesValuesAndParsing)
{
    using Refl::Category;
    using Refl::Lanes;
    EXPECT_EQ(Enum::ToString(Category::Warning)->ToUTF8(), "Warning");
    EXPECT_EQ(Enum::ToString(static_cast<Category>(9))->ToUTF8(), "9");
    EXPECT_EQ(Enum::GetName(static_cast<Category>(9)).Get(), nullptr); // no enumerator: null, not "9"
    EXPECT_TRUE(Enum::IsDefined(Category::Error));
    EXPECT_EQ(Format("{0}", Box(Category::Error))->ToUTF8(), "Error"); // a boxed enum formats by name
    // The D format bypasses the names and prints the number.
    EXPECT_EQ(Format("{0:D}", Box(Category::Error))->ToUTF8(), "2");

    ArrayRef<Category> values = Enum::GetValues<Category>();
    // Four entries for three distinct values, as the alias is not merged with Error.
    ASSERT_EQ(values->Length(), 4);
    EXPECT_EQ((*values)[3], Category::Alias);
    ArrayRef<StringRef> names = Enum::GetNames<Category>();
    EXPECT_EQ((*names)[0]->ToUTF8(), "Info");

    struct Case
    {
        const char* text;
        bool ignoreCase;
        bool ok;
        int64_t value;
    } cases[] = {
        {"Warning", false, true, 1}, {" Error ", false, true, 2}, {"error", false, false, 0}, {"error", true, true, 2},
        {"2", false, true, 2},       {"-1", false, true, -1},     {"Nope", false, false, 0}, {"", false, false, 0},
    };
    for (const Case& c : cases)
    {
        Category out = Category::Info;
        // Spaces around a name are ignored, and case matters unless the flag is set. A number is
        // accepted even without an enumerator for it, so "-1" succeeds; a caller that needs a
        // known value has to check with IsDefined.
        EXPECT_EQ(Enum::TryParse(String::New(c.text).Get(), out, c.ignoreCase), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(static_cast<int64_t>(out), c.value) << c.text;
        }
    }
    EXPECT_THROW(Enum::Parse<Category>(Str("Nope").Get()), ManagedException);
    EXPECT_THROW(Enum::Parse<Category>(nullptr), ManagedException);

    // Flags: names of the set bits, largest enumerators first, listed in value order.
    EXPECT_EQ(Enum::ToString(Lanes::Both)->ToUTF8(), "Both");
    // 5 is 1 + 4, which gives Left and Bus.
    EXPECT_EQ(Enum::ToString(static_cast<Lanes>(5))->ToUTF8(), "Left, Bus");
    // For 7, Bus takes the bit 4 and Both then covers the remaining 3, so Left and Right are not
    // named separately.
    EXPECT_EQ(Enum::ToString(static_cast<Lanes>(7))->ToUTF8(), "Both, Bus");
    // No enumerator covers bit 8, so the plain number is printed.
    EXPECT_EQ(Enum::ToString(static_cast<Lanes>(8))->ToUTF8(), "8");
    EXPECT_EQ(Enum::Parse<Lanes>(Str("Left, Bus").Get()), static_cast<Lanes>(5));
    EXPECT_TRUE(Enum::HasFlag(Lanes::Both, Lanes::Right));
    EXPECT_FALSE(Enum::HasFlag(Lanes::Left, Lanes::Right));
}

TEST_F(VantixTest, CustomAttributesCarryTheirData)
{
    RtClass* k = ClassOf<Refl::Tables>();
    RtField* count = rt_class_get_field_from_name(k, "count");
    Ref<Refl::TableNameAttribute> table;
    ASSERT_TRUE(TryGetAttribute(count, table));
    EXPECT_EQ(table->name->ToUTF8(), "cars_v2");
    // Compares pointers: asking again must return the same object and not an equal new one.
    EXPECT_EQ(GetCustomAttribute<Refl::TableNameAttribute>(count).Get(), table.Get()); // one instance per declaration
    Ref<Refl::TableNameAttribute> none;
    EXPECT_FALSE(TryGetAttribute(rt_class_get_field_from_name(k, "plain"), none));
    EXPECT_EQ(none.Get(), nullptr);
    // A former serialized name is the attribute's one property (and stays in the record for the
    // serializers).
    RtField* renamed = rt_class_get_field_from_name(k, "renamed");
    Ref<FormerlySerializedAsAttribute> former = GetCustomAttribute<FormerlySerializedAsAttribute>(renamed);
    ASSERT_NE(former.Get(), nullptr);
    EXPECT_EQ(former->get_oldName()->ToUTF8(), "carCount");
    // Reading through the property record must agree with the direct getter call above.
    EXPECT_EQ(GetPropertyValue<Ref<String>>(FindProperty(ClassOf<FormerlySerializedAsAttribute>(), "oldName"), former)->ToUTF8(), "carCount");

    // The engine's retired attribute says what to use instead.
    Ref<ObsoleteAttribute> obsolete = GetCustomAttribute<ObsoleteAttribute>(ClassOf<SerializePrivateVariables>());
    ASSERT_NE(obsolete.Get(), nullptr);
    EXPECT_EQ(obsolete->get_Message()->ToUTF8(), "Use SerializeField on the private variables that you want to be serialized instead");

    // Declared without arguments: made with its default constructor on first request.
    Ref<Refl::GuiTargetAttribute> gui = GetCustomAttribute<Refl::GuiTargetAttribute>(FindMethod(k, "OnGui", 0));
    ASSERT_NE(gui.Get(), nullptr);
    EXPECT_EQ(gui->displayMask, -1);
    // Class attributes, inherited or not.
    EXPECT_EQ(GetCustomAttribute<Refl::GuiTargetAttribute>(ClassOf<Refl::CarTables>())->displayMask, 4);
    // The attribute is declared on Tables only. The search goes up to base classes by default, and
    // passing false below limits it to CarTables itself.
    EXPECT_NE(GetCustomAttribute<SerializableAttribute>(ClassOf<Refl::CarTables>()).Get(), nullptr);
    EXPECT_EQ(GetCustomAttribute<SerializableAttribute>(ClassOf<Refl::CarTables>(), false).Get(), nullptr);
}

TEST_F(VantixTest, PropertiesReadAndWriteThroughTheirAccessors)
{
    // Count is declared in Tables and must also be found when the search starts at the derived
    // class.
    RtProperty* count = FindProperty(ClassOf<Refl::CarTables>(), "Count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->type->klass, ClassOf<int32_t>());
    EXPECT_EQ(GetCustomAttribute<Refl::TableNameAttribute>(count)->name->ToUTF8(), "Count table");
    Ref<Refl::CarTables> t = New<Refl::CarTables>();
    SetPropertyValue<int32_t>(count, t, 12);
    EXPECT_EQ(t->count, 12);
    SetPropertyValue<int32_t>(count, t, -3); // the setter's own rule applies
    // The -3 went through set_Count, which stored 0.
    EXPECT_EQ(GetPropertyValue<int32_t>(count, t), 0);

    // A read-only virtual property: the override answers, a write is refused.
    RtProperty* title = FindProperty(ClassOf<Refl::Tables>(), "Title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->setter, nullptr);
    // The property comes from Tables but the object is a CarTables, so the getter has to be called
    // virtually to give "cars".
    EXPECT_EQ(GetPropertyValue<Ref<String>>(title, t)->ToUTF8(), "cars");
    EXPECT_THROW(SetPropertyValue<Ref<String>>(title, t, Str("x")), ManagedException);
}

TEST_F(VantixTest, AutoResetEventReleasesOneWaiterPerSet)
{
    Ref<AutoResetEvent> ev = New<AutoResetEvent>();
    EXPECT_FALSE(ev->WaitOne(10)); // not signaled: times out
    ev->Set();
    // A timeout of zero only polls: it takes the signal if there is one and returns at once.
    EXPECT_TRUE(ev->WaitOne(0));
    EXPECT_FALSE(ev->WaitOne(0)); // reset by the waiter that passed

    std::atomic<int> passed{0};
    AutoResetEvent* raw = ev.Get(); // the test's stack keeps `ev` alive
    std::thread waiter([&] {
        // The new thread attaches itself before it waits on the managed event and detaches as its
        // last step.
        RtThread* self = AttachCurrentThread();
        // Three waits match the three Set calls below, and the time limit keeps a lost signal from
        // blocking the thread for good.
        for (int i = 0; i < 3; ++i)
            if (raw->WaitOne(5000))
                passed++;
        DetachThread(self);
    });
    for (int i = 0; i < 3; ++i)
    {
        // The event holds at most one signal, so two Set calls in a row could release just one
        // wait. Before Set number i the loop therefore waits until i waits have passed: none for
        // the first, one for the second.
        while (passed.load() < i)
            std::this_thread::yield();
        ev->Set();
    }
    // The thread uses a raw pointer to the event and a reference to the counter, so it has to end
    // before either goes out of scope.
    waiter.join();
    EXPECT_EQ(passed.load(), 3);
    EXPECT_TRUE(New<AutoResetEvent>(true)->WaitOne(0)); // created signaled
}
