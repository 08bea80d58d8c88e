#include <gtest/gtest.h>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"

TEST(DynamicArray, GrowsByDoublingFromOne)
{
    dynamic_array<int> a(kMemDefault);
    const size_t expected[] = {1, 2, 4, 4, 8};
    for (size_t i = 0; i < 5; ++i)
    {
        *a.push_back_slot() = static_cast<int>(i);
        EXPECT_EQ(a.capacity(), expected[i]) << i;
    }
    EXPECT_EQ(a[4], 4);
}

TEST(DynamicArray, ReservingPastBorrowedStorageCopiesAndLeavesTheBufferAlone)
{
    int buffer[2] = {7, 8};
    {
        dynamic_array<int> a;
        a.assign_external(buffer, 2);
        EXPECT_FALSE(a.owns_data());
        a.push_back(9);
        EXPECT_TRUE(a.owns_data());
        EXPECT_EQ(a.size(), 3u);
        EXPECT_EQ(a[0], 7);
        a[0] = 1;
    }
    EXPECT_EQ(buffer[0], 7);
    {
        dynamic_array<int> b;
        b.assign_external(buffer, 2); // destroyed while still borrowing: frees nothing
    }
}

TEST(DynamicArray, HoldsNonTrivialElements)
{
    dynamic_array<std::string> a;
    for (int i = 0; i < 40; ++i)
        a.push_back(std::string(30, static_cast<char>('a' + i % 26)));
    a.erase(a.begin() + 1, a.begin() + 3);
    ASSERT_EQ(a.size(), 38u);
    EXPECT_EQ(a[1], std::string(30, 'd'));
    dynamic_array<std::string> copy(a);
    EXPECT_EQ(copy.back(), a.back());
}
