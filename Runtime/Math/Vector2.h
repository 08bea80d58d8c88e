// Two-component float vector (texture coordinates, screen positions).
#pragma once

#include <cmath>

// Plain value type that starts at zero. Arithmetic works per component and returns a new value, or
// changes this one in the compound forms.
struct Vector2f
{
    float x, y;

    Vector2f() : x(0.0f), y(0.0f) {}
    Vector2f(float inX, float inY) : x(inX), y(inY) {}

    // Treats x and y as two adjacent floats, so member order matters; i must be 0 or 1 and is not
    // checked.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    Vector2f operator+(const Vector2f& o) const { return Vector2f(x + o.x, y + o.y); }
    Vector2f operator-(const Vector2f& o) const { return Vector2f(x - o.x, y - o.y); }
    Vector2f operator-() const { return Vector2f(-x, -y); }
    Vector2f operator*(float s) const { return Vector2f(x * s, y * s); }
    Vector2f& operator+=(const Vector2f& o) { x += o.x; y += o.y; return *this; }
    Vector2f& operator-=(const Vector2f& o) { x -= o.x; y -= o.y; return *this; }
    Vector2f& operator*=(float s) { x *= s; y *= s; return *this; }
    // Exact comparison: 0 equals -0, and a NaN component makes a vector unequal even to itself.
    bool operator==(const Vector2f& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vector2f& o) const { return !(*this == o); }

    // The visitor sees x before y, by these names; reordering or renaming changes what it records.
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
    static const char* GetTypeString() { return "Vector2f"; }
};

inline float Dot(const Vector2f& a, const Vector2f& b) { return a.x * b.x + a.y * b.y; }
inline float SqrMagnitude(const Vector2f& v) { return Dot(v, v); }
inline float Magnitude(const Vector2f& v) { return std::sqrt(SqrMagnitude(v)); }
