// The view-handling half of the application delegate: the engine view and the root view
// controllers, the first display of the game, and the orientation the engine asks for.
#include "Classes/ZavelAppController.h"

#include "Classes/UI/ViewOrientation.h"
#include "Classes/UI/ZavelView.h"
#include "Classes/UI/ZavelViewControllerBaseiOS.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Platform/UIKit/MainBundle.h"
#include "Platform/UIKit/UIViews.h"

// The view takes its frame and scale from the main screen. CreateUI needs m_ZavelView to be set
// already, since it does not create the view itself.
std::shared_ptr<ZavelView> ZavelAppController::CreateZavelView() { return ZavelView::InitFromMainScreen(); }

std::shared_ptr<ZavelViewControllerBase> ZavelAppController::CreateAutorotatingZavelViewController()
{
    return std::make_shared<ZavelDefaultViewController>();
}

// Makes a new controller at each call and keeps none; CreateRootViewControllerForOrientation does
// the caching. A value that is not one of the four orientations asserts and gives null.
std::shared_ptr<ZavelViewControllerBase> ZavelAppController::CreateZavelViewControllerForOrientation(int orientation)
{
    switch (orientation)
    {
    case kUIInterfaceOrientationPortrait: return std::make_shared<ZavelPortraitOnlyViewController>();
    case kUIInterfaceOrientationPortraitUpsideDown: return std::make_shared<ZavelPortraitUpsideDownOnlyViewController>();
    case kUIInterfaceOrientationLandscapeRight: return std::make_shared<ZavelLandscapeRightOnlyViewController>();
    case kUIInterfaceOrientationLandscapeLeft: return std::make_shared<ZavelLandscapeLeftOnlyViewController>();
    default:
        ShellAssertionFailure("bad UIInterfaceOrientation provided");
        return nullptr;
    }
}

// Each fixed controller is made on first use and kept in the slot of its orientation, so asking
// for 3 twice gives the same object. 0 is refused here because slot 0 belongs to the auto-rotating
// controller.
std::shared_ptr<ZavelViewControllerBase> ZavelAppController::CreateRootViewControllerForOrientation(int orientation)
{
    if (orientation < 1 || orientation > 4)
    {
        ShellAssertionFailure("Bad UIInterfaceOrientation provided");
        return nullptr;
    }
    if (!m_ViewControllerForOrientation[orientation])
        m_ViewControllerForOrientation[orientation] = CreateZavelViewControllerForOrientation(orientation);
    return m_ViewControllerForOrientation[orientation];
}

// A pure lookup: slot 0 is the auto-rotating controller and 1 to 4 the fixed ones. Null means
// either a slot out of range or a controller not created so far.
ZavelViewControllerBase* ZavelAppController::GetViewControllerForOrientation(int slot) const
{
    return slot >= 0 && slot <= 4 ? m_ViewControllerForOrientation[slot].get() : nullptr;
}

// Picks the controller that fits the engine's present request: the one in slot 0 while
// auto-rotation is requested, otherwise the fixed one for the requested orientation. CreateUI uses
// it for the first controller and CheckOrientationRequest for the change to auto-rotation.
std::shared_ptr<ZavelViewControllerBase> ZavelAppController::CreateRootViewController()
{
    ShellEngineCalls& engine = GetShellEngine();
    std::shared_ptr<ZavelViewControllerBase> controller;
    if (engine.isAutoRotationRequested())
    {
        if (!m_ViewControllerForOrientation[0])
            m_ViewControllerForOrientation[0] = CreateAutorotatingZavelViewController();
        controller = m_ViewControllerForOrientation[0];
    }
    else
        controller = CreateRootViewControllerForOrientation(ViewOrientation::EngineToIos(engine.getRequestedOrientation()));
    // 0 means that no orientation has been recorded so far. The controller's own orientation then
    // becomes the starting point, so that later turns have a real orientation to rotate from.
    if (m_CurOrientation == 0 && controller)
    {
        const int o = controller->GetInterfaceOrientation();
        UpdateAppOrientation(ViewOrientation::EngineToIos(o > 4 ? 1 : o));
    }
    return controller;
}

