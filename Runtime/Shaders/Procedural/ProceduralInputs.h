// The inputs of a procedural material's graph: their record, flags and value types, and the
// rules by which a new value is normalised and stored.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Procedural
{
// Bits of a procedural material's flag word.
enum MaterialFlags : uint32_t
{
    kMaterialLoadingBehaviourBit = 0x1,
    kMaterialAnimated = 0x4,
    kMaterialRecreateTextures = 0x8,
    kMaterialConstSizeAndSeed = 0x20,
    kMaterialGenerationRequested = 0x40,
    kMaterialPackageStore = 0x80,
    kMaterialReloadVisited = 0x200,
    kMaterialFailed = 0x800,
    kMaterialReadable = 0x1000,
    kMaterialFirstGenerationPending = 0x8000,
    kMaterialCacheWritten = 0x10000,
    kMaterialInputsChanged = 0x20000,
    kMaterialFrozen = 0x40000,
    kMaterialAll = 0x80000,
};

// Loading behaviours: 0 on request only, 1 and 2 at activation, 3 baked pixels only, 4 at
// activation with the output cache, 5 on request with the output cache.
inline bool UsesOutputCache(int loadingBehaviour) { return loadingBehaviour == 4 || loadingBehaviour == 5; }
inline bool GeneratesOnRequestOnly(int loadingBehaviour) { return loadingBehaviour == 0 || loadingBehaviour == 5; }

enum InputFlags : uint32_t
{
    kInputNeverHinted = 0x1,
    kInputChanged = 0x2,
    kInputHint = 0x4,
    kInputDirty = 0x8,
    kInputClamp = 0x10,
};

enum InputType { kInputTypeEnum = 7, kInputTypeTexture = 8 };

// Numeric components of an internal type: floats 0-3 (1-4 components), integers 4 and 8-10;
// 0 for types with no numbers (5 image, 6 and 7 unsupported, anything out of range).
int GetComponentCount(int internalType);
bool IsIntegerType(int internalType);
// Truncated toward zero and held to the int32 range; NaN gives 0.
int32_t TruncateInputValue(float f);

struct SubstanceValue
{
    float scalar[4] = {0, 0, 0, 0};
    int32_t texture = 0; // instance id of a Texture2D
};

struct SubstanceEnumItem
{
    int32_t value = 0;
    std::string text;
};

struct SubstanceInput
{
    std::string name, label, group, visibleIf;
    int32_t type = 1;
    SubstanceValue value;
    int32_t internalType = 0;
    uint32_t internalIndex = 0;
    uint32_t internalIdentifier = 0;
    uint32_t linkedIdentifier = 0; // not stored: the uid in the linked binary
    std::vector<std::string> componentLabels;
    float minimum = -3.402823466e+38f;
    float maximum = 3.402823466e+38f;
    float step = 0;
    std::vector<SubstanceEnumItem> enumValues;
    uint32_t flags = kInputDirty;
    std::set<uint32_t> alteredTexturesUID;
};

enum StoreResult { kInputUnchanged, kInputStored, kInputRefused };

// Normalises the value for the input (enumeration items, integer rounding, clamping) and stores
// it: a texture input always counts as changed, any other only when its numbers differ; a
// change sets the input's changed flag. An input with no numbers that is not a texture input
// is refused and left as it is.
StoreResult StoreInputValue(SubstanceInput& input, const SubstanceValue& value);

// Whether "$time" is due for an update at this time (seconds) after lastTime, for an update rate
// in milliseconds (0 or less: never).
bool IsAnimationDue(int updateRateMs, float lastTime, float time);
} // namespace Procedural
