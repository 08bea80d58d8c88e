/*
 * Reads objects whose stored layout may differ from the requested one: fields are looked up by
 * name in the stored type tree, and their byte positions are computed by skipping stored siblings.
 * FindField pushes a record for a field it finds and EndField pops it, so a nonzero result needs
 * one EndField. BeginArray and EndArray add a second stack, which turns repeated requests for the
 * element node into successive indexes. Where type names differ, the converter table further down
 * supplies a function that reads the stored type and writes the requested one. Once the cache
 * reports an error, lookups below the root find nothing.
 */
#include "Runtime/Serialization/SafeReadTransfer.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>

#include "Runtime/Serialization/SerializationLog.h"

SafeReadTransfer::SafeReadTransfer() : m_PositionStack(kMemTempAlloc), m_ArrayStack(kMemTempAlloc)
{
    // Both stacks grow with nesting depth, not with the number of fields; 64 is a starting
    // capacity, not a limit.
    m_PositionStack.reserve(64);
    m_ArrayStack.reserve(64);
}

// Resets the per-object state so that one instance can read many objects. The returned cache is
// not started yet: the caller must call Begin on it, as SetupRead does.
CacheReader& SafeReadTransfer::BeginRead(const TypeTreeCursor& storedRoot, size_t start, size_t byteSize, int32_t options, MemLabelId label)
{
    m_Root = storedRoot;
    m_Start = start;
    m_ByteSize = byteSize;
    m_Flags = options;
    m_Label = label;
    m_PositionStack.clear();
    m_ArrayStack.clear();
    m_DidClose = false;
    // Generous for any real layout: every stored node may be visited many times per byte.
    m_SkipBudget = int64_t(byteSize) * 64 + (int64_t(1) << 20);
    return m_Cache;
}

void SafeReadTransfer::SetupRead(const TypeTreeCursor& storedRoot, CacheReaderBase* source, size_t start, size_t byteSize, int32_t options, MemLabelId label)
{
    BeginRead(storedRoot, start, byteSize, options, label).Begin(source, start, byteSize);
}

// Moves the shared cache, so its earlier read position is lost. A negative position would turn
// into a huge size_t in the cast below; instead dest is zeroed, so that a count read this way is a
// defined 0.
void SafeReadTransfer::ReadAt(int64_t position, void* dest, size_t size)
{
    if (position < 0)
    {
        Corrupt();
        if (size != 0)
            memset(dest, 0, size);
        return;
    }
    m_Cache.MoveToPosition(size_t(position));
    m_Cache.Read(dest, size);
}

