// The porting guide's examples (Platform/Vantix/README.md), compiled and run. Each example sits
// between "// [guide:NAME]" and "// [/guide]"; GuideExamplesAreTheReadmes checks that the README
// shows each one exactly as it is here, so the guide cannot drift from code that compiles.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixIO.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixLinq.h"
#include "Platform/Vantix/VantixNullable.h"
#include "Platform/Vantix/VantixReflection.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Vantix;

// [guide:class]
struct Cab : System::Object                          // class Cab {
{
    VANTIX_OBJECT(Cab);                              //   (first: names the class, finds its base)
    VANTIX_FIELD(int32_t, seats) = 4;                //   public int seats = 4;
    VANTIX_FIELD(Ref<String>, driver, kFieldPrivate); //  private string driver;
};                                                   // }
VANTIX_DEFINE(Cab, System::Object, "Assembly-CSharp.dll", "Guide", "Cab", kTypePublic) {}
// [/guide]

// [guide:struct]
struct Stand                                         // struct Stand { public float x, y; }
{
    VANTIX_STRUCT(Stand);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
};
VANTIX_DEFINE_STRUCT(Stand, "Assembly-CSharp.dll", "Guide", "Stand") {}
// [/guide]

// [guide:enum]
enum class Shift : int32_t { Day, Night };          // enum Shift { Day, Night }
VANTIX_ENUM(Shift, "Assembly-CSharp.dll", "Guide", "Shift", Day, Night);
// [/guide]

// [guide:property]
struct FareMeter : System::Object                    // public int Fare { get => fare; set => fare = Math.Max(0, value); }
{
    VANTIX_OBJECT(FareMeter);
    VANTIX_FIELD(int32_t, fare, kFieldPrivate) = 0;
    int32_t get_Fare() const { return fare; }
    void set_Fare(int32_t v) { fare = v < 0 ? 0 : v; }
};
VANTIX_DEFINE(FareMeter, System::Object, "Assembly-CSharp.dll", "Guide", "FareMeter", kTypePublic) { VANTIX_PROPERTY(Fare); }
// [/guide]

// [guide:virtual]
struct Vehicle : System::Object                      // public virtual int Speed() { return 10; }
{
    VANTIX_OBJECT(Vehicle);
    VANTIX_VIRTUAL(int32_t, Speed, ()) { return 10; }
};
struct Limo : Vehicle                                // public override int Speed() { return base.Speed() * 2; }
{
    VANTIX_OBJECT(Limo);
    VANTIX_OVERRIDE(int32_t, Speed, ()) { return Vehicle::SpeedImpl() * 2; }
};
VANTIX_DEFINE(Vehicle, System::Object, "Assembly-CSharp.dll", "Guide", "Vehicle", kTypePublic) {}
VANTIX_DEFINE(Limo, Vehicle, "Assembly-CSharp.dll", "Guide", "Limo", kTypePublic) {}
// [/guide]

// [guide:interface]
struct IHonk : System::Object                        // interface IHonk { string Honk(); }
{
    VANTIX_INTERFACE(IHonk);
    VANTIX_ABSTRACT(Ref<String>, Honk, ());
};
struct Van : System::Object                          // class Van : IHonk { public string Honk() => "beep"; }
{
    VANTIX_OBJECT(Van);
    VANTIX_IMPLEMENTS(IHonk);
    Ref<String> Honk() { return Str("beep"); }
};
VANTIX_DEFINE_INTERFACE(IHonk, "Assembly-CSharp.dll", "Guide", "IHonk") {}
VANTIX_DEFINE(Van, System::Object, "Assembly-CSharp.dll", "Guide", "Van", kTypePublic) {}
// [/guide]

// [guide:event]
struct Radio : System::Object                        // public event Action<int> Called;
{
    VANTIX_OBJECT(Radio);
    VANTIX_FIELD(DelegateRef<void(int32_t)>, Called);
    void Call(int32_t n) { if (Called != nullptr) Called->Invoke(n); } // Called?.Invoke(n);
};
VANTIX_DEFINE(Radio, System::Object, "Assembly-CSharp.dll", "Guide", "Radio", kTypePublic) {}
// [/guide]

