/*
 * Turns shader property names into integer ids, keeps values per id, and flattens what a program
 * needs into a byte buffer. A program's parameter lists are filled by the Add methods, sorted by
 * Prepare, then walked by WriteValueBuffer, which asks a primary source first and a built-in
 * source second for each value. The buffer is consumed through GpuProgramValueReader, with
 * ApplyTextureBindings handling the texture part. The name registry, layout stamp counter and
 * default texture query are shared by the whole process. The rest picks and creates programs for a
 * renderer, cuts blocks out of shader source and manages creation records.
 */
#include "Runtime/GfxDevice/GpuProgram.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES.h"
#include "Runtime/Core/Log/LogReport.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

// ---------------------------------------------------------------------------------------------
// Property names: any thread may register a name (programs are created on the render thread too).

namespace
{
    // An id is an index into names, and ids maps the text back to that index, so both must grow
    // together under the mutex. The empty string placed in slot 0 reserves id 0 for "no name", and
    // the first real name gets id 1.
    struct NameRegistry
    {
        std::mutex mutex;
        std::unordered_map<std::string, int> ids;
        std::vector<std::string> names{std::string()};
    };
    // A function-local static is built on first use, and the language makes that construction
    // thread-safe, so names can be registered even while other static objects are still being
    // initialised.
    NameRegistry& Names()
    {
        static NameRegistry r;
        return r;
    }
}

int GetShaderPropertyID(const char* name)
{
    if (!name || !*name)
        return 0;
    NameRegistry& r = Names();
    // The lock covers both the search and the insertion. If it were dropped in between, two
    // threads could register the same name and receive different ids.
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.ids.find(name);
    if (it != r.ids.end())
        return it->second;
    const int id = (int)r.names.size();
    r.names.emplace_back(name);
    r.ids.emplace(name, id);
    return id;
}

// Id 0, negative ids and ids not yet handed out all give the empty string, never null.
const char* GetShaderPropertyName(int id)
{
    NameRegistry& r = Names();
    std::lock_guard<std::mutex> lock(r.mutex);
    return id > 0 && id < (int)r.names.size() ? r.names[id].c_str() : "";
}

// ---------------------------------------------------------------------------------------------
// Property sheet

void ShaderPropertySheet::SetVector(int nameID, float x, float y, float z, float w)
{
    Value v{};
    v.v[0] = x; v.v[1] = y; v.v[2] = z; v.v[3] = w;
    v.count = 4;
    m_Values[nameID] = v;
}

// Reads exactly 16 floats from m. Setting a vector later under the same id replaces the matrix,
// since both kinds share one map and differ only in count.
void ShaderPropertySheet::SetMatrix(int nameID, const float m[16])
{
    Value v{};
    memcpy(v.v, m, sizeof(v.v));
    v.count = 16;
    m_Values[nameID] = v;
}

void ShaderPropertySheet::SetTexture(int nameID, int textureID, int dimension)
{
    m_Textures[nameID] = Texture{textureID, dimension};
}

// Returns how many floats were copied, and 0 leaves out untouched. Callers take 0 to mean "no
// answer", so an entry whose stored count is 0 looks the same as an absent name.
int ShaderPropertySheet::GetFloats(int nameID, float out[16]) const
{
    auto it = m_Values.find(nameID);
    if (it == m_Values.end())
        return 0;
    memcpy(out, it->second.v, sizeof(float) * it->second.count);
    return it->second.count;
}

bool ShaderPropertySheet::GetTexture(int nameID, int dimension, int& textureID) const
{
    auto it = m_Textures.find(nameID);
    if (it == m_Textures.end())
        return false;
    // A caller asking for kTexDimAny accepts whatever is stored, but a stored dimension must
    // otherwise match exactly. On failure textureID is not written, and callers rely on this by
    // presetting it to 0.
    if (dimension != kTexDimAny && it->second.dim != dimension)
        return false;
    textureID = it->second.id;
    return true;
}

bool ShaderPropertySheet::GetBuffer(int nameID, int& handle) const
{
    auto it = m_Buffers.find(nameID);
    if (it == m_Buffers.end())
        return false;
    handle = it->second;
    return true;
}