// Advances position past one stored field, reading nothing from the data but array counts. For
// example, an array at 100 holding 3 fixed elements of 2 bytes goes to 104 after the count and 110
// after the elements, and to 112 if the node aligns. On false the position is meaningless and the
// caller must give up.
bool SafeReadTransfer::SkipField(const TypeTreeCursor& cursor, int64_t& position, bool swap)
{
    // The budget is shared by all skips of the object, so nested arrays with large counts cannot
    // keep the loop busy without end. An object of 100 bytes gets 6400 + 1048576 visits.
    if (--m_SkipBudget < 0)
    {
        Corrupt();
        return false;
    }
    const TypeTreeNode& node = cursor.GetNode();
    // The stored size can be used only when no child aligns: padding inside the field depends on
    // where it starts, so such a field has to be walked.
    if (node.m_ByteSize >= 0 && (node.m_MetaFlag & kAnyChildUsesAlignBytesFlag) == 0)
        position += node.m_ByteSize;
    else if (node.m_IsArray)
    {
        int32_t count = 0;
        ReadAt(position, &count, 4);
        if (swap)
            SwapEndianBytes(count);
        position += 4;
        // An array node has the count as its first child and the element layout as its second; one
        // element node stands for all elements.
        TypeTreeCursor sizeNode = cursor.FirstChild();
        TypeTreeCursor element = sizeNode.IsValid() ? sizeNode.NextSibling() : TypeTreeCursor();
        if (count < 0 || (count > 0 && !element.IsValid()))
        {
            Corrupt();
            return false;
        }
        if (count > 0)
        {
            const TypeTreeNode& e = element.GetNode();
            // Measured after the count. If position is already past the end this is negative, and
            // both checks below reject any positive count.
            int64_t remaining = ObjectEnd() - position;
            if (IsVariable(e))
            {
                // Every real element occupies at least one byte.
                if (int64_t(count) > remaining)
                {
                    Corrupt();
                    return false;
                }
                for (int32_t i = 0; i < count; ++i)
                    if (!SkipField(element, position, swap))
                        return false;
            }
            else
            {
                // The product is taken in 64 bits, so a large count cannot wrap around to a small
                // size and pass. Elements of size 0 pass with any count and add nothing.
                if (int64_t(count) * e.m_ByteSize > remaining)
                {
                    Corrupt();
                    return false;
                }
                position += int64_t(count) * e.m_ByteSize;
            }
        }
    }
    else
    {
        for (TypeTreeCursor c = cursor.FirstChild(); c.IsValid(); c = c.NextSibling())
            if (!SkipField(c, position, swap))
                return false;
    }
    // Rounds up to a multiple of 4: 109 becomes 112 and 112 stays. The position is the one in the
    // source, not relative to the object's start.
    if (node.m_MetaFlag & kAlignBytesFlag)
        position = (position + 3) & ~int64_t(3);
    // A count that could not be read shows up here, since ReadAt returns nothing.
    return !m_Cache.HasError();
}

