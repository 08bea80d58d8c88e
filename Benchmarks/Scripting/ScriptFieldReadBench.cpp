// Reading a scene's worth of script fields (10,000 behaviours of 20 fields each) through the
// cached command lists, against the same bytes read into native components by their compiled
// transfer bodies. Both read into existing objects; both make one string per object.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/Scripting/Serialization/ScriptFieldClasses.h"
#include "Runtime/Scripting/Serialization/SerializationCommands.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

using namespace Vantix;

namespace FieldBench
{
// Scene writes 10,000 managed objects into one byte buffer and prepares a managed and a native
// target for each record. The two read benchmarks walk that buffer from its start in every
// iteration, one through TransferScriptFieldsRead and the command cache, the other through
// NativeComponent::Transfer. Both use the same Scene for a given pair of template arguments, so
// they read identical bytes. This works only while the field order and alignment in
// NativeComponent::Transfer match what is written for Taxi or Meter, so a field added on one side
// must be added at the same place on the other.
struct Vector3
{
    VANTIX_STRUCT(Vector3);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
    VANTIX_FIELD(float, z) = 0;
};

// 20 serialized fields: 6 ints, 6 floats, 2 bools, 2 vectors, a string, a long, a byte, a double.
struct Taxi : System::Object
{
    VANTIX_OBJECT(Taxi);
    VANTIX_FIELD(int32_t, i0) = 0;
    VANTIX_FIELD(int32_t, i1) = 0;
    VANTIX_FIELD(int32_t, i2) = 0;
    VANTIX_FIELD(int32_t, i3) = 0;
    VANTIX_FIELD(int32_t, i4) = 0;
    VANTIX_FIELD(int32_t, i5) = 0;
    VANTIX_FIELD(float, f0) = 0;
    VANTIX_FIELD(float, f1) = 0;
    VANTIX_FIELD(float, f2) = 0;
    VANTIX_FIELD(float, f3) = 0;
    VANTIX_FIELD(float, f4) = 0;
    VANTIX_FIELD(float, f5) = 0;
    VANTIX_FIELD(bool, b0) = false;
    VANTIX_FIELD(bool, b1) = false;
    VANTIX_FIELD(Vector3, position);
    VANTIX_FIELD(Vector3, velocity);
    VANTIX_FIELD(StringRef, name);
    VANTIX_FIELD(int64_t, earnings) = 0;
    VANTIX_FIELD(uint8_t, level) = 0;
    VANTIX_FIELD(double, distance) = 0;
};
// The same without the string: 20 fields that need no allocation to read.
struct Meter : System::Object
{
    VANTIX_OBJECT(Meter);
    VANTIX_FIELD(int32_t, i0) = 0;
    VANTIX_FIELD(int32_t, i1) = 0;
    VANTIX_FIELD(int32_t, i2) = 0;
    VANTIX_FIELD(int32_t, i3) = 0;
    VANTIX_FIELD(int32_t, i4) = 0;
    VANTIX_FIELD(int32_t, i5) = 0;
    VANTIX_FIELD(float, f0) = 0;
    VANTIX_FIELD(float, f1) = 0;
    VANTIX_FIELD(float, f2) = 0;
    VANTIX_FIELD(float, f3) = 0;
    VANTIX_FIELD(float, f4) = 0;
    VANTIX_FIELD(float, f5) = 0;
    VANTIX_FIELD(bool, b0) = false;
    VANTIX_FIELD(bool, b1) = false;
    VANTIX_FIELD(Vector3, position);
    VANTIX_FIELD(Vector3, velocity);
    // Takes the place of Taxi's name, which keeps the count at 20. Scene never sets it, so every
    // record holds 0 here.
    VANTIX_FIELD(int32_t, fare) = 0;
    VANTIX_FIELD(int64_t, earnings) = 0;
    VANTIX_FIELD(uint8_t, level) = 0;
    VANTIX_FIELD(double, distance) = 0;
};
} // namespace FieldBench

