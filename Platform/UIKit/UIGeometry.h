// Points, sizes, rectangles and 2D affine transforms as the application kit passes them. Sizes
// and positions are in points; a screen's scale turns them into pixels.
#pragma once

#include <cmath>

struct CGPoint
{
    double x = 0.0, y = 0.0;
};

struct CGSize
{
    double width = 0.0, height = 0.0;
    bool operator==(const CGSize& o) const { return width == o.width && height == o.height; }
    bool operator!=(const CGSize& o) const { return !(*this == o); }
};

struct CGRect
{
    CGPoint origin;
    CGSize size;
};

// [a b 0; c d 0; tx ty 1], row vectors as the platform writes them.
struct CGAffineTransform
{
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;

    static CGAffineTransform Rotation(double radians)
    {
        CGAffineTransform t;
        t.a = std::cos(radians);
        t.b = std::sin(radians);
        t.c = -t.b;
        t.d = t.a;
        return t;
    }
    static CGAffineTransform Zero()
    {
        CGAffineTransform t;
        t.a = t.d = 0.0;
        return t;
    }
    // This transform followed by `next`.
    CGAffineTransform Then(const CGAffineTransform& n) const
    {
        CGAffineTransform r;
        r.a = a * n.a + b * n.c;
        r.b = a * n.b + b * n.d;
        r.c = c * n.a + d * n.c;
        r.d = c * n.b + d * n.d;
        r.tx = tx * n.a + ty * n.c + n.tx;
        r.ty = tx * n.b + ty * n.d + n.ty;
        return r;
    }
    // The inverse; a singular transform is returned unchanged, as the platform does.
    CGAffineTransform Inverted() const
    {
        const double det = a * d - b * c;
        if (det == 0.0)
            return *this;
        CGAffineTransform r;
        r.a = d / det;
        r.b = -b / det;
        r.c = -c / det;
        r.d = a / det;
        r.tx = -(tx * r.a + ty * r.c);
        r.ty = -(tx * r.b + ty * r.d);
        return r;
    }
};
