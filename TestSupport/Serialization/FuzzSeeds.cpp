// The serialized-file fuzzing seeds: every format version from 2 to 15 (below 9 with the
// metadata at the end of the file), both byte orders, with and without type trees, and an older
// layout that takes the converting read. Written by the serialized_file_seeds tool.
#include "TestSupport/Serialization/FuzzSeeds.h"

#include <vector>

#include "TestSupport/Serialization/FuzzRecord.h"
#include "TestSupport/Serialization/SerializedFileWriter.h"

namespace
{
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
    for (int version : {2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15})
        for (bool trees : {true, false})
            for (bool big : {false, true})
                for (bool old : {false, true})
                {
                    // Without trees the reader needs the current layout and, to check the engine
                    // version, a version that stores one (7 and above).
                    if ((old || version < 7) && !trees)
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
                        FuzzRecord a, b;
                        b.m_Name = "second";
                        w.AddObject(1, 1001, a);
                        w.AddObject(2, 1001, b);
                    }
                    const uint32_t guid[4] = {1, 2, 3, 4};
                    w.AddExternal("Assets/Other.assets", guid, 3);
                    std::string name = folder + "/v" + std::to_string(version) + (trees ? "_trees" : "_plain") +
                                       (big ? "_big" : "_little") + (old ? "_old" : "") + ".bin";
                    written += w.WriteFile(name) ? 1 : 0;
                }
    return written;
}
