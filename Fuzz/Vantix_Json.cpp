// The managed JSON reader into a registered class with nested lists, dictionaries, a polymorphic
// member and a converter. Every input either reads or fails with a managed exception.
#include "Platform/Vantix/Tests/JsonBigIntegerConverter.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixNullable.h"
#include "Platform/Vantix/VantixRuntime.h"

#include <cstdint>
#include <string_view>

using namespace Vantix;
using namespace Vantix::Json;

namespace FuzzJson
{
struct Point
{
    float x = 0, y = 0;
    VANTIX_STRUCT(Point);
};
struct Prize : System::Object
{
    Ref<String> id;
    VANTIX_OBJECT(Prize);
};
struct CoinPrize : Prize
{
    int64_t coins = 0;
    VANTIX_OBJECT(CoinPrize);
};
struct Level : System::Object
{
    Ref<String> name;
    int32_t index = 1;
    double weight = 0.5;
    bool locked = false;
    Point origin;
    ArrayRef<int32_t> scores;
    ListRef<ListRef<int32_t>> grid;
    ListRef<Point> path;
    DictionaryRef<StringRef, ListRef<StringRef>> groups;
    DictionaryRef<StringRef, DictionaryRef<StringRef, int64_t>> tables;
    Nullable<int32_t> limit;
    Ref<Prize> prize;
    ListRef<Ref<Level>> children;
    BigInteger price;
    VANTIX_OBJECT(Level);
};
} // namespace FuzzJson

VANTIX_DEFINE_STRUCT(FuzzJson::Point, "Assembly-CSharp.dll", "FuzzJson", "Point")
{
    VANTIX_FIELD(x);
    VANTIX_FIELD(y);
}
VANTIX_DEFINE(FuzzJson::Prize, System::Object, "Assembly-CSharp.dll", "FuzzJson", "Prize", kTypePublic | kTypeAbstract)
{
    VANTIX_FIELD(id);
}
VANTIX_DEFINE(FuzzJson::CoinPrize, FuzzJson::Prize, "Assembly-CSharp.dll", "FuzzJson", "CoinPrize", kTypePublic)
{
    VANTIX_FIELD(coins);
}
VANTIX_DEFINE(FuzzJson::Level, System::Object, "Assembly-CSharp.dll", "FuzzJson", "Level", kTypePublic)
{
    VANTIX_FIELD(name);
    VANTIX_FIELD(index);
    VANTIX_FIELD(weight);
    VANTIX_FIELD(locked);
    VANTIX_FIELD(origin);
    VANTIX_FIELD(scores);
    VANTIX_FIELD(grid);
    VANTIX_FIELD(path);
    VANTIX_FIELD(groups);
    VANTIX_FIELD(tables);
    VANTIX_FIELD(limit);
    VANTIX_FIELD(prize);
    VANTIX_FIELD(children);
    VANTIX_FIELD(price);
}

namespace
{
bool Setup()
{
    InitializeCore();
    AttachCurrentThread();
    RegisterConverter(ClassOf<BigInteger>(), VantixJsonSupport::BigIntegerConverter());
    AllowType(ClassOf<FuzzJson::CoinPrize>());
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    (void)ready;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try
    {
        Ref<FuzzJson::Level> level = Deserialize<Ref<FuzzJson::Level>>(text);
        // What was read writes out and reads back.
        if (level.Get() != nullptr)
            Deserialize<Ref<FuzzJson::Level>>(Serialize(level));
    }
    catch (const ManagedException&)
    {
    }
    return 0;
}