// Returns 0 when the field is not found, -1 when its stored type name differs, 2 for a field of
// fixed size, and 1 for a variable one or the root. Only 0 leaves the stack as it was. With -1,
// conversion may still be null, which means that no converter is registered.
int SafeReadTransfer::FindField(const char* name, const char* typeName, ConversionFunction* conversion, int flags)
{
    if (conversion != nullptr)
        *conversion = nullptr;
    m_DidClose = false;
    const bool swap = (m_Flags & kSwapEndianess) != 0;

    // The first request of an object names the root. A different name is only reported and the
    // read goes on; the root's type name is not compared.
    if (m_PositionStack.empty())
    {
        if (!m_Root.IsValid())
            return 0;
        if (strcmp(m_Root.GetName(), name) != 0)
            SerializationReport("name != m_OldBaseType.Name ()", kSerializationModeError, __LINE__);
        PositionRecord root = {m_Root, typeName, int64_t(m_Start), 1, int64_t(m_Start), m_Root.FirstChild()};
        m_PositionStack.push_back(root);
        return 1;
    }

    // Stop looking once the data is known to be bad: every field keeps its value.
    if (m_Cache.HasError())
        return 0;

    // This reference is good only until the push_back below, which may move the stack's storage.
    PositionRecord& parent = m_PositionStack.back();
    TypeTreeCursor match;
    int64_t matchPosition = 0;

    // Walks the siblings from `c` until `matches` takes one; false when a field cannot be skipped.
    auto scan = [&](TypeTreeCursor c, int64_t position, auto&& matches) {
        for (; c.IsValid(); c = c.NextSibling())
        {
            if (matches(c.GetName()))
            {
                match = c;
                matchPosition = position;
                return true;
            }
            if (!SkipField(c, position, swap))
                return false;
        }
        // Running out of siblings is no failure: match stays invalid, and the callers test it to
        // tell the two outcomes apart.
        return true;
    };

    // Quick scan: resume at the previous match.
    if (!scan(parent.scanCursor, parent.scanPosition, [&](const char* n) { return strcmp(n, name) == 0; }))
        return 0;

    // Full scan from the first child, accepting old names of the field.
    if (!match.IsValid())
    {
        // Old names are keyed by the type requested for the parent, not by its stored type. Asking
        // for m_Mesh inside a MeshFilter thus also accepts a stored m_LodMesh.
        const std::set<std::string>* ownNames =
            m_OldFieldNames != nullptr && parent.requestedType != nullptr ? m_OldFieldNames->FindOldNames(parent.requestedType, name) : nullptr;
        const std::set<std::string>* oldNames = FindRenamedFieldOldNames(parent.requestedType, name);
        auto matches = [&](const char* n) {
            return strcmp(n, name) == 0 || (ownNames != nullptr && ownNames->count(n) != 0) || (oldNames != nullptr && oldNames->count(n) != 0);
        };
        // Fields requested out of stored order end up here. With a, b, c stored and c matched
        // last, a request for a fails in the quick scan from c and succeeds from the first child.
        if (!scan(parent.cursor.FirstChild(), parent.position, matches) || !match.IsValid())
            return 0;
    }

    // The match itself is remembered, not its successor, so the next element of an array hits the
    // same node at once. The position kept is that of element 0, because the index arithmetic
    // below starts from it.
    parent.scanCursor = match;
    parent.scanPosition = matchPosition;

    int64_t fieldPosition = matchPosition;
    const TypeTreeNode& node = match.GetNode();
    TypeTreeCursor firstChild = parent.cursor.FirstChild();
    // The first child is the count and must not be indexed; a match on any other child of an array
    // node means the next element.
    if (parent.cursor.IsArray() && !(match == firstChild) && !m_ArrayStack.empty())
    {
        ArrayRecord& array = m_ArrayStack.back();
        int32_t i = array.index;
        if (IsVariable(node))
        {
            int64_t p = matchPosition;
            int32_t k = 0;
            // Elements of variable size have no computable offset. Resuming from the last element
            // found makes reading in order cost one skip per element; without it, each request
            // would walk from element 0.
            if (i >= array.cachedIndex)
            {
                p = array.cachedPosition;
                k = array.cachedIndex;
            }
            for (; k < i; ++k)
                if (!SkipField(match, p, swap))
                    return 0;
            array.cachedIndex = i;
            array.cachedPosition = p;
            fieldPosition = p;
        }
        else
            fieldPosition = matchPosition + int64_t(i) * node.m_ByteSize;
        // Steps on every element found, even when its type differs, so a caller cannot ask for the
        // same element twice.
        array.index++;
    }

    // The expected version is 1 until SetVersion changes it. The type name is kept as a pointer,
    // so the string must outlive the record.
    PositionRecord record = {match, typeName, fieldPosition, 1, fieldPosition, match.FirstChild()};
    m_PositionStack.push_back(record);

    if ((flags & kSafeReadAcceptOtherType) == 0 && strcmp(match.GetTypeName(), typeName) != 0)
    {
        if (conversion != nullptr)
            *conversion = FindTypeConverter(match.GetTypeName(), typeName);
        return -1;
    }
    return IsVariable(node) ? 1 : 2;
}

void SafeReadTransfer::EndField()
{
    if (!m_PositionStack.empty())
        m_PositionStack.pop_back();
    m_DidClose = true;
}