// Registered under the engine's image, unlike the two script classes below. Scene passes this
// class on as classes.vector3.
VANTIX_DEFINE_STRUCT(FieldBench::Vector3, "ZavelEngine.dll", "FieldBench", "Vector3") {}
VANTIX_DEFINE(FieldBench::Taxi, System::Object, "Assembly-CSharp.dll", "FieldBench", "Taxi", kTypePublic) {}
VANTIX_DEFINE(FieldBench::Meter, System::Object, "Assembly-CSharp.dll", "FieldBench", "Meter", kTypePublic) {}

namespace
{
// The same component compiled natively.
struct NativeVector3
{
    float x = 0, y = 0, z = 0;
    static const char* GetTypeString() { return "Vector3f"; }
    template<class T> void Transfer(T& t) { t.Transfer(x, "x"); t.Transfer(y, "y"); t.Transfer(z, "z"); }
};
// Both variants contain name and fare, but Transfer reads only one of them: name when kWithName is
// true, as in Taxi, and fare when it is false, as in Meter.
template<bool kWithName>
struct NativeComponent
{
    int32_t i[6] = {};
    float f[6] = {};
    bool b0 = false, b1 = false;
    NativeVector3 position, velocity;
    std::string name;
    int32_t fare = 0;
    int64_t earnings = 0;
    uint8_t level = 0;
    double distance = 0;
    template<class T> void Transfer(T& t)
    {
        t.Transfer(i[0], "i0"); t.Transfer(i[1], "i1"); t.Transfer(i[2], "i2");
        t.Transfer(i[3], "i3"); t.Transfer(i[4], "i4"); t.Transfer(i[5], "i5");
        t.Transfer(f[0], "f0"); t.Transfer(f[1], "f1"); t.Transfer(f[2], "f2");
        t.Transfer(f[3], "f3"); t.Transfer(f[4], "f4"); t.Transfer(f[5], "f5");
        // Each one-byte field is followed by Align, because the written records are padded there.
        // Without it every later field would be read from the wrong offset.
        t.Transfer(b0, "b0"); t.Align();
        t.Transfer(b1, "b1"); t.Align();
        t.Transfer(position, "position");
        t.Transfer(velocity, "velocity");
        // Chosen at compile time, so the native loop pays no branch for it.
        if constexpr (kWithName)
            t.Transfer(name, "name");
        else
            t.Transfer(fare, "fare");
        t.Transfer(earnings, "earnings");
        t.Transfer(level, "level"); t.Align();
        t.Transfer(distance, "distance");
    }
};

constexpr int kBehaviours = 10000;

// The arguments must be paired as Taxi with true and Meter with false. Meter with true does not
// compile, since it has no name to set; Taxi with false compiles, but the native side would then
// read the string's bytes as fare.
template<class Managed, bool kWithName>
struct Scene
{
    ScriptFieldClasses classes;
    // Starts null and is passed by address to the write in the constructor and to every managed
    // read, so they all work from one slot.
    SerializationCommandCacheSlot cache{nullptr};
    // Targets of the managed read. Element n receives record n, as the records are matched to
    // objects by order alone.
    RootedVector<Ref<Managed>> objects;
    std::vector<NativeComponent<kWithName>> natives;
    dynamic_array<uint8_t> bytes{kMemTempAlloc};

    Scene()
    {
        InitializeCore();
        AttachCurrentThread();
        // The class pointers and callbacks that the script field transfer is given; they are set
        // before the first write below uses them.
        classes.vector3 = ClassOf<FieldBench::Vector3>();
        classes.multicastDelegate = CoreClass(kCoreMulticastDelegate);
        classes.isScriptImage = &IsScriptAssemblyImage;
        classes.objectForInstanceID = &ScriptFieldObjectForInstanceID;
        classes.instanceIDOfObject = &ScriptFieldInstanceIDOfObject;
        MemoryCacheWriter sink(bytes);
        StreamWriteTransfer writer;
        writer.SetupWrite(0, &sink);
        for (int n = 0; n < kBehaviours; ++n)
        {
            // This object only supplies values for the record. For n = 3 it holds i0 = 3, f3 =
            // 1.5, b1 = true, position.y = 3, earnings = 3000 and distance = 0.75, and in Taxi the
            // name "cab3".
            Ref<Managed> t = New<Managed>();
            t->i0 = n;
            t->f3 = float(n) * 0.5f;
            t->b1 = (n & 1) != 0;
            t->position.y = float(n);
            if constexpr (kWithName)
                t->name = String::New(("cab" + std::to_string(n)).c_str());
            t->earnings = int64_t(n) * 1000;
            t->distance = n * 0.25;
            TransferScriptFieldsWrite(writer, reinterpret_cast<RtObject*>(t.Get()), ClassOf<Managed>(), &cache, &classes);
            // The target is a fresh object with default values, not t, so the first read has to
            // bring in the values from the buffer.
            objects.push_back(New<Managed>());
            natives.push_back(NativeComponent<kWithName>());
        }
        // Must come after the last record and before the constructor returns, because sink is a
        // local and the benchmarks take bytes as finished.
        writer.CompleteWriting();
    }
    // The exchange leaves the slot null, so the cache is handed over for destruction once.
    ~Scene() { DestroySerializationCommandCache(cache.exchange(nullptr)); }

