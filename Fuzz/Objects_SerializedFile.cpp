// Serialized-file reader: any bytes must open or fail cleanly, and every listed object must read
// through the stream, swapped or converting pass without a stray access.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Serialization/SerializationLog.h"
#include "Runtime/Serialization/SerializedFile.h"

namespace
{
struct Ref
{
    int32_t m_InstanceID = 0;
    static const char* GetTypeString() { return "PPtr<Object>"; }
    template<class TF> void Transfer(TF& t)
    {
        PPtrIDs ids;
        t.BeginPPtr(m_InstanceID, ids);
        t.Transfer(ids.fileID, "m_FileID", kHideInEditorMask);
        t.Transfer(ids.pathID, "m_PathID", kHideInEditorMask);
        t.EndPPtr(m_InstanceID, ids);
    }
};

struct Item
{
    std::string m_Name;
    float m_Value = 0;
    static const char* GetTypeString() { return "Item"; }
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(m_Name, "m_Name");
        t.Align();
        t.Transfer(m_Value, "m_Value");
    }
};

// The same shape as the records the seeds hold, so mutations reach every pass.
struct Record
{
    std::string m_Name;
    bool m_Enabled = false;
    int16_t m_Short = 0;
    int32_t m_Int = 0;
    int64_t m_Long = 0;
    double m_Double = 0;
    Ref m_Owner;
    std::vector<Ref> m_Refs;
    std::vector<int32_t> m_Numbers;
    std::vector<std::string> m_Tags;
    std::vector<Item> m_Items;
    std::map<std::string, int32_t> m_Map;
    std::vector<uint8_t> m_Image;
    static const char* GetTypeString() { return "Record"; }
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(m_Name, "m_Name");
        t.Align();
        t.Transfer(m_Enabled, "m_Enabled");
        t.Transfer(m_Short, "m_Short");
        t.Align();
        t.Transfer(m_Int, "m_Int");
        t.Transfer(m_Long, "m_Long");
        t.Transfer(m_Double, "m_Double");
        t.Transfer(m_Owner, "m_Owner", kStrongPPtrMask);
        t.Transfer(m_Refs, "m_Refs");
        t.Transfer(m_Numbers, "m_Numbers");
        t.Transfer(m_Tags, "m_Tags");
        t.Transfer(m_Items, "m_Items");
        t.Transfer(m_Map, "m_Map");
        uint32_t size = uint32_t(m_Image.size());
        t.TransferTypeless(&size, "m_Image");
        if (t.IsReading())
            m_Image.resize(size);
        t.TransferTypelessData(size, m_Image.empty() ? nullptr : m_Image.data());
    }
};

void Quiet(const char*, int, void*) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        RegisterBuiltinTypeConverters();
        RegisterBuiltinRenamedFields();
        return true;
    }();
    (void)once;
    SetSerializationReportObserver(Quiet, nullptr);
    SerializedFile* file = new SerializedFile();
    if (file->OpenFromSource(new MemoryCacherRead(data, size, 256), 0) == 0)
    {
        for (const SerializedObjectEntry& e : file->GetObjects())
        {
            Record r;
            TransferReadTarget<Record> target(r, 1001);
            file->ReadObject(e.pathID, 0, true, nullptr, nullptr, target);
        }
    }
    file->Release();
    return 0;
}
