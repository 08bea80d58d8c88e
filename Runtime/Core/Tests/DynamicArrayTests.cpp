/*
 * Checks how dynamic_array grows, when it owns its storage and how braces are read. The tests
 * push, assign or reserve, then look at size, capacity, ownership and contents. Several begin on a
 * caller's buffer, which growth must copy from and leave unchanged.
 */
#include <gtest/gtest.h>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"

TEST(DynamicArray, GrowsByDoublingFromOne)
{
    dynamic_array<int> a(kMemDefault);
    // Capacity after each of five pushes: the third doubles 2 to 4, the fourth fits, the fifth
    // doubles 4 to 8.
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
        // The two borrowed slots are full, so this push moves the array to storage of its own; the
        // write to a[0] below then cannot reach buffer.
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
    // Removes the half-open range of indices 1 and 2, the 'b' and 'c' strings, so 'd' slides down
    // to index 1 and 38 remain.
    a.erase(a.begin() + 1, a.begin() + 3);
    ASSERT_EQ(a.size(), 38u);
    EXPECT_EQ(a[1], std::string(30, 'd'));
    dynamic_array<std::string> copy(a);
    EXPECT_EQ(copy.back(), a.back());
}

TEST(DynamicArray, GrowingFromBorrowedStorageLeavesItsElementsIntact)
{
    std::string owner[2] = {std::string(40, 'x'), std::string(40, 'y')};
    {
        dynamic_array<std::string> a;
        a.assign_external(owner, 2);
        a.push_back(std::string(40, 'v')); // grows: copies, the buffer keeps its strings
        EXPECT_TRUE(a.owns_data());
        EXPECT_EQ(a[0], std::string(40, 'x'));
        EXPECT_EQ(a[2], std::string(40, 'v'));
        EXPECT_EQ(owner[0], std::string(40, 'x'));
        EXPECT_EQ(owner[1], std::string(40, 'y'));
    }
}

TEST(DynamicArray, PushingAnElementOfItselfWhileGrowingCopiesItFirst)
{
    dynamic_array<std::string> a;
    a.emplace_back(50, 'q');
    for (int i = 0; i < 6; ++i)
    {
        // The argument refers into the storage that growth replaces. This line grows at the second
        // element, the push below at the third, fifth and ninth, so both paths must take their
        // copy before the old block goes.
        a.emplace_back(a[0]);
        a.push_back(a[0]);
    }
    for (const std::string& s : a)
        EXPECT_EQ(s, std::string(50, 'q'));
    dynamic_array<int> b;
    b.push_back(3);
    b.resize_initialized(100, b[0]);
    EXPECT_EQ(b[99], 3);
}

TEST(DynamicArray, OverAlignedElementsAndImpossibleReservations)
{
    struct alignas(64) Wide { char bytes[64]; };
    dynamic_array<Wide> a;
    for (int i = 0; i < 5; ++i)
        a.push_back(Wide{});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % 64, 0u);
    dynamic_array<int> b;
    b.push_back(1);
    // This many four-byte ints exceeds what size_t can count, so reserve must return false and
    // keep the existing element.
    EXPECT_FALSE(b.reserve(SIZE_MAX / 2));
    EXPECT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], 1);
}

TEST(DynamicArray, BracedLabelIsALabelNotAnElement)
{
    // Read as a list, these braces would make a one-element array instead of an empty one with
    // that label.
    dynamic_array<uint8_t> a{kMemFile};
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.get_memory_label(), kMemFile);
    dynamic_array<int> b(kMemDefault, {3, 4});
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1], 4);
}

TEST(DynamicArray, BracedListAssignsElements)
{
    dynamic_array<int> a(kMemDefault);
    a = {1, -2, 3};
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1], -2);
    EXPECT_EQ(a.get_memory_label(), kMemDefault);
}
