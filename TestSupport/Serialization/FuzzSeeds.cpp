// Writes the serialized-file fuzzing seeds when ZAVEL_WRITE_FUZZ_SEEDS names a folder; run by
// the Serialization tests (SerializedFileSeeds.WriteWhenAsked).
#include "TestSupport/Serialization/FuzzSeeds.h"

#include <map>
#include <vector>

#include "TestSupport/Serialization/SerializedFileWriter.h"

namespace
{
struct SeedRef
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
struct SeedItem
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
struct SeedRecord
{
    std::string m_Name = "seed";
    bool m_Enabled = true;
    int16_t m_Short = -2;
    int32_t m_Int = 7;
    int64_t m_Long = 1 << 20;
    double m_Double = 0.5;
    SeedRef m_Owner;
    std::vector<SeedRef> m_Refs;
    std::vector<int32_t> m_Numbers{1, 2, 3};
    std::vector<std::string> m_Tags{"a", "bcd"};
    std::vector<SeedItem> m_Items{{"x", 1}, {"yy", 2}};
    std::map<std::string, int32_t> m_Map{{"k", 1}};
    std::vector<uint8_t> m_Image{1, 2, 3, 4, 5};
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
// An older layout of the same class: its files take the converting read.
struct SeedRecordOld
{
    std::vector<std::string> m_Tags{"old"};
    float m_Int = 3;
    uint8_t m_Short = 200;
    static const char* GetTypeString() { return "Record"; }
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(m_Tags, "m_Tags");
        t.Transfer(m_Int, "m_Int");
        t.Transfer(m_Short, "m_Short");
    }
};
}

int WriteSerializedFileSeeds(const std::string& folder)
{
    int written = 0;
    for (int version : {9, 10, 11, 13, 14, 15})
        for (bool trees : {true, false})
            for (bool big : {false, true})
                for (bool old : {false, true})
                {
                    if (old && !trees)
                        continue;
                    SerializedFileWriter::Settings s;
                    s.version = version;
                    s.typeTrees = trees;
                    s.bigEndian = big;
                    SerializedFileWriter w(s);
                    if (old)
                    {
                        SeedRecordOld a;
                        w.AddObject(1, 1001, a);
                        w.AddObject(3, 1001, a);
                    }
                    else
                    {
                        SeedRecord a, b;
                        b.m_Name = "second";
                        w.AddObject(1, 1001, a);
                        w.AddObject(2, 1001, b);
                    }
                    std::string name = folder + "/v" + std::to_string(version) + (trees ? "_trees" : "_plain") +
                                       (big ? "_big" : "_little") + (old ? "_old" : "") + ".bin";
                    written += w.WriteFile(name) ? 1 : 0;
                }
    return written;
}
