/*
 * Keeps the screens, the view tree, the key window and one shared record of interface state. A
 * superview owns its subviews through shared pointers, while the raw pointer back up is cleared on
 * removal or when the superview dies. A change of size marks a view, and LayoutIfNeeded later lays
 * the tree out from the top down. Rotation ends in UIWindow::RotateInterfaceTo, which updates the
 * shared orientation and resizes the window around the root controller's callbacks. The statics
 * have no lock, so all of this belongs on one thread.
 */
#include "Platform/UIKit/UIViews.h"

#include <algorithm>
#include <cmath>

#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace
{
std::unique_ptr<UIScreen> s_MainScreen;
std::vector<std::unique_ptr<UIScreen>> s_ExternalScreens;
UIWindow* s_KeyWindow = nullptr;
// Raised and lowered by the UIWindow constructor and destructor; the launch orientation can be set
// only while it is zero.
int s_LiveWindows = 0;
UIInterfaceState s_Interface;

// Points per pixel as the phones of that density have it.
float ScaleForDpi(float dpi) { return dpi >= 400.0f ? 3.0f : 2.0f; }
}

// =====================================================================================
// [SECTION] Screens and interface state
// =====================================================================================
UIScreen& UIScreen::MainScreen()
{
    // Built once from the device profile; a later change of profile shows only after
    // ResetScreensForTests.
    if (!s_MainScreen)
    {
        const DeviceProfile& p = GetDeviceProfile();
        s_MainScreen.reset(new UIScreen());
        UIScreen& s = *s_MainScreen;
        s.scale = s.nativeScale = ScaleForDpi(p.dpi);
        s.preferredModeSize = CGSize{(double)p.screenWidth, (double)p.screenHeight};
        s.currentModeSize = s.preferredModeSize;
        // Mode sizes are in pixels, bounds in whole points: 1000 pixels at 420 dpi have scale 3
        // and give 333 points, the fraction dropped.
        s.bounds.size = CGSize{std::floor(p.screenWidth / s.scale), std::floor(p.screenHeight / s.scale)};
    }
    return *s_MainScreen;
}

const char* const kUIScreenDidConnectNotification = "UIScreenDidConnectNotification";
const char* const kUIScreenDidDisconnectNotification = "UIScreenDidDisconnectNotification";

std::vector<UIScreen*> UIScreen::Screens()
{
    std::vector<UIScreen*> screens{&MainScreen()};
    for (const std::unique_ptr<UIScreen>& s : s_ExternalScreens)
        screens.push_back(s.get());
    return screens;
}

UIScreen* UIScreen::Connect(const CGSize& pixelSize, float scale)
{
    std::unique_ptr<UIScreen> screen(new UIScreen());
    // A zero or negative scale becomes 1, which also keeps the divisions below valid.
    screen->scale = screen->nativeScale = scale > 0 ? scale : 1.0f;
    screen->preferredModeSize = screen->currentModeSize = pixelSize;
    screen->bounds.size = CGSize{std::floor(pixelSize.width / screen->scale), std::floor(pixelSize.height / screen->scale)};
    UIScreen* s = screen.get();
    s_ExternalScreens.push_back(std::move(screen));
    // Posted once the screen is listed, so an observer that calls Screens finds it.
    NotificationCenter::Default().Post(kUIScreenDidConnectNotification, s);
    return s;
}

void UIScreen::Disconnect(UIScreen* screen)
{
    auto it = std::find_if(s_ExternalScreens.begin(), s_ExternalScreens.end(),
                           [screen](const std::unique_ptr<UIScreen>& s) { return s.get() == screen; });
    // The main screen is not in this list, so passing it, null or an unknown pointer does nothing.
    if (it == s_ExternalScreens.end())
        return;
    // Posted while the screen still exists, so observers can read it; the erase below destroys it
    // and leaves their pointers dangling.
    NotificationCenter::Default().Post(kUIScreenDidDisconnectNotification, screen);
    s_ExternalScreens.erase(std::find_if(s_ExternalScreens.begin(), s_ExternalScreens.end(),
                                         [screen](const std::unique_ptr<UIScreen>& s) { return s.get() == screen; }));
}

void ResetScreensForTests()
{
    s_ExternalScreens.clear();
    s_MainScreen.reset();
}

UIInterfaceState& GetUIInterfaceState() { return s_Interface; }
void ResetUIInterfaceStateForTests() { s_Interface = UIInterfaceState(); }

bool SetLaunchInterfaceOrientation(int orientation)
{
    // With a window alive the orientation has to change through RotateInterfaceTo, which resizes
    // the window as well.
    if (orientation < 1 || orientation > 4 || s_LiveWindows != 0)
        return false;
    s_Interface.statusBarOrientation = orientation;
    return true;
}

CGRect InterfaceOrientedBounds(const UIScreen& screen)
{
    const CGSize s = screen.bounds.size;
    const bool landscape = IsLandscapeOrientation(s_Interface.statusBarOrientation);
    // Sorting the sides makes the result independent of how the screen reports them: 375 by 812
    // and 812 by 375 both give 812 by 375 in landscape.
    const double longSide = std::max(s.width, s.height), shortSide = std::min(s.width, s.height);
    return CGRect{screen.bounds.origin, landscape ? CGSize{longSide, shortSide} : CGSize{shortSide, longSide}};
}

