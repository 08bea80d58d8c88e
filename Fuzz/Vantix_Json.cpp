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
// A plain value type, so Level reads it both in place (origin) and as the element type of a list
// (path).
struct Point
{
    VANTIX_STRUCT(Point);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
};
struct Prize : System::Object
{
    VANTIX_OBJECT(Prize);
    VANTIX_FIELD(Ref<String>, id);
};
// The concrete class for Level::prize: Prize is registered as abstract, so an object in that field
// has to be of a derived class.
struct CoinPrize : Prize
{
    VANTIX_OBJECT(CoinPrize);
    VANTIX_FIELD(int64_t, coins) = 0;
};
// The fields spread over different shapes of JSON: scalars, an array, a list of lists,
// dictionaries of containers and a nullable number. children holds Level again, so the input
// decides how deep the reader nests.
struct Level : System::Object
{
    VANTIX_OBJECT(Level);
    VANTIX_FIELD(Ref<String>, name);
    VANTIX_FIELD(int32_t, index) = 1;
    VANTIX_FIELD(double, weight) = 0.5;
    VANTIX_FIELD(bool, locked) = false;
    VANTIX_FIELD(Point, origin);
    VANTIX_FIELD(ArrayRef<int32_t>, scores);
    VANTIX_FIELD(ListRef<ListRef<int32_t>>, grid);
    VANTIX_FIELD(ListRef<Point>, path);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    VANTIX_FIELD((DictionaryRef<StringRef, ListRef<StringRef>>), groups);
    VANTIX_FIELD((DictionaryRef<StringRef, DictionaryRef<StringRef, int64_t>>), tables);
    VANTIX_FIELD(Nullable<int32_t>, limit);
    VANTIX_FIELD(Ref<Prize>, prize);
    VANTIX_FIELD(ListRef<Ref<Level>>, children);
    VANTIX_FIELD(BigInteger, price);
};
} // namespace FuzzJson

VANTIX_DEFINE_STRUCT(FuzzJson::Point, "Assembly-CSharp.dll", "FuzzJson", "Point") {}
VANTIX_DEFINE(FuzzJson::Prize, System::Object, "Assembly-CSharp.dll", "FuzzJson", "Prize", kTypePublic | kTypeAbstract) {}
VANTIX_DEFINE(FuzzJson::CoinPrize, FuzzJson::Prize, "Assembly-CSharp.dll", "FuzzJson", "CoinPrize", kTypePublic) {}
VANTIX_DEFINE(FuzzJson::Level, System::Object, "Assembly-CSharp.dll", "FuzzJson", "Level", kTypePublic) {}

namespace
{
// The runtime is initialised and the thread attached before ClassOf is used. The constant result
// lets the call initialise a static.
bool Setup()
{
    InitializeCore();
    AttachCurrentThread();
    // Level::price is the field that needs this converter.
    RegisterConverter(ClassOf<BigInteger>(), VantixJsonSupport::BigIntegerConverter());
    AllowType(ClassOf<FuzzJson::CoinPrize>());
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A static local runs Setup once, on the first input; later inputs reuse the registered
    // classes and converter.
    static const bool ready = Setup();
    (void)ready;
    // The view takes its length from size, so the bytes need no terminating zero and may contain
    // zeros.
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
