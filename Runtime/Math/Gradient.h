// Colour ramp: up to eight colour keys and eight alpha keys on a 16-bit time axis (0 = start,
// 65535 = end), in fixed storage. Keys are expected in ascending time order; nothing sorts them.
#pragma once

#include <cstdint>

#include "Runtime/Math/Color.h"

// Merged lookup table for per-particle evaluation. Colours are packed r | g << 8 | b << 16 | a << 24;
// times are 16-bit values in 32-bit words; factors[i + 1] is the 8.24 fixed-point reciprocal of
// the length of segment i (factors[0] is not written).
struct GradientFastTable
{
    uint32_t colors[16];
    uint32_t times[16];
    uint32_t factors[16];
    uint32_t count;
};

class Gradient
{
public:
    enum { kMaxNumKeys = 8 };

    Gradient();
    ~Gradient() {}

    // Slot i: r, g, b of colour key i and the alpha of alpha key i.
    Color32 m_Keys[kMaxNumKeys];
    uint16_t m_ColorTimes[kMaxNumKeys];
    uint16_t m_AlphaTimes[kMaxNumKeys];
    uint8_t m_NumColorKeys;
    uint8_t m_NumAlphaKeys;

    void BuildFastTable(GradientFastTable& table) const;

    // Brings key counts read from outside into 2..8; a gradient stored with one key holds that
    // key from start to end.
    void ValidateKeyCounts();

    template<class TransferFunction> void Transfer(TransferFunction& transfer);
};

template<class TransferFunction> void Gradient::Transfer(TransferFunction& transfer)
{
    static const char* const kKeyNames[kMaxNumKeys] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
    static const char* const kColorTimeNames[kMaxNumKeys] = {"ctime0", "ctime1", "ctime2", "ctime3", "ctime4", "ctime5", "ctime6", "ctime7"};
    static const char* const kAlphaTimeNames[kMaxNumKeys] = {"atime0", "atime1", "atime2", "atime3", "atime4", "atime5", "atime6", "atime7"};
    const int kFieldMetaFlags = 1;
    for (int i = 0; i < kMaxNumKeys; ++i)
        transfer.Transfer(m_Keys[i], kKeyNames[i], kFieldMetaFlags);
    for (int i = 0; i < kMaxNumKeys; ++i)
        transfer.Transfer(m_ColorTimes[i], kColorTimeNames[i], kFieldMetaFlags);
    for (int i = 0; i < kMaxNumKeys; ++i)
        transfer.Transfer(m_AlphaTimes[i], kAlphaTimeNames[i], kFieldMetaFlags);
    transfer.Transfer(m_NumColorKeys, "m_NumColorKeys", kFieldMetaFlags);
    transfer.Transfer(m_NumAlphaKeys, "m_NumAlphaKeys", kFieldMetaFlags);
    transfer.Align();
    if (transfer.IsReading())
        ValidateKeyCounts();
}
