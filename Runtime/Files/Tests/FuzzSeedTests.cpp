// Writes archives of every form and codec into $ZAVEL_FILES_SEED_DIR as seeds for the archive
// reader fuzz target; without the variable only checks that every seed is produced.
#include "Runtime/Files/Tests/FilesTestSupport.h"

TEST_F(FilesTest, ArchiveFuzzSeeds)
{
    const char* out = getenv("ZAVEL_FILES_SEED_DIR");
    // The contents total 3700 bytes, more than one block of either size in the seed table, and the
    // last node is empty.
    std::vector<TestNode> nodes = {{"CAB-1/level0", PatternBytes(3000, 1, true)},
                                   {"CAB-1/a.assets", PatternBytes(700, 2, false)},
                                   {"CAB-1/dir", {}}};
    struct Seed { const char* name; int compression; uint32_t block; bool streamed, atStart, web; };
    const Seed seeds[] = {{"stored", 0, 1024, false, false, false}, {"lz4", 2, 1024, false, true, false},
                          {"lzma", 1, 2048, false, false, false}, {"streamed", 0, 0, true, false, false},
                          {"web_signature", 2, 1024, false, false, true}};
    for (const Seed& s : seeds)
    {
        // Without the variable the seeds land in the test's own folder, which TearDown removes.
        std::string path = (out ? std::string(out) : m_Dir) + "/" + s.name + ".bundle";
        // The first failure ends the test, so later seeds are not written; the streamed name tells
        // which one failed.
        ASSERT_TRUE(WriteArchive(path, nodes, s.compression, s.block, s.streamed, s.atStart, s.web)) << s.name;
    }
    std::string dir = out ? std::string(out) : m_Dir;
    // These forms have builders of their own, so they stand outside the table and are written as
    // whole byte arrays.
    ASSERT_TRUE(WriteFileBytes(dir + "/web_lzma.bundle", BuildWebForm(true, nodes)));
    ASSERT_TRUE(WriteFileBytes(dir + "/web_v5.bundle", BuildWebForm(true, nodes, 5)));
    ASSERT_TRUE(WriteFileBytes(dir + "/raw.bundle", BuildWebForm(false, nodes, 1)));
    ASSERT_TRUE(WriteFileBytes(dir + "/table.bundle", BuildTableForm(nodes, 1000)));
}