// On false nothing is left open and EndArray must not be called. A differing type name of the
// array itself is accepted. If the stored array has no size field, count keeps the caller's value.
bool SafeReadTransfer::BeginArray(const char* name, const char* typeName, int32_t& count)
{
    if (FindField(name, typeName, nullptr, 0) == 0)
        return false;
    // The cursor is copied out because the size lookup pushes onto the same stack, which could
    // leave a record pointer dangling.
    TypeTreeCursor arrayNode = GetCurrentRecord()->cursor;
    ConversionFunction conversion = nullptr;
    // This array's record is not pushed yet, so the top of the array stack is still the enclosing
    // array. Its index does not move, because size is the first child.
    int r = FindField("size", "int", &conversion, 0);
    if (r > 0)
    {
        ReadCurrentValue(count);
        EndField();
    }
    else if (r < 0)
    {
        if (conversion != nullptr)
            conversion(&count, *this);
        EndField();
    }
    // The count sizes the caller's container: it must fit in the bytes that remain.
    TypeTreeCursor sizeNode = arrayNode.FirstChild();
    TypeTreeCursor element = sizeNode.IsValid() ? sizeNode.NextSibling() : TypeTreeCursor();
    int64_t remaining = ObjectEnd() - int64_t(m_Cache.GetPosition());
    // A stored element of size 0 (a class without fields) has no bytes to bound its count by.
    int64_t elementSize = element.IsValid() && element.GetByteSize() >= 0 ? element.GetByteSize() : 1;
    if (r != 0 && count != 0 && !IsPlausibleElementCount(count, elementSize, uint64_t(remaining < 0 ? 0 : remaining)))
    {
        Corrupt();
        count = 0;
    }
    // The largest int as cached index means that nothing is cached, so the first variable element
    // is located from the array's start.
    ArrayRecord array = {0, -1, 2147483647};
    m_ArrayStack.push_back(array);
    return true;
}

void SafeReadTransfer::EndArray()
{
    if (!m_ArrayStack.empty())
        m_ArrayStack.pop_back();
    EndField();
}

// Applies to the innermost open field, so it has to be called between that field's FindField and
// EndField, and before StoredVersionIsExpected.
void SafeReadTransfer::SetVersion(int version)
{
    if (PositionRecord* r = GetCurrentRecord())
        r->expectedVersion = version;
}

bool SafeReadTransfer::StoredVersionIs(int version) const
{
    return !m_PositionStack.empty() && m_PositionStack.back().cursor.GetNode().m_Version == version;
}

bool SafeReadTransfer::StoredVersionAtMost(int version) const
{
    return !m_PositionStack.empty() && m_PositionStack.back().cursor.GetNode().m_Version <= version;
}

bool SafeReadTransfer::StoredVersionIsExpected() const
{
    return !m_PositionStack.empty() && m_PositionStack.back().cursor.GetNode().m_Version == m_PositionStack.back().expectedVersion;
}

// Changes only the class name under which old names of the children are looked up; the stored type
// was already compared when the field was opened.
void SafeReadTransfer::OverrideCurrentTypeName(const char* typeName)
{
    if (PositionRecord* r = GetCurrentRecord())
        r->requestedType = typeName;
}

// Delivers only the byte count. The array is closed at once, which leaves the cache just after the
// count, so TransferTypelessData must follow before another read moves it.
void SafeReadTransfer::TransferTypeless(uint32_t* byteCount, const char* name, uint32_t)
{
    int32_t count = int32_t(*byteCount);
    if (!BeginArray(name, "TypelessData", count))
    {
        *byteCount = 0;
        return;
    }
    EndArray();
    *byteCount = count < 0 ? 0 : uint32_t(count);
}

// Reads from wherever the cache stands. With a null dest the bytes stay unread, which does not
// shift later fields: their positions come from the type tree.
void SafeReadTransfer::TransferTypelessData(uint32_t byteCount, void* dest)
{
    if (byteCount != 0 && dest != nullptr)
        m_Cache.Read(dest, byteCount);
}

// ---------------------------------------------------------------------------------------------
// Old field names and type converters. Written during start-up and registration only.

