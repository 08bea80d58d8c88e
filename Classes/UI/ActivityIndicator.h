// The spinning indicator shown on the splash while the engine starts, when the bundle's
// "Zavel_LoadingActivityIndicatorStyle" asks for one. One exists at a time. Main thread only.
#pragma once

#include "Platform/UIKit/UIViews.h"

class ActivityIndicator : public UIView
{
public:
    // Platform styles: 0 large white (37 points), 1 white and 2 gray (20 points).
    explicit ActivityIndicator(int style);
    // Joins the parent and starts spinning.
    void Show(UIView* parent);
    // Centred in the parent.
    void LayoutSubviews() override;
    void StopAnimating() { m_Animating = false; }
    bool IsAnimating() const { return m_Animating; }
    int GetStyle() const { return m_Style; }
    CGPoint GetCenter() const;

private:
    int m_Style;
    bool m_Animating = false;
};

// Does nothing when an indicator exists or the style is negative (no style in the bundle).
void ShowActivityIndicator(UIView* parent, int style);
void HideActivityIndicator();
ActivityIndicator* GetActivityIndicator();