CGAffineTransform InterfaceRotationTransform(int orientation)
{
    switch (orientation)
    {
    case kUIInterfaceOrientationPortraitUpsideDown: return CGAffineTransform::Rotation(M_PI);
    case kUIInterfaceOrientationLandscapeRight: return CGAffineTransform::Rotation(M_PI / 2);
    case kUIInterfaceOrientationLandscapeLeft: return CGAffineTransform::Rotation(-M_PI / 2);
    default: return CGAffineTransform();
    }
}

// =====================================================================================
// [SECTION] Views
// =====================================================================================
UIView::UIView(const CGRect& frame) : m_Frame(frame) {}

UIView::~UIView()
{
    // A subview may outlive this view through another reference and must not point to a destroyed
    // parent.
    for (auto& v : m_Subviews)
        v->m_Superview = nullptr;
}

void UIView::SetFrame(const CGRect& frame)
{
    // Moving a view, or setting the same frame again, does not ask for layout.
    const bool resized = frame.size != m_Frame.size;
    m_Frame = frame;
    if (resized)
        m_NeedsLayout = true;
}

void UIView::AddSubview(const std::shared_ptr<UIView>& view)
{
    if (!view || view.get() == this)
        return;
    std::shared_ptr<UIView> keep = view;
    // A view that is already a subview here goes to the end of the list, which is the front.
    view->RemoveFromSuperview();
    view->m_Superview = this;
    m_Subviews.push_back(view);
    m_NeedsLayout = true;
}

void UIView::RemoveFromSuperview()
{
    UIView* parent = m_Superview;
    if (parent == nullptr)
        return;
    m_Superview = nullptr;
    auto& list = parent->m_Subviews;
    // Erasing may drop the last reference to this view: nothing of it is touched afterwards.
    auto it = std::find_if(list.begin(), list.end(), [this](const std::shared_ptr<UIView>& v) { return v.get() == this; });
    if (it != list.end())
        list.erase(it);
}

void UIView::BringSubviewToFront(UIView* view)
{
    auto it = std::find_if(m_Subviews.begin(), m_Subviews.end(), [view](const std::shared_ptr<UIView>& v) { return v.get() == view; });
    if (it == m_Subviews.end())
        return;
    // Holds the view while it is out of the list. Bringing a to the front of a, b, c gives b, c,
    // a.
    std::shared_ptr<UIView> keep = *it;
    m_Subviews.erase(it);
    m_Subviews.push_back(keep);
}

void UIView::LayoutIfNeeded()
{
    if (m_NeedsLayout)
    {
        // Cleared first, so that a request made during the layout, such as by AddSubview, is kept
        // and not lost.
        m_NeedsLayout = false;
        LayoutSubviews();
    }
    // A copy: layout may add or remove subviews.
    std::vector<std::shared_ptr<UIView>> subviews = m_Subviews;
    // Descends even when this view needed no layout, since a descendant may be marked on its own.
    // Sizes set by the parent's layout are taken up in the same call.
    for (auto& v : subviews)
        v->LayoutIfNeeded();
}

void UIView::LayoutSubviews()
{
    const int fill = kUIViewAutoresizingFlexibleWidth | kUIViewAutoresizingFlexibleHeight;
    // Both flexible bits are required; a view with only one of them keeps its frame.
    for (auto& v : m_Subviews)
        if ((v->autoresizingMask & fill) == fill)
            v->SetFrame(GetBounds());
}

std::shared_ptr<UIView> UIView::SnapshotViewAfterScreenUpdates(bool)
{
    std::shared_ptr<UIView> snapshot = std::make_shared<UIView>(m_Frame);
    snapshot->isSnapshot = true;
    snapshot->contentScaleFactor = contentScaleFactor;
    return snapshot;
}

// =====================================================================================
// [SECTION] View controllers
// =====================================================================================
void UIViewControllerTransitionCoordinator::AnimateAlongside(std::function<void()> animation, std::function<void()> completion)
{
    // Empty functions are dropped here, since calling one later would throw.
    if (animation)
        m_Animations.push_back(std::move(animation));
    if (completion)
        m_Completions.push_back(std::move(completion));
}

void UIViewControllerTransitionCoordinator::RunAnimations()
{
    // Moving the list out empties the member, so each function runs once and may register another
    // without disturbing the vector being walked. RunCompletions does the same.
    auto list = std::move(m_Animations);
    for (auto& f : list)
        f();
}

void UIViewControllerTransitionCoordinator::RunCompletions()
{
    auto list = std::move(m_Completions);
    for (auto& f : list)
        f();
}

UIViewController::~UIViewController() = default;

int UIViewController::GetInterfaceOrientation() const { return s_Interface.statusBarOrientation; }