// Makes the engine view the root view and hands it to m_RootController. It works on that member
// and not on its argument, so m_RootController must be set before the call.
void ZavelAppController::WillStartWithViewController(UIViewController*)
{
    m_ZavelView->contentScaleFactor = UIScreen::MainScreen().nativeScale;
    m_ZavelView->autoresizingMask = kUIViewAutoresizingFlexibleWidth | kUIViewAutoresizingFlexibleHeight;
    m_RootView = m_ZavelView;
    m_RootController->SetView(m_RootView);
    m_RootController->wantsFullScreenLayout = true;
}

// The old controller gives up the view before the new one takes it. The order also matters when
// both are the same controller: the reverse order would leave it without a view.
void ZavelAppController::WillTransitionToViewController(UIViewController* to, UIViewController* from)
{
    if (from != nullptr)
        from->SetView(nullptr);
    if (to != nullptr)
        to->SetView(m_RootView);
}

// m_RootController still names the outgoing controller during the first call and is replaced only
// after it. The forced layout at the end runs the view's LayoutSubviews at once, so a changed size
// is already noted when DidRotate later decides whether to rebuild the surface.
void ZavelAppController::TransitionToViewController(const std::shared_ptr<UIViewController>& controller)
{
    WillTransitionToViewController(controller.get(), m_RootController.get());
    m_RootController = controller;
    m_Window->SetRootViewController(controller);
    m_RootView->SetNeedsLayout();
    m_RootView->LayoutIfNeeded();
}

// The old orientation is read before it is overwritten, because the view turns its content by the
// difference between the two.
void ZavelAppController::InterfaceWillChangeOrientationTo(int orientation)
{
    const int old = (int)m_CurOrientation;
    m_CurOrientation = orientation;
    m_ZavelView->WillRotateToOrientation(orientation, old);
}

// The argument is not used: the view recorded its new orientation in the "will change" step, and
// only a pending surface rebuild is left to do. Layout has to run before this call for a size
// change to be seen.
void ZavelAppController::InterfaceDidChangeOrientationFrom(int) { m_ZavelView->DidRotate(); }

// Sets an orientation outright, without a rotation from the last one: a `from` of 0 makes the view
// take the new value as it is. Used for the first orientation and by the fixed controllers when
// they appear.
void ZavelAppController::UpdateAppOrientation(int orientation)
{
    m_CurOrientation = orientation;
    m_ZavelView->WillRotateToOrientation(orientation, 0);
    m_ZavelView->DidRotate();
}

std::shared_ptr<UIView> ZavelAppController::CreateSnapshotView()
{
    // Null on systems before iOS 8 and before there is a root view, so callers must expect to get
    // no snapshot.
    if (!GetOsVersionFlags().atLeast80 || !m_RootView)
        return nullptr;
    return m_RootView->SnapshotViewAfterScreenUpdates(true);
}

void ZavelAppController::CreateUI()
{
    if (!m_ZavelView)
        ShellAssertionFailure("_zavelView should be inited at this point");
    if (!m_Window)
        ShellAssertionFailure("_window should be inited at this point");
    if (!m_ZavelView || !m_Window)
        return;
    // The controller has to exist before WillStartWithViewController, which sets m_RootView and
    // puts it into the controller.
    m_RootController = CreateRootViewController();
    WillStartWithViewController(m_RootController.get());
    if (!m_RootView)
        ShellAssertionFailure("_rootView  should be inited at this point");
    if (!m_RootController)
        ShellAssertionFailure("_rootController should be inited at this point");
    m_Window->MakeKeyAndVisible();
    // Animations stay off from here until ShowGameUI turns them on again at its end.
    GetUIInterfaceState().animationsEnabled = false;
    ShellServiceHooks& hooks = GetShellServiceHooks();
    if (hooks.showSplashScreen)
        hooks.showSplashScreen(m_Window.get());
    PlistPtr style = GetMainBundleInfoDictionary()->Find("Zavel_LoadingActivityIndicatorStyle");
    // The hook gets -1 when Info.plist has no style entry.
    if (hooks.showActivityIndicator)
        hooks.showActivityIndicator(m_Window.get(), style ? (int)style->IntegerValue() : -1);
}

