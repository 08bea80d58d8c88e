/*
 * A single shared indicator is created, attached to a parent and released here. While it exists,
 * another show call returns at once, so a different style takes a hide first. The constructor's
 * square frame supplies the size that LayoutSubviews keeps when it moves the origin.
 */
#include "Classes/UI/ActivityIndicator.h"

#include <memory>

namespace
{
std::shared_ptr<ActivityIndicator> s_Indicator;
}

ActivityIndicator::ActivityIndicator(int style) : m_Style(style)
{
    double side = style == 0 ? 37.0 : 20.0;
    SetFrame(CGRect{CGPoint(), CGSize{side, side}});
}

void ActivityIndicator::Show(UIView* parent)
{
    // shared_from_this needs an owning shared_ptr, so Show must run on an object made as
    // ShowActivityIndicator makes it.
    parent->AddSubview(shared_from_this());
    m_Animating = true;
    SetNeedsLayout();
}

void ActivityIndicator::LayoutSubviews()
{
    UIView* parent = GetSuperview();
    if (parent == nullptr)
        return;
    CGRect bounds = parent->GetBounds();
    CGSize size = GetFrame().size;
    // In a 320 by 480 parent, a 37-point square gets the origin 141.5, 221.5.
    SetFrame(CGRect{CGPoint{bounds.size.width / 2 - size.width / 2, bounds.size.height / 2 - size.height / 2}, size});
}

CGPoint ActivityIndicator::GetCenter() const
{
    const CGRect& f = GetFrame();
    return CGPoint{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
}

void ShowActivityIndicator(UIView* parent, int style)
{
    if (s_Indicator || style < 0 || parent == nullptr)
        return;
    s_Indicator = std::make_shared<ActivityIndicator>(style);
    s_Indicator->contentScaleFactor = UIScreen::MainScreen().scale;
    s_Indicator->Show(parent);
}

void HideActivityIndicator()
{
    if (!s_Indicator)
        return;
    s_Indicator->StopAnimating();
    s_Indicator->RemoveFromSuperview();
    s_Indicator.reset();
}

ActivityIndicator* GetActivityIndicator() { return s_Indicator.get(); }
