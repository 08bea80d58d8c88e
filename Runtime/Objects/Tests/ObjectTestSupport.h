// Shared fixture and helpers of the object-model tests: builds the class registry once (with a
// few stand-in component classes), captures log output and offers a byte-stream transfer visitor
// and a recording one for the transfer bodies.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/PersistentReferenceMapper.h"

// ---------------------------------------------------------------------------------------
// Stand-in component classes with hooks the tests observe.
// ---------------------------------------------------------------------------------------
struct HookLog
{
    std::vector<std::string> entries;
    void Add(const std::string& s) { entries.push_back(s); }
    void Clear() { entries.clear(); }
};
HookLog& Hooks();

// Logs its activation and deactivation, and lets a test choose the mask it reports and run code
// from inside either hook. Its class id, 33, like 25 and 23 below, appears as a bare number in the
// message tests.
class MeshFilter : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(MeshFilter, Component, 33)
public:
    explicit MeshFilter(MemLabelId label) : Component(label) {}
    void PostLoadActivate(int mode) override;
    void Deactivate(int operation) override;
    uint32_t GetSupportedMessages() override { return supported; }
    void SupportedMessagesChanged(uint32_t mask) override { lastMaskSeen = mask; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    uint32_t supported = 0;
    uint32_t lastMaskSeen = 0;
    // Plain function pointers cannot capture, so the object is passed in. They run after the log
    // entry is added.
    void (*onDeactivate)(MeshFilter*) = nullptr;
    void (*onActivate)(MeshFilter*) = nullptr;
};