namespace
{
struct TextLess
{
    bool operator()(const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b) const
    {
        return a < b;
    }
};
typedef std::map<std::pair<std::string, std::string>, ConversionFunction, TextLess> ConverterTable;

// A function-local static is built on first use, so registration works whatever the order of
// static initialisation. Converters() does the same.
RenamedFieldTable& RenamedFields()
{
    static RenamedFieldTable table;
    return table;
}

ConverterTable& Converters()
{
    static ConverterTable table;
    return table;
}

// Widens to 64 bits, then keeps the low bits of the target type: int 300 becomes UInt8 44. For
// bool any nonzero value gives true.
template<class From, class To>
bool ConvertInteger(void* dest, SafeReadTransfer& transfer)
{
    From value;
    transfer.ReadCurrentValue(value);  // bools are read as a byte and normalised
    To out;
    if constexpr (std::is_same_v<To, bool>)
        out = value != 0;
    else
    {
        // Signed values are sign-extended first, so SInt8 -1 becomes 65535 as UInt16 and stays -1
        // as SInt64.
        uint64_t wide = std::is_signed_v<From> ? uint64_t(int64_t(value)) : uint64_t(value);
        out = To(wide);
    }
    memcpy(dest, &out, sizeof(To));
    return true;
}

bool ConvertFloatToDouble(void* dest, SafeReadTransfer& transfer)
{
    float v;
    transfer.ReadCurrentValue(v);
    double out = v;
    memcpy(dest, &out, sizeof(out));
    return true;
}

bool ConvertDoubleToFloat(void* dest, SafeReadTransfer& transfer)
{
    double v;
    transfer.ReadCurrentValue(v);
    float out;
    // Converting a double outside float's range is undefined in C++, so 1e39 is turned into
    // infinity by hand. NaN fails every comparison and needs its own test.
    if (std::isnan(v) || std::fabs(v) <= double(FLT_MAX))
        out = float(v);
    else
        out = v > 0 ? INFINITY : -INFINITY;
    memcpy(dest, &out, sizeof(out));
    return true;
}

// Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
bool ConvertIntToFloat(void* dest, SafeReadTransfer& transfer)
{
    int32_t v;
    transfer.ReadCurrentValue(v);
    float out = float(v);
    memcpy(dest, &out, sizeof(out));
    return true;
}

template<class From>
void RegisterFrom(const char* fromName)
{
    RegisterTypeConverter(fromName, "UInt64", ConvertInteger<From, uint64_t>);
    RegisterTypeConverter(fromName, "SInt64", ConvertInteger<From, int64_t>);
    RegisterTypeConverter(fromName, "int", ConvertInteger<From, int32_t>);
    RegisterTypeConverter(fromName, "unsigned int", ConvertInteger<From, uint32_t>);
    RegisterTypeConverter(fromName, "UInt16", ConvertInteger<From, uint16_t>);
    RegisterTypeConverter(fromName, "SInt16", ConvertInteger<From, int16_t>);
    RegisterTypeConverter(fromName, "UInt8", ConvertInteger<From, uint8_t>);
    RegisterTypeConverter(fromName, "SInt8", ConvertInteger<From, int8_t>);
    RegisterTypeConverter(fromName, "bool", ConvertInteger<From, bool>);
}
}

// The key holds the current name, since that is what a reader asks for; several old names may
// gather under it.
void RenamedFieldTable::Register(const char* className, const char* oldName, const char* currentName)
{
    m_Table[std::make_pair(std::string(className), std::string(currentName))].insert(oldName);
}

const std::set<std::string>* RenamedFieldTable::FindOldNames(const char* className, const char* currentName) const
{
    // FindField may pass a null requested type, from which no std::string can be built. The result
    // points into the table and must not be kept past a clear.
    if (m_Table.empty() || className == nullptr || currentName == nullptr)
        return nullptr;
    auto it = m_Table.find(std::make_pair(std::string(className), std::string(currentName)));
    return it != m_Table.end() ? &it->second : nullptr;
}

void RegisterRenamedField(const char* className, const char* oldName, const char* currentName)
{
    RenamedFields().Register(className, oldName, currentName);
}

const std::set<std::string>* FindRenamedFieldOldNames(const char* className, const char* currentName)
{
    return RenamedFields().FindOldNames(className, currentName);
}