void ZavelAppController::ShowGameUI()
{
    ShellServiceHooks& hooks = GetShellServiceHooks();
    if (hooks.hideActivityIndicator)
        hooks.hideActivityIndicator();
    if (hooks.hideSplashScreen)
        hooks.hideSplashScreen();
    // On the first display appReady is still false here, so the rebuild draws no frame of its own;
    // the frame is drawn below, once the view is in the window.
    m_ZavelView->RecreateGLESSurface();
    m_Window->AddSubview(m_RootView);
    m_Window->SetRootViewController(m_RootController);
    m_Window->BringSubviewToFront(m_RootView.get());
    ShellState& state = GetShellState();
    state.appReady = true;
    // One frame is rendered without being presented, then presenting is allowed again before
    // Repaint. Leaving skipPresent set would hold back the frames after it as well.
    state.skipPresent = true;
    if (!GetShellEngine().isEnginePaused())
        RenderMainDisplayFrame();
    state.skipPresent = false;
    Repaint();
    GetUIInterfaceState().animationsEnabled = true;
}

void ZavelAppController::OrientInterface(int orientation)
{
    // An unchanged orientation is not enough to stop here. If the auto-rotating controller is
    // still the root, the turn goes on so that the fixed controller replaces it.
    if (orientation == m_CurOrientation && m_RootController != m_ViewControllerForOrientation[0])
        return;
    // Rendering in progress is finished before the turn, which can end in a rebuild of the
    // surface.
    if (GetShellState().appReady)
        GetShellEngine().finishDeviceRendering();
    ShellServiceHooks& hooks = GetShellServiceHooks();
    if (hooks.keyboardStartReorientation)
        hooks.keyboardStartReorientation();
    // Kept now because the next call overwrites m_CurOrientation.
    const int old = (int)m_CurOrientation;
    InterfaceWillChangeOrientationTo(orientation);
    // The interface turns first (the delegate has been told), so the new controller finds its
    // orientation in place.
    m_Window->RotateInterfaceTo(orientation, false);
    TransitionToViewController(CreateRootViewControllerForOrientation(orientation));
    InterfaceDidChangeOrientationFrom(old);
    if (hooks.keyboardFinishReorientation)
        hooks.keyboardFinishReorientation();
}

void ZavelAppController::CheckOrientationRequest()
{
    ShellEngineCalls& engine = GetShellEngine();
    if (engine.isAutoRotationRequested())
    {
        // The second test covers the start, when both pointers are null and would compare equal
        // although no auto-rotating controller exists.
        if (m_RootController != m_ViewControllerForOrientation[0] || !m_ViewControllerForOrientation[0])
        {
            TransitionToViewController(CreateRootViewController());
            // The previous controller may have held the interface in one orientation while the
            // device was turned, so the kit is asked to catch up at once.
            UIViewController::AttemptRotationToDeviceOrientation();
        }
        return;
    }
    OrientZavel(ViewOrientation::EngineToIos(engine.getRequestedOrientation()));
}

// Follows the chain of presented controllers from the window's root to its end. Null when there is
// no window or the window has no root controller.
UIViewController* ZavelAppController::TopMostController() const
{
    UIViewController* top = m_Window ? m_Window->GetRootViewController().get() : nullptr;
    while (top != nullptr && top->GetPresentedViewController() != nullptr)
        top = top->GetPresentedViewController();
    return top;
}
