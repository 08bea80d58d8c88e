// A float rectangle (x, y, width, height), serialized as "Rectf".
#pragma once

// Starts as an empty rectangle at the origin, compares by exact float equality, so a NaN field
// makes it unequal even to itself, and gives one field list to whatever transfer object the
// template is used with.
struct Rectf
{
    float x = 0, y = 0, width = 0, height = 0;

    Rectf() = default;
    Rectf(float inX, float inY, float inWidth, float inHeight) : x(inX), y(inY), width(inWidth), height(inHeight) {}
    bool operator==(const Rectf& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(width, "width");
        transfer.Transfer(height, "height");
    }
    static const char* GetTypeString() { return "Rectf"; }
};