void RegisterBuiltinRenamedFields()
{
    // Each row is class, old name, current name. The class must equal the requested type name
    // exactly.
    static const char* const kRenamed[][3] = {
        {"Camera", "is ortho graphic", "orthographic"},
        {"Light", "m_IndirectIntensity", "m_BounceIntensity"},
        {"RenderSettings", "m_Ambient", "m_AmbientLight"},
        {"RenderSettings", "m_AmbientSkyboxAmount", "m_AmbientIntensity"},
        {"SkinnedMeshRenderer", "m_LodMesh", "m_Mesh"},
        {"SkinnedMeshRenderer", "m_Animation", "m_DisableAnimationWhenOffscreen"},
        {"MeshFilter", "m_LodMesh", "m_Mesh"},
        {"RectTransform", "m_Position", "m_AnchoredPosition"},
        {"PlayerSettings", "defaultWebScreenWidth", "defaultScreenWidthWeb"},
        {"PlayerSettings", "defaultWebScreenHeight", "defaultScreenHeightWeb"},
        {"PlayerSettings", "iPhoneBundleIdentifier", "bundleIdentifier"},
        {"PlayerSettings", "iPhoneBundleVersion", "bundleVersion"},
        {"PlayerSettings", "enableHWStatistics", "submitAnalytics"},
        {"GUISkin", "customStyles", "m_CustomStyles"},
        {"CodeBehaviour", "m_EditorClassIdentifier", "m_ScriptingClassIdentifier"},
        {"PhysicMaterial", "bouncyness", "bounciness"},
        {"PhysicsManager", "m_BounceTreshold", "m_BounceThreshold"},
        {"Physics2DSettings", "m_DeleteStopsCallbacks", "m_ChangeStopsCallbacks"},
        {"AnimationClip", "m_UseCompression", "m_Compressed"},
        {"AnimationClip", "m_MuscleClipInfo", "m_AnimationClipSettings"},
        {"AvatarConstant", "m_Skeleton", "m_AvatarSkeleton"},
        {"AvatarConstant", "m_SkeletonPose", "m_AvatarSkeletonPose"},
        {"ControllerConstant", "m_HumanLayerCount", "m_LayerCount"},
        {"ControllerConstant", "m_HumanLayerArray", "m_LayerArray"},
        {"StateConstant", "m_ID", "m_PathID"},
        {"CharacterInfo", "width", "advance"},
        {"TerrainCollider", "m_CreateTreeColliders", "m_EnableTreeColliders"},
    };
    for (const auto& r : kRenamed)
        RegisterRenamedField(r[0], r[1], r[2]);
}

void ClearRenamedFields() { RenamedFields().Clear(); }

// Registering the same pair again replaces the earlier function.
void RegisterTypeConverter(const char* storedType, const char* requestedType, ConversionFunction function)
{
    Converters()[std::make_pair(std::string(storedType), std::string(requestedType))] = function;
}

ConversionFunction FindTypeConverter(const char* storedType, const char* requestedType)
{
    ConverterTable& table = Converters();
    auto it = table.find(std::make_pair(std::string(storedType), std::string(requestedType)));
    return it != table.end() ? it->second : nullptr;
}

void RegisterBuiltinTypeConverters()
{
    RegisterTypeConverter("float", "double", ConvertFloatToDouble);
    RegisterTypeConverter("double", "float", ConvertDoubleToFloat);
    RegisterTypeConverter("int", "float", ConvertIntToFloat);
    RegisterFrom<uint64_t>("UInt64");
    RegisterFrom<int32_t>("int");
    RegisterFrom<uint32_t>("unsigned int");
    RegisterFrom<uint16_t>("UInt16");
    RegisterFrom<int16_t>("SInt16");
    RegisterFrom<uint8_t>("UInt8");
    RegisterFrom<int8_t>("SInt8");
    RegisterFrom<bool>("bool");
}

// From here on a type mismatch finds no converter until types are registered again.
void ClearTypeConverters() { Converters().clear(); }
