// The record the serialized-file fuzz seeds hold and the fuzz target reads back: one shape, so
// that mutations of the seeds reach every pass.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Runtime/Serialization/SerializeTraits.h"

struct FuzzRef
{
    int32_t m_InstanceID = 0;
    static const char* GetTypeString() { return "PPtr<Object>"; }
    // The id goes through TransferReferenceIDs, not as a plain integer field.
    template<class TF> void Transfer(TF& t) { TransferReferenceIDs(t, m_InstanceID); }
};

// Stays an aggregate: FuzzRecord sets up its items as {"x", 1} by member order, so a constructor
// or swapped members would break that.
struct FuzzItem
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

struct FuzzRecord
{
    std::string m_Name = "seed";
    bool m_Enabled = true;
    int16_t m_Short = -2;
    int32_t m_Int = 7;
    int64_t m_Long = 1 << 20;
    double m_Double = 0.5;
    FuzzRef m_Owner;
    std::vector<FuzzRef> m_Refs;
    std::vector<int32_t> m_Numbers{1, 2, 3};
    std::vector<std::string> m_Tags{"a", "bcd"};
    std::vector<FuzzItem> m_Items{{"x", 1}, {"yy", 2}};
    std::map<std::string, int32_t> m_Map{{"k", 1}};
    std::vector<uint8_t> m_Image{1, 2, 3, 4, 5};
    static const char* GetTypeString() { return "Record"; }
    // The order of the calls is the stored order. Seeds written without type trees can only be
    // read back by the same order, so a change here needs new seeds.
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(m_Name, "m_Name");
        t.Align();
        t.Transfer(m_Enabled, "m_Enabled");
        t.Transfer(m_Short, "m_Short");
        // The bool and the short take 1 + 2 bytes; the padding brings the int back to a 4-byte
        // boundary.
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
        // When writing, this is the image's length, 5 by default. When reading, TransferTypeless
        // replaces it with the stored length, and the vector must be resized to that before the
        // data call fills it.
        uint32_t size = uint32_t(m_Image.size());
        t.TransferTypeless(&size, "m_Image");
        if (t.IsReading())
            m_Image.resize(size);
        t.TransferTypelessData(size, m_Image.empty() ? nullptr : m_Image.data());
    }
};
