// Small structures with transfer bodies, shaped like engine classes, for the pass tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialization/SerializeTraits.h"

// A reference to another object, as engine references are written.
struct TestPPtr
{
    int32_t m_InstanceID = 0;
    static const char* GetTypeString() { return "PPtr<Object>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        PPtrIDs ids;
        // ids is only a local, so its values must be in place before the two transfers when
        // writing, and must be turned back into m_InstanceID after them when reading. That is why
        // the pair of calls has to enclose both fields.
        transfer.BeginPPtr(m_InstanceID, ids);
        transfer.Transfer(ids.fileID, "m_FileID", kHideInEditorMask);
        transfer.Transfer(ids.pathID, "m_PathID", kHideInEditorMask);
        transfer.EndPPtr(m_InstanceID, ids);
    }
    bool operator==(const TestPPtr& o) const { return m_InstanceID == o.m_InstanceID; }
    // Orders by instance id alone, in line with the equality above, so references can serve as
    // keys in sorted containers.
    bool operator<(const TestPPtr& o) const { return m_InstanceID < o.m_InstanceID; }
};

struct TestHash
{
    uint8_t bytes[16] = {};
    static const char* GetTypeString() { return "Hash128"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { TransferHash128Bytes(bytes, transfer); }
};

struct TestPoint
{
    // Two floats and no padding make 8 stored bytes; the file tests rely on that size when they
    // patch or check object sizes.
    float x = 0, y = 0;
    static const char* GetTypeString() { return "Vector2f"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
    bool operator==(const TestPoint& o) const { return x == o.x && y == o.y; }
};

struct TestNamed
{
    std::string m_Name;
    int32_t m_Value = 0;
    static const char* GetTypeString() { return "NamedThing"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Name, "m_Name");
        // Without this, a name of three letters such as "one" would leave m_Value at an unaligned
        // offset.
        transfer.Align();
        transfer.Transfer(m_Value, "m_Value");
    }
    bool operator==(const TestNamed& o) const { return m_Name == o.m_Name && m_Value == o.m_Value; }
};

// Every kind of field the passes know.
struct TestRecord
{
    std::string m_Name;
    bool m_Enabled = false;
    uint8_t m_Byte = 0;
    int16_t m_Short = 0;
    int32_t m_Int = 0;
    uint32_t m_UInt = 0;
    int64_t m_Long = 0;
    float m_Float = 0;
    double m_Double = 0;
    TestHash m_Hash;
    TestPPtr m_Owner;
    std::vector<TestPPtr> m_Refs;
    dynamic_array<int32_t> m_Numbers;
    std::vector<std::string> m_Tags;
    std::vector<TestNamed> m_Items;
    std::vector<TestPoint> m_Points;
    std::map<std::string, int32_t> m_Map;
    std::vector<uint8_t> m_Image;

    static const char* GetTypeString() { return "TestRecord"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_Name, "m_Name");
        transfer.Align();
        transfer.Transfer(m_Enabled, "m_Enabled");
        transfer.Transfer(m_Byte, "m_Byte");
        transfer.Transfer(m_Short, "m_Short");
        // The bool, the byte and the short take 1 + 1 + 2 = 4 bytes after an aligned name, so this
        // adds no padding as long as those fields stay as they are.
        transfer.Align();
        transfer.Transfer(m_Int, "m_Int");
        transfer.Transfer(m_UInt, "m_UInt");
        transfer.Transfer(m_Long, "m_Long");
        transfer.Transfer(m_Float, "m_Float");
        transfer.Transfer(m_Double, "m_Double");
        transfer.Transfer(m_Hash, "m_Hash");
        transfer.Transfer(m_Owner, "m_Owner", kStrongPPtrMask);
        transfer.Transfer(m_Refs, "m_Refs");
        transfer.Transfer(m_Numbers, "m_Numbers");
        transfer.Transfer(m_Tags, "m_Tags");
        transfer.Transfer(m_Items, "m_Items");
        transfer.Transfer(m_Points, "m_Points");
        transfer.Transfer(m_Map, "m_Map");
        // When writing, this is the real length; when reading, TransferTypeless replaces it with
        // the stored one. The array must be resized between the two calls, because the data call
        // fills memory that already has to exist.
        uint32_t size = uint32_t(m_Image.size());
        transfer.TransferTypeless(&size, "m_Image");
        if (transfer.IsReading())
            m_Image.resize(size);
        // An empty image passes null together with a size of 0.
        transfer.TransferTypelessData(size, m_Image.empty() ? nullptr : m_Image.data());
    }

    // Picks values that expose mistakes in width or sign: 200 does not fit a signed byte, m_UInt
    // is above the signed 32-bit maximum, and m_Long is negative and needs more than 32 bits. The
    // lists include an empty string and a null reference, and the image's five bytes do not fill a
    // multiple of four.
    void Fill()
    {
        m_Name = "abc";
        m_Enabled = true;
        m_Byte = 200;
        m_Short = -3;
        m_Int = -123456;
        m_UInt = 0xDEADBEEF;
        m_Long = -0x123456789ALL;
        // Both this and m_Double have exact binary forms, so comparing with == after a round trip
        // is reliable.
        m_Float = 1.5f;
        m_Double = -2.25;
        for (int i = 0; i < 16; ++i)
            m_Hash.bytes[i] = uint8_t(i * 7);
        m_Owner.m_InstanceID = 42;
        m_Refs = {TestPPtr{4}, TestPPtr{0}, TestPPtr{-8}};
        m_Numbers = {1, -2, 3};
        m_Tags = {"", "x", "hello"};
        m_Items = {TestNamed{"one", 1}, TestNamed{"three", 3}};
        m_Points = {TestPoint{1, 2}, TestPoint{3, 4}};
        m_Map = {{"a", 1}, {"bb", 2}};
        m_Image = {9, 8, 7, 6, 5};
    }

    bool operator==(const TestRecord& o) const
    {
        // Covers each field that Transfer handles. A new field has to be added to Transfer, Fill
        // and this comparison, or its loss would go unnoticed. The four-iterator std::equal also
        // compares lengths, so a shortened m_Numbers does not pass as equal.
        return m_Name == o.m_Name && m_Enabled == o.m_Enabled && m_Byte == o.m_Byte && m_Short == o.m_Short &&
               m_Int == o.m_Int && m_UInt == o.m_UInt && m_Long == o.m_Long && m_Float == o.m_Float &&
               m_Double == o.m_Double && memcmp(m_Hash.bytes, o.m_Hash.bytes, 16) == 0 && m_Owner == o.m_Owner &&
               m_Refs == o.m_Refs && std::equal(m_Numbers.begin(), m_Numbers.end(), o.m_Numbers.begin(), o.m_Numbers.end()) &&
               m_Tags == o.m_Tags && m_Items == o.m_Items && m_Points == o.m_Points && m_Map == o.m_Map && m_Image == o.m_Image;
    }
};