// [guide:static]
struct Tariffs : System::Object                      // static Tariffs() { table = Load(); }
{
    VANTIX_OBJECT(Tariffs);
    static ListRef<int32_t> Table()
    {
        static ListRef<int32_t> table = Load();      // once, on first use, thread-safe; static
        return table;                                // storage is scanned, so the list stays alive
    }
    static ListRef<int32_t> Load() { ListRef<int32_t> l = New<List<int32_t>>(); l->Add(3); return l; }
};
VANTIX_DEFINE(Tariffs, System::Object, "Assembly-CSharp.dll", "Guide", "Tariffs", kTypePublic) {}
// [/guide]

// [guide:attribute]
struct Depot : System::Object
{
    VANTIX_OBJECT(Depot);
    VANTIX_FIELD(int32_t, secret, kFieldPrivate, Attr<SerializeField>()) = 0;   // [SerializeField] private int secret;
    VANTIX_FIELD(int32_t, spaces, Attr<FormerlySerializedAsAttribute>("slots")) = 0; // [FormerlySerializedAs("slots")]
};
VANTIX_DEFINE(Depot, System::Object, "Assembly-CSharp.dll", "Guide", "Depot", kTypePublic) { b.Attr<SerializableAttribute>(); }
// [/guide]

// [guide:json]
struct Account : System::Object                      // class Account {
{
    VANTIX_OBJECT(Account);
    VANTIX_FIELD(Ref<String>, owner);                //   public string owner;
    VANTIX_FIELD(BigInteger, money);                 //   public BigInteger money;  written as "12345678901234567890"
    VANTIX_FIELD(int32_t, shown, Attr<JsonIgnoreAttribute>()) = 0; // [JsonIgnore] public int shown;
    VANTIX_FIELD(int32_t, pin, kFieldPrivate) = 0;   //   private int pin;          private: not written
    VANTIX_FIELD(DelegateRef<void()>, Changed);      //   public event Action Changed;  events: not written
};
VANTIX_DEFINE(Account, System::Object, "Assembly-CSharp.dll", "Guide", "Account", kTypePublic) {}
// [/guide]

// [guide:coroutine]
Ref<Iterator> Blink(Ref<Cab> cab)                   // IEnumerator Blink(Cab cab) {
{
    for (int32_t i = 0; i < 3; ++i)
        co_yield i;                                  //   yield return i;   (yield return null: co_yield nullptr)
    cab->seats = 0;                                  //   parameters and locals live in a collected frame
}                                                    // }
// [/guide]

namespace
{
std::string ParamOf(const ManagedException& e)
{
    auto* a = reinterpret_cast<System::ArgumentException*>(e.Object());
    return a->_paramName.Get() ? a->_paramName->ToUTF8() : std::string();
}
int32_t Ride(int32_t km)
{
    if (km < 0)
        ThrowArgumentOutOfRange("km");
    return km;
}
} // namespace

TEST_F(VantixTest, GuideDeclarations)
{
    Ref<Cab> cab = New<Cab>();
    EXPECT_EQ(cab->seats, 4);
    EXPECT_EQ(ClassOf<Stand>()->fields.size(), 2u);
    EXPECT_EQ(Enum::ToString(Shift::Night)->ToUTF8(), "Night");
    EXPECT_EQ(Enum::Parse<Shift>(Str("Day").Get()), Shift::Day);
    // [guide:enumparse]
    Shift shift = Enum::Parse<Shift>("Night");       // (Shift)Enum.Parse(typeof(Shift), "Night")
    bool known = Enum::TryParse<Shift>("Dusk", shift); // false: shift is left as it was
    // [/guide]
    EXPECT_EQ(shift, Shift::Night);
    EXPECT_FALSE(known);
    Ref<FareMeter> meter = New<FareMeter>();
    SetPropertyValue<int32_t>(FindProperty(ClassOf<FareMeter>(), "Fare"), meter, -4);
    EXPECT_EQ(meter->get_Fare(), 0);
    Ref<Vehicle> v = New<Limo>();
    EXPECT_EQ(v->Speed(), 20);
    EXPECT_EQ(New<Van>().As<IHonk>()->Honk()->ToUTF8(), "beep");
    EXPECT_EQ(Tariffs::Table()->At(0), 3);
    RtField* secret = rt_class_get_field_from_name(ClassOf<Depot>(), "secret");
    EXPECT_NE(GetCustomAttribute<SerializeField>(secret).Get(), nullptr);
}