// Writes three counts, then the value, texture and buffer records in that order, in the machine's
// own byte order. Values take only as many floats as they hold: a sheet with a single vector is 12
// + 8 + 16 = 36 bytes. Deserialize reads the same layout, so the two must change together.
void ShaderPropertySheet::Serialize(std::vector<uint8_t>& out) const
{
    auto put = [&out](const void* p, size_t n) { out.insert(out.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    const uint32_t counts[3] = {(uint32_t)m_Values.size(), (uint32_t)m_Textures.size(), (uint32_t)m_Buffers.size()};
    out.clear();
    put(counts, sizeof(counts));
    for (const auto& v : m_Values)
    {
        const int32_t head[2] = {v.first, v.second.count};
        put(head, sizeof(head));
        put(v.second.v, sizeof(float) * (size_t)v.second.count);
    }
    for (const auto& t : m_Textures)
    {
        const int32_t rec[3] = {t.first, t.second.id, t.second.dim};
        put(rec, sizeof(rec));
    }
    for (const auto& b : m_Buffers)
    {
        const int32_t rec[2] = {b.first, b.second};
        put(rec, sizeof(rec));
    }
}

// Replaces the whole sheet. The old contents go before the input is looked at, so a failed read
// leaves an empty sheet rather than the previous one. Null bytes, a short buffer, a float count
// outside 0 to 16 and leftover bytes at the end all count as failure.
bool ShaderPropertySheet::Deserialize(const uint8_t* bytes, size_t size)
{
    m_Values.clear();
    m_Textures.clear();
    m_Buffers.clear();
    size_t at = 0;
    auto get = [&](void* p, size_t n) {
        // Comparing n with the remainder avoids the overflow that at + n could have. The
        // subtraction can't wrap, because at moves only after this test and so never passes size.
        if (n > size - at)
            return false;
        memcpy(p, bytes + at, n);
        at += n;
        return true;
    };
    uint32_t counts[3];
    bool ok = bytes && get(counts, sizeof(counts));
    for (uint32_t i = 0; ok && i < counts[0]; ++i)
    {
        int32_t head[2];
        Value v{};
        // The order of these tests matters: the count is range-checked before it sizes the copy
        // into v.v, which holds 16 floats.
        ok = get(head, sizeof(head)) && head[1] >= 0 && head[1] <= 16 && get(v.v, sizeof(float) * (size_t)head[1]);
        v.count = head[1];
        if (ok)
            m_Values[head[0]] = v;
    }
    for (uint32_t i = 0; ok && i < counts[1]; ++i)
    {
        int32_t rec[3];
        if ((ok = get(rec, sizeof(rec))))
            m_Textures[rec[0]] = Texture{rec[1], rec[2]};
    }
    for (uint32_t i = 0; ok && i < counts[2]; ++i)
    {
        int32_t rec[2];
        if ((ok = get(rec, sizeof(rec))))
            m_Buffers[rec[0]] = rec[1];
    }
    // A size mismatch is refused as well, so bytes that parse but have a tail are not taken for a
    // sheet.
    if (!ok || at != size)
    {
        m_Values.clear();
        m_Textures.clear();
        m_Buffers.clear();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Parameters

namespace
{
    // Source of layout stamps for all parameter objects. Only uniqueness matters, not ordering
    // against other memory, so relaxed increments are enough.
    std::atomic<uint64_t> s_LayoutStamps{0};
}

GpuProgramParameters::GpuProgramParameters(bool indexBuffersByBinding) : m_IndexBuffersByBinding(indexBuffersByBinding)
{
    NewLayoutStamp();
}

// The added 1 makes the first stamp 1, so 0 is never handed out by the counter. Code that adds an
// entry or reorders the lists calls this, so an unchanged stamp means an unchanged layout.
void GpuProgramParameters::NewLayoutStamp() { m_LayoutStamp = s_LayoutStamps.fetch_add(1, std::memory_order_relaxed) + 1; }

// Returns the index that later AddVectorParam and AddMatrixParam calls pass as cbIndex to place
// values in this buffer. Prepare sorts the values inside a buffer but not the buffers themselves,
// so the index stays good.
int GpuProgramParameters::AddConstantBuffer(const char* name, int size, int bindIndex)
{
    ConstantBuffer cb;
    cb.nameID = GetShaderPropertyID(name);
    cb.size = size;
    cb.bindIndex = bindIndex;
    m_ConstantBuffers.push_back(std::move(cb));
    m_Status = kStatusChanged;
    NewLayoutStamp();
    return (int)m_ConstantBuffers.size() - 1;
}

namespace
{
    // Names the engine fills in itself (its built-in vectors, matrices and textures) are left
    // out; this layer's name ids carry no built-in range, so the name decides.
    void NoteUsedName(std::vector<int>* usedNames, int nameID)
    {
        if (!usedNames)
            return;
        const char* name = GetShaderPropertyName(nameID);
        int index = -1;
        if (FindBuiltinVector(name, index) || FindBuiltinMatrix(name, index) || FindBuiltinPerObjectMatrix(name, index) ||
            FindBuiltinTexture(name, index))
            return;
        // The list is kept sorted and free of duplicates by inserting at the lower bound. With 3
        // and 9 present, adding 5 puts it between them and adding 9 again does nothing.
        auto at = std::lower_bound(usedNames->begin(), usedNames->end(), nameID);
        if (at == usedNames->end() || *at != nameID)
            usedNames->insert(at, nameID);
    }
}

void GpuProgramParameters::AddVectorParam(int location, int type, int components, const char* name, int cbIndex, std::vector<int>* usedNames)
{
    ValueParameter v{GetShaderPropertyID(name), location, 1, type, 1, (uint8_t)components, false};
    // A cbIndex that names no existing buffer, such as -1, sends the value to the global list
    // instead of failing. AddMatrixParam follows the same rule.
    if (cbIndex >= 0 && cbIndex < (int)m_ConstantBuffers.size())
        m_ConstantBuffers[cbIndex].values.push_back(v);
    else
        m_Values.push_back(v);
    m_Status = kStatusChanged;
    NewLayoutStamp();
    NoteUsedName(usedNames, v.nameID);
}

void GpuProgramParameters::AddMatrixParam(int location, int type, const char* name, int rows, int columns, int cbIndex, int arraySize,
                                          std::vector<int>* usedNames)
{
    // Array sizes below 1 are stored as 1, so a caller that passes 0 for "not an array" gets a
    // single matrix.
    ValueParameter v{GetShaderPropertyID(name), location, arraySize < 1 ? 1 : arraySize, type, (uint8_t)rows, (uint8_t)columns, true};
    if (cbIndex >= 0 && cbIndex < (int)m_ConstantBuffers.size())
        m_ConstantBuffers[cbIndex].values.push_back(v);
    else
        m_Values.push_back(v);
    m_Status = kStatusChanged;
    NewLayoutStamp();
    NoteUsedName(usedNames, v.nameID);
}

void GpuProgramParameters::AddTextureParam(int textureUnit, int samplerUnit, const char* name, int dimension, std::vector<int>* usedNames)
{
    m_Textures.push_back(TextureParameter{GetShaderPropertyID(name), textureUnit, samplerUnit, dimension});
    m_Status = kStatusChanged;
    NewLayoutStamp();
    NoteUsedName(usedNames, m_Textures.back().nameID);
}

void GpuProgramParameters::AddImageParam(const char* name, int unit)
{
    m_Images.push_back(ImageParameter{GetShaderPropertyID(name), unit});
    // The status is left alone because Prepare sorts only value parameters, and images play no
    // part in that or in the lookup table.
    NewLayoutStamp();
}

// In index-by-binding mode the position in m_Buffers is the binding itself, so adding the same
// binding twice keeps the later entry. Otherwise entries are appended in call order and duplicates
// stay.
void GpuProgramParameters::AddBufferParam(int binding, const char* name, int counterBinding, int counterOffset, std::vector<int>* usedNames)
{
    const BufferParameter entry{GetShaderPropertyID(name), binding, counterBinding, counterOffset};
    NoteUsedName(usedNames, entry.nameID);
    if (m_IndexBuffersByBinding)
    {
        if (binding < 0 || binding > 0xFFFF)
        {
            ErrorStringMsg("GpuProgramParameters: buffer binding %d out of range", binding);
            return;
        }
        // Gaps are filled with entries whose name id is -1. Binding 3 added to an empty list gives
        // four entries, with 0 to 2 as fillers, and WriteValueBuffer writes handle 0 for those
        // without asking any source.
        if ((int)m_Buffers.size() < binding + 1)
            m_Buffers.resize(binding + 1, BufferParameter{-1, 0, -1, -1});
        m_Buffers[binding] = entry;
    }
    else
        m_Buffers.push_back(entry);
    NewLayoutStamp();
}

// The copy takes a fresh stamp instead of the source's, because the two objects can be changed
// separately from here on. The reference count is not copied either, since nobody holds the new
// object yet.
GpuProgramParameters::GpuProgramParameters(const GpuProgramParameters& o)
    : m_Values(o.m_Values), m_NameLookup(o.m_NameLookup), m_Textures(o.m_Textures), m_Buffers(o.m_Buffers), m_Images(o.m_Images),
      m_ConstantBuffers(o.m_ConstantBuffers), m_Status(o.m_Status), m_IndexBuffersByBinding(o.m_IndexBuffersByBinding),
      m_ShaderName(o.m_ShaderName)
{
    NewLayoutStamp();
}

GpuProgramParameters& GpuProgramParameters::operator=(const GpuProgramParameters& o)
{
    m_Values = o.m_Values;
    m_NameLookup = o.m_NameLookup;
    m_Textures = o.m_Textures;
    m_Buffers = o.m_Buffers;
    m_Images = o.m_Images;
    m_ConstantBuffers = o.m_ConstantBuffers;
    m_Status = o.m_Status;
    m_IndexBuffersByBinding = o.m_IndexBuffersByBinding;
    m_ShaderName = o.m_ShaderName;
    NewLayoutStamp();
    return *this; // the reference count stays the object's own
}

namespace
{
    // Which built-in a name id names, found by name once per id and thread: names are never
    // removed from the registry and the built-in tables are fixed, so an answer holds for good.
    struct BuiltinSlot
    {
        int16_t vector = -1, matrix = -1, texture = -1;
        bool known = false;
    };
    BuiltinSlot FindBuiltinSlot(int nameID)
    {
        const char* name = GetShaderPropertyName(nameID);
        BuiltinSlot slot;
        int index = -1;
        if (FindBuiltinVector(name, index))
            slot.vector = int16_t(index);
        else if (FindBuiltinMatrix(name, index))
            slot.matrix = int16_t(index);
        // Textures are looked up separately from vectors and matrices, whose indices exclude each
        // other. The index is reset first so that an earlier result can't carry over.
        index = -1;
        if (FindBuiltinTexture(name, index))
            slot.texture = int16_t(index);
        slot.known = true;
        return slot;
    }
    // Returns the slot by value because a later call may resize the cache and move its elements.
    // Ids outside 0 to 65535 skip the cache, which bounds the memory each thread can spend on it.
    BuiltinSlot LookupBuiltinSlot(int nameID)
    {
        constexpr int kCacheLimit = 1 << 16;
        if (nameID < 0 || nameID >= kCacheLimit)
            return FindBuiltinSlot(nameID);
        thread_local std::vector<BuiltinSlot> cache;
        if (size_t(nameID) >= cache.size())
            cache.resize(size_t(nameID) + 1);
        BuiltinSlot& slot = cache[size_t(nameID)];
        // known tells "never asked" from "asked, and not a built-in", so names that match nothing
        // are also searched only once per thread.
        if (!slot.known)
            slot = FindBuiltinSlot(nameID);
        return slot;
    }
}

int BuiltinParamSource::GetFloats(int nameID, float out[16]) const
{
    const BuiltinSlot slot = LookupBuiltinSlot(nameID);
    if (slot.vector >= 0)
    {
        memcpy(out, m_Values.vectors[slot.vector], sizeof(float) * 4);
        return 4;
    }
    if (slot.matrix >= 0)
    {
        memcpy(out, m_Values.matrices[slot.matrix].m_Data, sizeof(float) * 16);
        return 16;
    }
    return 0;
}

bool BuiltinParamSource::GetTexture(int nameID, int dimension, int& textureID) const
{
    const BuiltinSlot slot = LookupBuiltinSlot(nameID);
    if (slot.texture < 0)
        return false;
    const BuiltinParamValues::TextureRecord& t = m_Values.textures[slot.texture];
    // Unlike the property sheet, a built-in recorded with kTexDimAny satisfies a request for any
    // dimension.
    if (dimension != kTexDimAny && t.dimension != kTexDimAny && t.dimension != dimension)
        return false;
    textureID = t.textureID;
    return true;
}

// Whoever drops the last reference deletes the object, so it must live on the heap. The
// acquire-release order makes writes by other holders visible to the thread that runs the
// destructor.
void GpuProgramParameters::Release() const
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// Sorts each value list by name id and rebuilds the lookup table, doing nothing unless an Add call
// has changed the lists since. Positions in the lists are what the value buffer uses as indices,
// so the sort moves those indices and a new stamp is taken at the end.
void GpuProgramParameters::Prepare()
{
    if (m_Status != kStatusChanged)
        return;
    auto byName = [](const ValueParameter& a, const ValueParameter& b) { return a.nameID < b.nameID; };
    // A stable sort keeps parameters with the same name in the order they were added, so equal
    // input gives equal indices.
    std::stable_sort(m_Values.begin(), m_Values.end(), byName);
    for (ConstantBuffer& cb : m_ConstantBuffers)
        std::stable_sort(cb.values.begin(), cb.values.end(), byName);
    m_NameLookup.clear();
    // Packs the name id in the low 32 bits, the constant buffer in the next 16 and the position in
    // the top 16, with 0xFFFF standing for the global list. Name 7 at position 2 of buffer 1
    // becomes 0x0002000100000007. Positions and buffer indices therefore have to fit in 16 bits.
    auto key = [](int nameID, uint64_t cb, uint64_t index) { return (uint32_t)nameID | (cb << 32) | (index << 48); };
    for (size_t i = 0; i < m_Values.size(); ++i)
        m_NameLookup.push_back(key(m_Values[i].nameID, 0xFFFF, i));
    for (size_t c = 0; c < m_ConstantBuffers.size(); ++c)
        for (size_t i = 0; i < m_ConstantBuffers[c].values.size(); ++i)
            m_NameLookup.push_back(key(m_ConstantBuffers[c].values[i].nameID, c, i));
    // Orders by the name id alone, by looking at the low half of each key. Comparing whole keys
    // would order by position first, as that sits in the top bits.
    std::sort(m_NameLookup.begin(), m_NameLookup.end(),
              [](uint64_t a, uint64_t b) { return (int32_t)(uint32_t)a < (int32_t)(uint32_t)b; });
    m_Status = kStatusPrepared;
    NewLayoutStamp();
}

namespace
{
    std::atomic<DefaultTextureQuery> s_DefaultTexture{nullptr};

    // Id 0 means no texture was found, and the installed query may then supply one for the
    // dimension. With no query installed, 0 is passed on.
    int OrDefaultTexture(int id, int dimension)
    {
        if (id != 0)
            return id;
        const DefaultTextureQuery query = s_DefaultTexture.load();
        return query ? query(dimension) : 0;
    }
}

void SetDefaultTextureQuery(DefaultTextureQuery query) { s_DefaultTexture.store(query); }

// Returns a position in the current order, or -1. A negative cbIndex searches the global list, and
// any other must be an existing buffer. Prepare may reorder the lists, so a result from before it
// should not be kept.
int GpuProgramParameters::FindValue(int nameID, int cbIndex) const
{
    const std::vector<ValueParameter>& list =
        cbIndex < 0 ? m_Values : m_ConstantBuffers[cbIndex].values;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].nameID == nameID)
            return (int)i;
    return -1;
}

namespace
{
    // The buffer is sized once and written through a cursor: one bounds-free copy per field.
    struct BufferCursor
    {
        uint8_t* base;
        uint8_t* p;
        void Int(int32_t v)
        {
            memcpy(p, &v, 4);
            p += 4;
        }
        void Bytes(const void* b, size_t n)
        {
            memcpy(p, b, n);
            p += n;
        }
        uint32_t Offset() const { return (uint32_t)(p - base); }
    };

    // A slot has just two sizes: 16 floats for matrices and for anything with more than one array
    // element, 4 for the rest. The size computation and both writers depend on this one rule.
    int SlotFloats(const GpuProgramParameters::ValueParameter& v) { return (v.isMatrix || v.arraySize > 1) ? 16 : 4; }

    size_t ValueSectionBytes(const std::vector<GpuProgramParameters::ValueParameter>& list)
    {
        size_t n = 4; // the closing -1
        for (const auto& v : list)
            n += 4 + 4 * (size_t)SlotFloats(v);
        return n;
    }

    // Writes each parameter as its index followed by its floats, then -1 to close the list. The
    // built-in source is asked only when the primary gives 0 floats, and the patch records which
    // of them answered.
    void WriteValues(const std::vector<GpuProgramParameters::ValueParameter>& list, const ShaderPropertySource& primary,
                     const ShaderPropertySource* builtins, BufferCursor& out, std::vector<GpuProgramParameters::ValuePatch>* patches)
    {
        for (size_t i = 0; i < list.size(); ++i)
        {
            const auto& v = list[i];
            float values[16] = {};
            int n = primary.GetFloats(v.nameID, values);
            uint8_t answeredBy = n != 0 ? GpuProgramParameters::kAnsweredByPrimary : GpuProgramParameters::kAnsweredByNone;
            if (n == 0 && builtins)
            {
                n = builtins->GetFloats(v.nameID, values);
                if (n != 0)
                    answeredBy = GpuProgramParameters::kAnsweredByBuiltins;
            }
            const int size = SlotFloats(v);
            // A source may return fewer floats than the slot holds, for instance 4 for a 16-float
            // slot. The remaining 12 are then zeroed.
            if (n < size)
                memset(values + n, 0, sizeof(float) * (size - n));
            out.Int((int32_t)i);
            // The offset is taken after the index was written, so it points at the floats
            // themselves and a patch can overwrite them in place.
            if (patches)
                patches->push_back({v.nameID, size, 0, out.Offset(), answeredBy});
            out.Bytes(values, sizeof(float) * (size_t)size);
        }
        out.Int(-1);
    }
}

// Must match WriteValueBuffer byte for byte, because the cursor does no bounds checks. One vector
// and one matrix in the global list take 4 + 20 + 68 = 92 bytes, and the texture count and closing
// -1 bring it to 100 when there is nothing else.
size_t GpuProgramParameters::GetValueBufferSize() const
{
    size_t n = ValueSectionBytes(m_Values);
    for (const ConstantBuffer& cb : m_ConstantBuffers)
        n += ValueSectionBytes(cb.values);
    return n + 4 + 12 * m_Textures.size() + 8 * m_Buffers.size() + 4;
}

void GpuProgramParameters::WriteValueBuffer(const ShaderPropertySource& primary, const ShaderPropertySource* builtins,
                                            std::vector<uint8_t>& out, std::vector<ValuePatch>* patches) const
{
    // Sorting has to come before the writing, since the indices written below are positions in the
    // sorted lists.
    const_cast<GpuProgramParameters*>(this)->Prepare();
    // Every byte is written below, so a buffer kept from an earlier call is not cleared first.
    out.resize(GetValueBufferSize());
    if (patches)
    {
        patches->clear();
        // Only a first guess at the size: values in constant buffers add patches too, and the
        // vector grows for them. Buffer handles get no patch.
        patches->reserve(m_Textures.size() + m_Values.size());
    }
    BufferCursor cursor{out.data(), out.data()};
    WriteValues(m_Values, primary, builtins, cursor, patches);
    for (const ConstantBuffer& cb : m_ConstantBuffers)
        WriteValues(cb.values, primary, builtins, cursor, patches);
    cursor.Int((int32_t)m_Textures.size());
    for (const TextureParameter& t : m_Textures)
    {
        int id = 0;
        uint8_t answeredBy = kAnsweredByNone;
        if (primary.GetTexture(t.nameID, t.dimension, id))
            answeredBy = kAnsweredByPrimary;
        else if (builtins && builtins->GetTexture(t.nameID, t.dimension, id))
            answeredBy = kAnsweredByBuiltins;
        cursor.Int(t.textureUnit);
        cursor.Int(t.samplerUnit);
        // A float count of 0 marks this as a texture patch, and FillValuePatch branches on it. The
        // offset is that of the texture id, past the two unit numbers.
        if (patches)
            patches->push_back({t.nameID, 0, t.dimension, cursor.Offset(), answeredBy});
        cursor.Int(OrDefaultTexture(id, t.dimension));
    }
    for (size_t i = 0; i < m_Buffers.size(); ++i)
    {
        int handle = 0;
        if (m_Buffers[i].nameID >= 0 && !primary.GetBuffer(m_Buffers[i].nameID, handle) && builtins)
            builtins->GetBuffer(m_Buffers[i].nameID, handle);
        cursor.Int((int32_t)i);
        cursor.Int(handle);
    }
    cursor.Int(-1);
}

// Writes only what the sheet itself answers, leaving out other parameters instead of zeroing them.
// Indices still refer to the full sorted lists, so gaps between them are normal. Buffer parameters
// are not written, and the section ends at once with -1.
void GpuProgramParameters::WriteSheetValueBuffer(const ShaderPropertySource& sheet, std::vector<uint8_t>& out) const
{
    const_cast<GpuProgramParameters*>(this)->Prepare();
    out.resize(GetValueBufferSize()); // the most it can take; cut to what was written
    BufferCursor cursor{out.data(), out.data()};
    auto writeValues = [&](const std::vector<ValueParameter>& list) {
        for (size_t i = 0; i < list.size(); ++i)
        {
            float values[16] = {};
            const int n = sheet.GetFloats(list[i].nameID, values);
            if (n == 0)
                continue;
            const int size = SlotFloats(list[i]);
            if (n < size)
                memset(values + n, 0, sizeof(float) * (size - n));
            cursor.Int((int32_t)i);
            cursor.Bytes(values, sizeof(float) * (size_t)size);
        }
        cursor.Int(-1);
    };
    writeValues(m_Values);
    for (const ConstantBuffer& cb : m_ConstantBuffers)
        writeValues(cb.values);
    // The number of textures is known only after the loop, so a 0 holds the place and is
    // overwritten later. The pointer stays good because out is not resized until the end.
    uint8_t* countAt = cursor.p;
    cursor.Int(0);
    int32_t written = 0;
    for (const TextureParameter& t : m_Textures)
    {
        int id = 0;
        if (!sheet.GetTexture(t.nameID, t.dimension, id))
            continue;
        cursor.Int(t.textureUnit);
        cursor.Int(t.samplerUnit);
        cursor.Int(OrDefaultTexture(id, t.dimension));
        ++written;
    }
    memcpy(countAt, &written, 4);
    cursor.Int(-1);
    out.resize(cursor.Offset());
}

// Looks up one patched value again and puts its new bytes in out, returning how many are used: 4
// for a texture, 16 for a vector, 64 for a 16-float slot. Sources are asked in the same order as
// in WriteValueBuffer. The caller copies the result to the patch's offset.
size_t GpuProgramParameters::FillValuePatch(const ValuePatch& patch, const ShaderPropertySource& primary, const ShaderPropertySource* builtins,
                                            uint8_t out[64])
{
    if (patch.floatCount == 0)
    {
        int id = 0;
        if (!primary.GetTexture(patch.nameID, patch.dimension, id) && builtins)
            builtins->GetTexture(patch.nameID, patch.dimension, id);
        const int32_t v = OrDefaultTexture(id, patch.dimension);
        memcpy(out, &v, 4);
        return 4;
    }
    float values[16] = {};
    int n = primary.GetFloats(patch.nameID, values);
    if (n == 0 && builtins)
        n = builtins->GetFloats(patch.nameID, values);
    const int size = patch.floatCount > 4 ? 16 : 4;
    if (n == 0 && size == 16)
        values[0] = values[5] = values[10] = values[15] = 1.0f; // a missing matrix is the identity
    else if (n < size)
        memset(values + n, 0, sizeof(float) * (size - n));
    memcpy(out, values, sizeof(float) * size);
    return sizeof(float) * size;
}

// Running short clears ok and gives -1, which is also the mark that closes a list, so a loop over
// indices stops on a cut buffer. Check ok to tell the two apart.
int32_t GpuProgramValueReader::ReadInt()
{
    if (!ok || end - p < 4)
    {
        ok = false;
        return -1;
    }
    int32_t v;
    memcpy(&v, p, 4);
    p += 4;
    return v;
}

// Returns a pointer into the buffer, not a copy, so it lasts only as long as those bytes do. A
// failure moves nothing and makes all later reads fail too.
const float* GpuProgramValueReader::ReadFloats(int count)
{
    const size_t bytes = (size_t)count * 4;
    if (!ok || count < 0 || (size_t)(end - p) < bytes)
    {
        ok = false;
        return nullptr;
    }
    const float* f = (const float*)p;
    p += bytes;
    return f;
}

// ---------------------------------------------------------------------------------------------
// Program factory

int ShouldSkipGpuProgramType(int renderer, int type)
{
    if (renderer == kGfxRendererNull)
        return 0;
    if (type == 23 || type == 24)
        return renderer == kGfxRendererMetal ? 0 : 1;
    const bool gl = renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererOpenGLCore;
    // The Vulkan device compiles the OpenGL ES programs to SPIR-V.
    if (renderer == kGfxRendererVulkan && type >= 2 && type <= 8)
        return (type >= 3 && type <= 5) ? 0 : 1;
    if (type >= 2 && type <= 8)
    {
        if (!gl)
            return 1;
        const GraphicsCapsGLES& g = GetGraphicsCaps().gles;
        const int L = g.level;
        const bool es3 = g.hasES3Compatibility, es31 = g.hasES31Compatibility;
        // Each type needs a range of levels or, for 2 to 4, a compatibility flag instead. At level
        // 3 without ES 3.1 compatibility, type 2 is skipped but type 3 is kept.
        switch (type)
        {
        case 2: return (L == 4 || es31) ? 0 : 1;
        case 3: return ((L >= 3 && L <= 4) || es31) ? 0 : 1;
        case 4: return ((L >= 2 && L <= 4) || es3) ? 0 : 1;
        case 5: return (L >= 1 && L <= 4) ? 0 : 1;
        case 6: return (L >= 6 && L <= 13) ? 0 : 1;
        case 7: return (L >= 9 && L <= 13) ? 0 : 1;
        case 8: return (L >= 11 && L <= 13) ? 0 : 1;
        }
    }
    if (type == 1 || (type >= 9 && type <= 22))
        return 1;
    return 0;
}

// Builds a program only for types 2 to 8 on an OpenGL renderer that doesn't skip them. Null alone
// doesn't mean an error: types 1 to 24 that aren't built here return it silently, and only a
// number outside that range is logged.
GpuProgram* CreateGpuProgramForRenderer(int renderer, int type, const char* source, size_t sourceSize, GpuProgramParameters* params)
{
    const bool gl = renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererOpenGLCore;
    if (type >= 2 && type <= 8 && gl && ShouldSkipGpuProgramType(renderer, type) == 0)
    {
        if (!source || sourceSize == 0)
            return nullptr;
        return CreateGlslGpuProgramGLES(type, std::string(source, sourceSize), params);
    }
    if (type >= 1 && type <= 24)
        return nullptr;
    ErrorString("GpuProgram creation error: shader program type is unrecognised. You might have a precompiled shader asset from an old Zavel version.");
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Source helpers

bool IsArrayUniformName(const char* name, size_t length, int arraySize, bool* endsWithBracketZero)
{
    // The length is given explicitly, so name needn't be terminated. At least 4 characters are
    // required, so "a[0]" counts but a bare "[0]" has no name before the bracket and doesn't.
    const bool bracket = name && length >= 4 && memcmp(name + length - 3, "[0]", 3) == 0;
    if (endsWithBracketZero)
        *endsWithBracketZero = bracket;
    return bracket || arraySize > 1;
}

// Collects the bodies of all "#ifdef name" blocks into the result and, if asked, the text around
// them into rest. For name A and the lines X, #ifdef A, Y, #endif, Z, the result is Y with its
// surrounding newlines and rest is X and Z. Rest is assigned last, so it may be the source string
// itself.
std::string ExtractSourceBlock(const std::string& name, const std::string& source, std::string* rest)
{
    const std::string open = "#ifdef " + name;
    static const std::string close = "#endif";
    std::string result;
    std::string restText;
    size_t pos = 0;
    size_t restFrom = 0;
    bool found = false;
    for (;;)
    {
        const size_t o = source.find(open, pos);
        if (o == std::string::npos)
            break;
        const size_t ws = o + open.size();
        // Whitespace must follow the name, otherwise looking for A would also match a block for
        // AB.
        if (ws >= source.size() || !strchr("\t\n\v\f\r ", source[ws]))
        {
            pos = ws;
            continue;
        }
        int depth = 1;
        size_t scan = ws;
        size_t closeAt = std::string::npos;
        while (depth > 0)
        {
            // Searching for "#if" also finds #ifdef and #ifndef, so nested conditionals of each
            // kind raise the depth and their #endif doesn't close the outer block.
            const size_t nextIf = source.find("#if", scan);
            const size_t nextClose = source.find(close, scan);
            if (nextClose == std::string::npos)
                break;
            if (nextIf != std::string::npos && nextIf < nextClose)
            {
                ++depth;
                scan = nextIf + 3;
            }
            else
            {
                --depth;
                if (depth == 0)
                    closeAt = nextClose;
                scan = nextClose + close.size();
            }
        }
        // A block that is never closed ends the search. Blocks already found are kept, and the
        // unclosed text stays in rest.
        if (closeAt == std::string::npos)
            break;
        found = true;
        result.append(source, ws, closeAt - ws);
        restText.append(source, restFrom, o - restFrom);
        // One character after #endif is dropped too, normally the newline, so no blank line is
        // left behind. The minimum covers a source that ends right at #endif.
        restFrom = std::min(source.size(), closeAt + close.size() + 1);
        pos = closeAt + 1;
    }
    if (rest)
    {
        if (!found)
            *rest = source;
        else
            *rest = restText + source.substr(restFrom);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Texture bindings and creation records

bool ApplyTextureBindings(GpuProgramValueReader& reader, GfxDevice& device, int shaderStage)
{
    const int32_t count = reader.ReadInt();
    if (!reader.ok || count < 0 || count > 64)
    {
        if (reader.ok && count > 64)
            ErrorStringMsg("GpuProgram: value buffer holds %d textures", count);
        reader.ok = false;
        return false;
    }
    GfxTextureBinding bindings[64];
    for (int i = 0; i < count; ++i)
    {
        bindings[i].textureUnit = reader.ReadInt();
        bindings[i].samplerUnit = reader.ReadInt();
        bindings[i].textureID = reader.ReadInt();
    }
    // Checked once after the loop, because a failed read stays failed. A truncated list thus never
    // reaches the device half filled.
    if (!reader.ok)
        return false;
    if (count > 0)
        device.SetTextures(shaderStage, count, bindings);
    return true;
}

// Overwrites the pointers without giving up what they refer to, so a record in use must go through
// DestroyCreationRecord instead.
void InitCreationRecord(GpuProgramCreationRecord& record) { record = GpuProgramCreationRecord(); }

GpuProgramParameters& GetOrCreateParameters(GpuProgramCreationRecord& record)
{
    if (!record.parameters)
        record.parameters = new GpuProgramParameters();
    return *record.parameters;
}

ChannelAssignment& GetOrCreateChannelAssignment(GpuProgramCreationRecord& record)
{
    if (!record.channels)
        record.channels = new ChannelAssignment();
    return *record.channels;
}

// Gives up one reference to the parameters, which may live on with other holders, but deletes the
// channels outright. Resetting the record afterwards makes a second call harmless.
void DestroyCreationRecord(GpuProgramCreationRecord& record)
{
    if (record.parameters)
        record.parameters->Release();
    delete record.channels;
    InitCreationRecord(record);
}