    static Scene& Get()
    {
        // Built on the first call for each pair of template arguments. Both benchmarks call Get
        // before their loop, so the build is not timed.
        static Scene s_Scene;
        return s_Scene;
    }
};

template<class Managed, bool kWithName>
void BM_ReadScriptFields(benchmark::State& state)
{
    Scene<Managed, kWithName>& scene = Scene<Managed, kWithName>::Get();
    int64_t checksum = 0;
    for (auto _ : state)
    {
        // A new source and reader in every iteration start again at offset 0, so their set-up is
        // part of the measured time on both sides.
        MemoryCacherRead source(scene.bytes.data(), scene.bytes.size());
        StreamReadTransfer reader;
        reader.SetupRead(kReadWriteFromSerializedFile, kMemTempAlloc, &source, 0, scene.bytes.size());
        for (Ref<Managed>& t : scene.objects)
            TransferScriptFieldsRead(reader, reinterpret_cast<RtObject*>(t.Get()), ClassOf<Managed>(), &scene.cache, &scene.classes);
        // Takes in the last object's earnings, which should be 9999 * 1000 = 9,999,000, so the
        // result depends on the final record having been read.
        checksum += scene.objects[kBehaviours - 1]->earnings + int64_t(reader.GetCache().Finish());
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["behaviours"] = kBehaviours;
    // 10,000 * 20 = 200,000 fields in one iteration; a plain count, not a rate.
    state.counters["fields"] = kBehaviours * 20;
}

template<class Managed, bool kWithName>
void BM_ReadNativeComponents(benchmark::State& state)
{
    Scene<Managed, kWithName>& scene = Scene<Managed, kWithName>::Get();
    int64_t checksum = 0;
    for (auto _ : state)
    {
        MemoryCacherRead source(scene.bytes.data(), scene.bytes.size());
        StreamReadTransfer reader;
        reader.SetupRead(kReadWriteFromSerializedFile, kMemTempAlloc, &source, 0, scene.bytes.size());
        // Walks the components in the order the records were written, as the managed loop does
        // with its objects.
        for (NativeComponent<kWithName>& t : scene.natives)
            t.Transfer(reader);
        checksum += scene.natives[kBehaviours - 1].earnings + int64_t(reader.GetCache().Finish());
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["behaviours"] = kBehaviours;
    state.counters["fields"] = kBehaviours * 20;
}

// With a string field: the managed read makes a new string per object (managed strings are
// immutable); the native read reuses each component's string buffer.
BENCHMARK(BM_ReadScriptFields<FieldBench::Taxi, true>)->Name("BM_ReadScriptFields/with_string")->Unit(benchmark::kMillisecond);
// Uses the Scene of the managed benchmark above, so the two times can be compared directly.
BENCHMARK(BM_ReadNativeComponents<FieldBench::Taxi, true>)->Name("BM_ReadNativeComponents/with_string")->Unit(benchmark::kMillisecond);
// Values only: the same read work on both sides.
BENCHMARK(BM_ReadScriptFields<FieldBench::Meter, false>)->Name("BM_ReadScriptFields/values_only")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNativeComponents<FieldBench::Meter, false>)->Name("BM_ReadNativeComponents/values_only")->Unit(benchmark::kMillisecond);
} // namespace
