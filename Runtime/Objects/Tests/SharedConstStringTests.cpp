#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Objects/SharedConstString.h"
#include "Runtime/Serialization/TypeTree.h"

namespace
{
bool InsideCommonBlock(const char* p)
{
    return p >= GetCommonStringsBuffer() && p < GetCommonStringsBuffer() + GetCommonStringsBufferSize();
}

TEST(SharedConstStringTest, CommonStringsAndTheEmptyTextAllocateNothing)
{
    for (const char* text : {"UInt8", "AABB", "Vector4f", "m_Name", ""})
    {
        SharedConstString s(text, strlen(text), kMemDirector);
        EXPECT_TRUE(InsideCommonBlock(s.c_str())) << text;
        EXPECT_STREQ(s.c_str(), text);
        EXPECT_EQ(s.GetReferenceCount(), 0u);
        EXPECT_EQ(s.GetLabel(), kMemString);
    }
    SharedConstString prefix("UInt", 4, kMemDirector); // a prefix of a common string is not one
    EXPECT_FALSE(InsideCommonBlock(prefix.c_str()));
    SharedConstString none;
    EXPECT_STREQ(none.c_str(), "");
    EXPECT_TRUE(none.empty());
}

TEST(SharedConstStringTest, CopiesShareOneAllocationWithItsLabel)
{
    SharedConstString a("Taxi Driver", 11, kMemDirector);
    EXPECT_EQ(a.GetReferenceCount(), 1u);
    EXPECT_EQ(a.GetLabel(), kMemDirector);
    {
        SharedConstString b(a);
        SharedConstString c;
        c = b;
        EXPECT_TRUE(c.SharesStorageWith(a));
        EXPECT_EQ(a.GetReferenceCount(), 3u);
        const SharedConstString& same = c;
        c = same; // self-assignment keeps the count
        EXPECT_EQ(a.GetReferenceCount(), 3u);
    }
    EXPECT_EQ(a.GetReferenceCount(), 1u);
    EXPECT_TRUE(a.Equals("Taxi Driver", 11));
    a.Assign("Cab", kMemDirector);
    EXPECT_EQ(a.length(), 3u);
}

// A handle given a piece of its own text: the old text is read before it is released.
TEST(SharedConstStringTest, AssigningPartOfItsOwnTextKeepsTheCharacters)
{
    SharedConstString a("Taxi Driver", 11, kMemDirector);
    a.Assign(a.c_str() + 5, 6, kMemDirector);
    EXPECT_STREQ(a.c_str(), "Driver");
    EXPECT_EQ(a.GetReferenceCount(), 1u);
    a.Assign(a.c_str(), 0, kMemDirector);
    EXPECT_TRUE(a.IsCommonString());
    EXPECT_TRUE(a.empty());
}

// The count has 16 bits next to the label: the 65536th handle used to carry into the label and a
// later release freed the text while handles still used it (and with a wrong label).
TEST(SharedConstStringTest, CountSaturatesInsteadOfOverflowingIntoTheLabel)
{
    SharedConstString original("Passenger", 9, kMemDirector);
    std::vector<SharedConstString> copies(70000);
    for (SharedConstString& c : copies)
        c = original;
    EXPECT_EQ(original.GetReferenceCount(), SharedConstString::kMaxReferences);
    EXPECT_EQ(original.GetLabel(), kMemDirector);
    EXPECT_FALSE(copies.back().SharesStorageWith(original)) << "copies past the limit get their own text";
    EXPECT_EQ(copies.back().GetLabel(), kMemDirector);

    copies.resize(65534 - 10); // the shared ones released down to 10 + 1
    EXPECT_EQ(original.GetReferenceCount(), 65534u - 10u + 1u);
    copies.clear();
    EXPECT_EQ(original.GetReferenceCount(), 1u);
    EXPECT_STREQ(original.c_str(), "Passenger");
}

TEST(SharedConstStringTest, CopiesOnManyThreadsKeepTheCount)
{
    SharedConstString original("Downtown district", 17, kMemDirector);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&original] {
            for (int i = 0; i < 5000; ++i)
            {
                SharedConstString copy(original);
                ASSERT_STREQ(copy.c_str(), "Downtown district");
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(original.GetReferenceCount(), 1u);
}
}