void UIViewController::AttemptRotationToDeviceOrientation()
{
    UIWindow* window = UIWindow::GetKeyWindow();
    if (window == nullptr || !window->GetRootViewController())
        return;
    UIViewController& root = *window->GetRootViewController();
    if (!root.ShouldAutorotate())
        return;
    const int mask = root.SupportedInterfaceOrientations();
    int target = s_Interface.deviceOrientation;
    // Bit n of the mask stands for orientation n. A device orientation that is not allowed leaves
    // the interface alone if its present one is; otherwise the lowest allowed one is taken. With
    // mask 24 (bits 3 and 4) and both orientations at 1, the target is 3.
    if (!(mask & (1 << target)))
    {
        if (mask & (1 << s_Interface.statusBarOrientation))
            return;
        target = 0;
        for (int o = 1; o <= 4 && target == 0; ++o)
            if (mask & (1 << o))
                target = o;
        if (target == 0)
            return;
    }
    window->RotateInterfaceTo(target);
}

// =====================================================================================
// [SECTION] Windows
// =====================================================================================
UIWindow::UIWindow(const CGRect& frame) : UIView(frame) { ++s_LiveWindows; }

UIWindow::~UIWindow()
{
    --s_LiveWindows;
    if (s_KeyWindow == this)
        s_KeyWindow = nullptr;
}

void UIWindow::SetRootViewController(const std::shared_ptr<UIViewController>& controller)
{
    if (controller == m_Root)
        return;
    // Keeps the old controller alive after m_Root is replaced, for its ViewDidDisappear call.
    std::shared_ptr<UIViewController> old = m_Root;
    if (old)
        old->ViewWillDisappear(false);
    if (controller)
        controller->ViewWillAppear(false);
    // The old view is removed only if it still sits directly in this window and the new controller
    // does not use the same view.
    if (old && old->GetView() && old->GetView()->GetSuperview() == this &&
        (!controller || old->GetView() != controller->GetView()))
        old->GetView()->RemoveFromSuperview();
    m_Root = controller;
    if (controller && controller->GetView())
    {
        if (controller->GetView()->GetSuperview() != this)
            AddSubview(controller->GetView());
        controller->GetView()->SetFrame(GetBounds());
    }
    if (old)
        old->ViewDidDisappear(false);
    if (controller)
        controller->ViewDidAppear(false);
    // The new root may not allow the present orientation. This can resize the window, so it comes
    // before the final layout.
    if (controller && IsKeyWindow())
        UIViewController::AttemptRotationToDeviceOrientation();
    // Forces a layout even if no size changed, so a root with a view hears ViewDidLayoutSubviews
    // before this returns.
    SetNeedsLayout();
    LayoutIfNeeded();
}

void UIWindow::MakeKeyAndVisible()
{
    s_KeyWindow = this;
    hidden = false;
}

bool UIWindow::IsKeyWindow() const { return s_KeyWindow == this; }
UIWindow* UIWindow::GetKeyWindow() { return s_KeyWindow; }

void UIWindow::RotateInterfaceTo(int orientation, bool notifyController)
{
    if (orientation < 1 || orientation > 4 || orientation == s_Interface.statusBarOrientation)
        return;
    const int from = s_Interface.statusBarOrientation;
    // May come in either way round, as the sides are sorted next: a frame of 812 by 375 turned to
    // portrait gives 375 by 812.
    const CGSize portrait = screen != nullptr ? screen->bounds.size : GetFrame().size;
    const CGSize size = IsLandscapeOrientation(orientation) ? CGSize{std::max(portrait.width, portrait.height), std::min(portrait.width, portrait.height)}
                                                            : CGSize{std::min(portrait.width, portrait.height), std::max(portrait.width, portrait.height)};
    UIViewControllerTransitionCoordinator coordinator;
    // Undoes the old rotation, then applies the new one: from landscape right, a quarter turn, to
    // upside down, a half turn, a quarter turn remains.
    coordinator.targetTransform = InterfaceRotationTransform(from).Inverted().Then(InterfaceRotationTransform(orientation));
    std::shared_ptr<UIViewController> root = m_Root;
    // Called before the shared orientation changes, so the controller still reads the old one. The
    // coordinator lives on this stack frame, so its pointer must not be kept after the rotation.
    if (root && notifyController)
        root->ViewWillTransitionToSize(size, &coordinator);
    s_Interface.statusBarOrientation = orientation;
    ++s_Interface.rotations;
    SetFrame(CGRect{CGPoint(), size});
    // Animations already see the new orientation and window frame; the layout after them picks up
    // what they change, and completions run last.
    coordinator.RunAnimations();
    LayoutIfNeeded();
    coordinator.RunCompletions();
}

void UIWindow::LayoutSubviews()
{
    UIView::LayoutSubviews();
    if (m_Root && m_Root->GetView() && m_Root->GetView()->GetSuperview() == this)
    {
        // The root view fills the window whatever its autoresizing mask says. Its own subviews are
        // laid out later, when LayoutIfNeeded goes down the tree.
        m_Root->GetView()->SetFrame(GetBounds());
        m_Root->ViewDidLayoutSubviews();
    }
}
