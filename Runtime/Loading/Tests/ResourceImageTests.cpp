#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Loading/ResourceImage.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"

namespace
{
void WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

TEST(ResourceImage, ReadsTheWholeFileIntoAnAlignedBuffer)
{
    ScratchFolder scratch;
    std::string path = scratch.Path() + "/level0.resG";
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 + 7);
    WriteBytes(path, bytes);
    ResourceImage image(path);
    ASSERT_TRUE(image.IsValid());
    ASSERT_EQ(image.GetSize(), bytes.size());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.GetData()) % 16, 0u);
    EXPECT_EQ(memcmp(image.GetData(), bytes.data(), bytes.size()), 0);

    WriteBytes(path, "");
    ResourceImage empty(path);
    EXPECT_TRUE(empty.IsValid());
    EXPECT_EQ(empty.GetSize(), 0u);
}

// The file shrinks between the length query and the read.
class ShortReadOperations : public WholeFileOperations
{
public:
    bool GetLength(const std::string&, uint64_t& length) override { length = 100; return true; }
    bool Read(const std::string&, uint64_t, uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        memset(buffer, 'a', 60);
        bytesRead = size < 60 ? size : 60;
        return true;
    }
};

class HugeFileOperations : public WholeFileOperations
{
public:
    bool GetLength(const std::string&, uint64_t& length) override { length = uint64_t(5) << 30; return true; }
    bool Read(const std::string&, uint64_t, uint64_t, void*, uint64_t&) override { ADD_FAILURE() << "read"; return false; }
};

TEST(ResourceImage, AFileThatCannotBeReadWholeIsAnErrorAndYieldsNoData)
{
    {
        LogCapture log;
        ResourceImage missing("/nonexistent/zavel/sharedassets0.assets.resS");
        EXPECT_FALSE(missing.IsValid());
        EXPECT_EQ(missing.GetData(), nullptr);
        EXPECT_EQ(missing.GetSize(), 0u);
        EXPECT_TRUE(log.Contains("Could not read resource file"));
    }
    {
        LogCapture log;
        ShortReadOperations shortRead;
        SetWholeFileOperations(&shortRead);
        ResourceImage image("level0.res");
        EXPECT_FALSE(image.IsValid());
        EXPECT_EQ(image.GetData(), nullptr);
        EXPECT_TRUE(log.Contains("read 60 of 100 bytes"));
    }
    {
        LogCapture log;
        HugeFileOperations huge;
        SetWholeFileOperations(&huge);
        ResourceImage image("level0.resG");
        EXPECT_FALSE(image.IsValid());
        EXPECT_TRUE(log.Contains("too large"));
    }
    SetWholeFileOperations(nullptr);
    EXPECT_EQ(&GetWholeFileOperations(), &GetPosixWholeFileOperations());
}
}