class Renderer : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(Renderer, Component, 25)
public:
    explicit Renderer(MemLabelId label) : Component(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

class MeshRenderer : public Renderer
{
    ZAVEL_DECLARE_OBJECT_CLASS(MeshRenderer, Renderer, 23)
public:
    explicit MeshRenderer(MemLabelId label) : Renderer(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

// Stand-in global managers for the manager-loading steps.
#include "Runtime/Objects/GameManager.h"
// The managers add no data of their own: the loading code is tested on their class alone. A new
// one also needs its OBJECT_TEST_MANAGER_IMPL line and a QueueRegistration call in
// BuildObjectModel.
#define OBJECT_TEST_MANAGER(Name, ID)                                              \
    class Name : public GlobalGameManager                                          \
    {                                                                              \
        ZAVEL_DECLARE_OBJECT_CLASS(Name, GlobalGameManager, ID)                    \
    public:                                                                        \
        explicit Name(MemLabelId label) : GlobalGameManager(label) {}              \
    };
OBJECT_TEST_MANAGER(PlayerSettings, 129)
OBJECT_TEST_MANAGER(InputManager, 13)
OBJECT_TEST_MANAGER(BuildSettings, 141)
OBJECT_TEST_MANAGER(GraphicsSettings, 30)
OBJECT_TEST_MANAGER(QualitySettings, 47)
OBJECT_TEST_MANAGER(RuntimeInitializeOnLoadManager, 300)

// Messages every stand-in receives are recorded as "<message>:<receiver name>[:<int>]".
void RecordMessage(void* receiver, int messageID, MessageData& data);

// Builds (or rebuilds) the registry: object-model classes plus the stand-ins, message ids,
// handlers (stand-ins record OnLayersChanged, OnTransformChanged, parent/children changes,
// OnDidRemoveComponent, OnRectTransformDimensionsChange and OnRectTransformRemoved; renderers
// OnTransformParentChanged),
// init callbacks and Finalize.
void BuildObjectModel(bool descendingQueueOrder = false);
void EnsureObjectModel();

// Objects made through Make belong to the fixture and are destroyed in TearDown, so a test need
// not free them but may do so early.
class ObjectModelTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    template<class T> T* Make(const char* name = nullptr)
    {
        // The cast holds because the object is created from T's own class id. Defaults go in
        // before the name so that they cannot overwrite it, and a null name leaves the default
        // one.
        T* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        o->SetDefaultValues();
        if (name)
            o->SetName(name);
        m_Created.push_back(o->GetInstanceID());
        return o;
    }
    // A game object with a transform (and optional parent), active when asked.
    GameObject* MakeGameObject(const char* name, Transform* parent = nullptr, bool active = true);
    Transform* TransformOf(GameObject* go) { return go->GetTransformPtr(); }

    // Ids rather than pointers, so an object the test destroyed is noticed in TearDown instead of
    // being freed twice.
    std::vector<InstanceID> m_Created;
};

// Captures everything the log report prints while alive.
class LogCapture
{
public:
    // GoogleTest allows one stdout capture at a time, so two of these must not overlap.
    LogCapture() { testing::internal::CaptureStdout(); }
    ~LogCapture() { if (!m_Taken) testing::internal::GetCapturedStdout(); }
    // Ends the capture, so it may be called once; the destructor ends it only if this was not
    // called.
    std::string Take() { m_Taken = true; return testing::internal::GetCapturedStdout(); }
private:
    bool m_Taken = false;
};
int CountOccurrences(const std::string& text, const std::string& what);

// ---------------------------------------------------------------------------------------
// Byte-stream visitor: little-endian primitives, strings and arrays as int32 count + elements,
// Align to 4. Also records each field step as "name:flags".
// ---------------------------------------------------------------------------------------
template<class T> concept HasTransferBody = requires(T& t, int& v) { t.GetTypeString(); };
// std::string fits this too, so both visitors below have to deal with strings before they test for
// arrays.
template<class T> concept IsArrayLike = requires(T& t) { t.size(); t.resize(0); t[0]; };

// One buffer serves both directions: write, Rewind(true), then read the same fields in the same
// order, as nothing in the bytes names them.
class MemoryTransfer
{
public:
    explicit MemoryTransfer(bool reading, int options = 0) : m_Reading(reading), m_Options(options) {}
    int GetFlags() const { return m_Options; }
    bool IsReading() const { return m_Reading; }
    bool IsWriting() const { return !m_Reading; }
    void SetVersion(int v) { version = v; }
    void Align()
    {
        // Position 7 moves to (7 + 3) & ~3 = 8 and 8 stays; writing pads with zeros to the same
        // place.
        if (m_Reading)
            m_Pos = (m_Pos + 3) & ~size_t(3);
        else
            while (bytes.size() % 4)
                bytes.push_back(0);
    }

    template<class T> void Transfer(T& value, const char* name, int metaFlags = 0)
    {
        // Recorded before the value, so a field precedes its elements: two tags give "tags:0",
        // "data:0", "data:0".
        steps.push_back(std::string(name) + ":" + std::to_string(metaFlags));
        TransferValue(value);
    }

    std::vector<uint8_t> bytes;
    std::vector<std::string> steps;
    int version = 0;
    // Set by a short read or a bad count; Rewind does not clear it.
    bool failed = false;

    void Rewind(bool reading) { m_Reading = reading; m_Pos = 0; steps.clear(); }

    // Reference hooks (see SerializeTraits.h).
    static constexpr bool IsRemapping() { return false; }
    // Writing turns the id into stream ids before they are transferred; reading does the reverse
    // in EndPPtr, once they have arrived.
    void BeginPPtr(InstanceID& id, PPtrIDs& ids)
    {
        if (!m_Reading)
            ids = MakePPtrIDs(id, m_Options);
    }
    void EndPPtr(InstanceID& id, const PPtrIDs& ids)
    {
        if (m_Reading)
            id = ResolvePPtrIDs(ids, m_Options);
    }

private:
    void Raw(void* p, size_t n)
    {
        if (m_Reading)
        {
            // A short read gives zeros and leaves the position alone, so a count read past the end
            // becomes 0 and the caller goes on with an empty value.
            if (m_Pos + n > bytes.size()) { failed = true; memset(p, 0, n); return; }
            memcpy(p, bytes.data() + m_Pos, n);
            m_Pos += n;
        }
        else
            bytes.insert(bytes.end(), (const uint8_t*)p, (const uint8_t*)p + n);
    }
    void TransferValue(std::string& s)
    {
        int32_t n = (int32_t)s.size();
        Raw(&n, 4);
        if (m_Reading)
        {
            // The length is checked against the bytes left before assign touches them, so a
            // corrupt one cannot read past the buffer.
            if (n < 0 || (size_t)n > bytes.size() - m_Pos) { failed = true; s.clear(); return; }
            s.assign((const char*)bytes.data() + m_Pos, (size_t)n);
            m_Pos += (size_t)n;
        }
        else
            Raw(s.data(), s.size());
    }
    template<class T> void TransferValue(T& value)
    {
        // Numbers go out raw, containers as a count and their elements, and the rest through their
        // own Transfer, which comes back to this visitor for each field.
        if constexpr (std::is_arithmetic_v<T>)
            Raw(&value, sizeof(T));
        else if constexpr (IsArrayLike<T>)
        {
            int32_t n = (int32_t)value.size();
            Raw(&n, 4);
            if (m_Reading)
            {
                // Every element takes at least one byte: a count beyond the data is rejected.
                if (n < 0 || (size_t)n > bytes.size() - m_Pos) { failed = true; n = 0; }
                value.resize((size_t)n);
            }
            for (size_t i = 0; i < (size_t)n; ++i)
                Transfer(value[i], "data");
        }
        else
            value.Transfer(*this);
    }

    bool m_Reading;
    int m_Options;
    size_t m_Pos = 0;
};

// ---------------------------------------------------------------------------------------
// Remap visitor: visits only references, maps ids through a table and writes them back.
// ---------------------------------------------------------------------------------------
class RemapTransfer
{
public:
    // Old id to new; an id not in here is left as it is.
    std::map<InstanceID, InstanceID> table;
    std::vector<std::pair<InstanceID, int>> seen; // (old id, meta flags)
    // When false, references are still recorded in seen but keep their ids.
    bool writeBack = true;

    int GetFlags() const { return 0; }
    bool IsReading() const { return false; }
    bool IsWriting() const { return false; }
    static constexpr bool IsRemapping() { return true; }
    bool IsWritingBack() const { return writeBack; }
    void BeginPPtr(InstanceID& id, PPtrIDs&)
    {
        // The work is done here, since there are no stream ids for EndPPtr to resolve. The flags
        // are those gathered on the way down.
        InstanceID newID = GenerateInstanceID(id, m_Flags.back());
        if (writeBack)
            id = newID;
    }
    void EndPPtr(InstanceID&, const PPtrIDs&) {}
    void SetVersion(int) {}
    void Align() {}
    InstanceID GenerateInstanceID(InstanceID id, int metaFlags)
    {
        seen.push_back({id, metaFlags});
        auto it = table.find(id);
        return it == table.end() ? id : it->second;
    }
    template<class T> void Transfer(T& value, const char*, int metaFlags = 0)
    {
        // Flags add up with depth: an element sent with 0 inside a field sent with 1 is seen with
        // 1 | 0 = 1. The pop below undoes it for the next field.
        m_Flags.push_back(m_Flags.back() | metaFlags);
        if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>)
            ;
        else if constexpr (IsArrayLike<T>)
        {
            for (size_t i = 0; i < value.size(); ++i)
                Transfer(value[i], "data");
        }
        else
            value.Transfer(*this);
        m_Flags.pop_back();
    }

private:
    // Starts with one 0, so back() is valid for the outermost field.
    std::vector<int> m_Flags{0};
};