TEST_F(VantixTest, GuideStatements)
{
    Ref<Cab> cab = New<Cab>();
    Ref<Radio> radio = New<Radio>();
    int32_t heard = 0;
    int32_t* heardAt = &heard; // the test outlives the handler: a pointer is safe here
    // [guide:lambda]
    auto addSeats = System::Delegate<void(int32_t)>::From([cab](int32_t n) { cab->seats += n; }); // n => cab.seats += n
    addSeats->Invoke(2);                             // captures are copied into a managed closure:
    AddHandler(radio->Called, addSeats);             // radio.Called += addSeats;   capture by value,
    radio->Call(1);                                  // never a reference to a local of a returning frame
    // [/guide]
    AddHandler(radio->Called, System::Delegate<void(int32_t)>::From([heardAt](int32_t n) { *heardAt += n; }));
    radio->Call(5);
    EXPECT_EQ(cab->seats, 4 + 2 + 1 + 5);
    EXPECT_EQ(heard, 5);

    // [guide:using]
    {                                                // using (var s = new MemoryStream()) { s.WriteByte(7); }
        Using<System::IO::MemoryStream> s(New<System::IO::MemoryStream>());
        s->WriteByte(7);
    }                                                // Dispose runs here, also when an exception leaves
    // [/guide]

    // [guide:lock]
    {                                                // lock (cab) { cab.seats++; }
        MonitorLock held(cab);
        cab->seats++;
    }
    // [/guide]

    // [guide:foreach]
    ListRef<int32_t> fares = New<List<int32_t>>();
    fares->Add(12);
    fares->Add(30);
    int32_t sum = 0;
    for (int32_t f : *fares)                         // foreach (var f in fares) sum += f;
        sum += f;                                    // (changing fares in the loop raises InvalidOperationException)
    DictionaryRef<StringRef, int32_t> byDriver = New<Dictionary<StringRef, int32_t>>();
    byDriver->Set(Str("ann"), 3);
    for (auto kv : *byDriver)                        // foreach (var kv in byDriver): kv.Key, kv.Value
        sum += kv.value;
    // [/guide]
    EXPECT_EQ(sum, 45);

    // [guide:linq]
    ListRef<int32_t> longOnes = Linq::Where(fares, [](int32_t f) { return f > 20; }); // fares.Where(f => f > 20).ToList()
    int32_t most = Linq::Max(fares);                                                  // fares.Max()
    ListRef<int32_t> sorted = Linq::OrderByDescending(fares, [](int32_t f) { return f; }); // stable, as OrderBy is
    // [/guide]
    EXPECT_EQ(longOnes->Count(), 1);
    EXPECT_EQ(most, 30);
    EXPECT_EQ(sorted->At(0), 30);

    // [guide:interpolation]
    cab->driver = Str("Ann");
    StringRef line = Format("{0} drives {1:N0} km", cab->driver, 12500); // $"{cab.driver} drives {12500:N0} km"
    // [/guide]
    EXPECT_EQ(line->ToUTF8(), "Ann drives 12,500 km");

    // [guide:nullable]
    Nullable<int32_t> limit;                         // int? limit = null;
    int32_t speed = limit.GetValueOrDefault(50);     // limit ?? 50
    limit = 30;                                      // limit.HasValue is now true, limit.Value is 30
    // [/guide]
    EXPECT_EQ(speed, 50);
    EXPECT_EQ(limit.Value(), 30);

    // [guide:filter]
    try                                              // try { Ride(-1); }
    {                                                // catch (ArgumentException e) when (e.ParamName == "km") { ... }
        Ride(-1);
    }
    catch (const ManagedException& e)
    {
        if (!e.Is<System::ArgumentException>() || ParamOf(e) != "km")
            throw;                                   // what the filter does not take travels on
        speed = 0;
    }
    // [/guide]
    EXPECT_EQ(speed, 0);

    // [guide:jsonuse]
    Ref<Account> account = New<Account>();
    account->owner = Str("Ann");
    account->money = BigInteger::Parse("12345678901234567890");
    std::string json = Json::Serialize(account);     // JsonConvert.SerializeObject(account)
    Ref<Account> back = Json::Deserialize<Ref<Account>>(json); // JsonConvert.DeserializeObject<Account>(json)
    // [/guide]
    EXPECT_EQ(json, R"({"owner":"Ann","money":"12345678901234567890"})");
    EXPECT_TRUE(back->money == account->money);

    Ref<Iterator> it = Blink(cab);
    int32_t steps = 0;
    while (it->MoveNext())
        ++steps;
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(cab->seats, 0);
}

