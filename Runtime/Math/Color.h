// Colours: float RGBA for lighting maths, packed 8-bit RGBA for storage and vertex data.
#pragma once

#include <cstdint>
#include <cstring>

struct ColorRGBAf
{
    float r, g, b, a;

    ColorRGBAf() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    ColorRGBAf(float inR, float inG, float inB, float inA = 1.0f) : r(inR), g(inG), b(inB), a(inA) {}

    ColorRGBAf operator*(float s) const { return ColorRGBAf(r * s, g * s, b * s, a * s); }
    ColorRGBAf operator-() const { return ColorRGBAf(-r, -g, -b, -a); }
    bool operator==(const ColorRGBAf& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r");
        transfer.Transfer(g, "g");
        transfer.Transfer(b, "b");
        transfer.Transfer(a, "a");
    }
    static const char* GetTypeString() { return "ColorRGBA"; }
};

// Bytes r, g, b, a in this order in memory and in every stream, whatever the byte order of the
// machine or of the file.
struct Color32
{
    uint8_t r, g, b, a;

    Color32() : r(0), g(0), b(0), a(0) {}
    Color32(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA) : r(inR), g(inG), b(inB), a(inA) {}

    // The four bytes read as one little-endian word: r in bits 0-7, a in bits 24-31.
    uint32_t GetPacked() const { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24; }
    static Color32 FromPacked(uint32_t v) { return Color32(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)); }

    bool operator==(const Color32& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color32& o) const { return !(*this == o); }

    // Stored as one "unsigned int" whose bytes are r, g, b, a. A byte-swapping reader swaps the
    // word, so it is swapped back: the byte order never changes.
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        uint32_t rgba;
        std::memcpy(&rgba, &r, 4);
        transfer.Transfer(rgba, "rgba");
        if (transfer.IsReading())
        {
            bool swapped;
            if constexpr (requires { transfer.ConvertEndianess(); })
                swapped = transfer.ConvertEndianess();
            else if constexpr (requires { TransferFunction::IsSwapping(); })
                swapped = TransferFunction::IsSwapping();
            else
                swapped = (transfer.GetFlags() & 0x200) != 0; // the converting reader's swap option
            if (swapped)
                rgba = __builtin_bswap32(rgba);
            std::memcpy(&r, &rgba, 4);
        }
    }
    static const char* GetTypeString() { return "ColorRGBA"; }
};
static_assert(sizeof(Color32) == 4, "Color32 is four packed bytes");