namespace
{
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
// Lines between the markers, with the indentation of the marker removed.
std::map<std::string, std::string> Examples(const std::string& source)
{
    std::map<std::string, std::string> out;
    std::istringstream in(source);
    std::string line, name, body;
    size_t indent = 0;
    while (std::getline(in, line))
    {
        size_t at = line.find("// [guide:");
        if (at != std::string::npos && line.find_first_not_of(' ') == at)
        {
            name = line.substr(at + 10, line.find(']', at) - at - 10);
            indent = at;
            body.clear();
            continue;
        }
        if (!name.empty() && line.find("// [/guide]") != std::string::npos)
        {
            out[name] = body;
            name.clear();
            continue;
        }
        if (!name.empty())
            body += (line.size() >= indent ? line.substr(indent) : line) + "\n";
    }
    return out;
}
} // namespace

TEST_F(VantixTest, GuideStartupAndRootedReferences)
{
    // [guide:startup]
    InitializeCore();                                // the collector and core classes; again is harmless
    std::thread worker([] {
        RtThread* attached = AttachCurrentThread();  // before the thread touches a managed object
        Ref<Cab> cab = New<Cab>();                   // its stack is scanned from now on
        cab->seats = 2;
        DetachThread(attached);                      // before it ends
    });
    worker.join();
    // [/guide]

    // [guide:rooted]
    RootedVector<Ref<Cab>> fleet;                    // not std::vector<Ref<Cab>>: its storage is unscanned
    fleet.push_back(New<Cab>());
    RootedUnorderedMap<int32_t, Ref<Cab>> byStand;   // not std::unordered_map<int32_t, Ref<Cab>>
    byStand[7] = fleet[0];
    Root<Cab> spare(New<Cab>());                     // one reference in a native object; movable only
    CollectGarbage();                                // both cabs stay alive
    // [/guide]
    fleet[0]->seats = 6;
    EXPECT_EQ(byStand[7]->seats, 6);
    EXPECT_EQ(spare->seats, 4);
}

TEST_F(VantixTest, GuideExamplesAreTheReadmes)
{
    const std::string dir = VANTIX_SOURCE_DIR;
    const std::string readme = ReadFile(dir + "/README.md");
    ASSERT_FALSE(readme.empty());
    std::map<std::string, std::string> examples = Examples(ReadFile(dir + "/Tests/GuideTests.cpp"));
    EXPECT_GE(examples.size(), 21u);
    for (const auto& [name, code] : examples)
        EXPECT_NE(readme.find("```cpp\n" + code + "```"), std::string::npos)
            << "README.md does not show the example '" << name << "' as GuideTests.cpp has it:\n" << code;
}
