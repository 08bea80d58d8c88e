/*
 * Turns the appearance and rotation callbacks of the interface kit into notifications and
 * orientation changes for the application delegate. A rotation runs in two halves: before the
 * transition the delegate learns the new orientation, and in the completion the view is laid out
 * and the delegate finishes the change. The keyboard hooks and the animation switch are set in the
 * first half and put back in the second.
 */
#include "Classes/UI/ZavelViewControllerBaseiOS.h"

#include "Classes/UI/ViewOrientation.h"
#include "Classes/ZavelAppController.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Platform/UIKit/MainBundle.h"

namespace
{
// Must be paired with FinishReorientation; the hooks are optional, and an unset one is skipped.
void StartReorientation()
{
    if (GetShellServiceHooks().keyboardStartReorientation)
        GetShellServiceHooks().keyboardStartReorientation();
}

void FinishReorientation()
{
    if (GetShellServiceHooks().keyboardFinishReorientation)
        GetShellServiceHooks().keyboardFinishReorientation();
}
}

bool ZavelViewControllerBase::PrefersStatusBarHidden()
{
    PlistPtr info = GetMainBundleInfoDictionary();
    PlistPtr hidden = info ? info->Find("UIStatusBarHidden") : PlistPtr();
    // A missing Info.plist and a missing entry both end here.
    if (!hidden)
        return true;
    return hidden->BoolValue();
}

int ZavelViewControllerBase::PreferredStatusBarStyle()
{
    const std::string style = GetMainBundleInfoString("UIStatusBarStyle");
    return style == "UIStatusBarStyleBlackOpaque" || style == "UIStatusBarStyleBlackTranslucent" ? 1 : 0;
}

void ZavelViewControllerBase::ViewDidLayoutSubviews() { PostViewControllerNotification(kZavelViewDidLayoutSubviews); }
void ZavelViewControllerBase::ViewWillAppear(bool) { PostViewControllerNotification(kZavelViewWillAppear); }
void ZavelViewControllerBase::ViewDidAppear(bool) { PostViewControllerNotification(kZavelViewDidAppear); }
void ZavelViewControllerBase::ViewWillDisappear(bool) { PostViewControllerNotification(kZavelViewWillDisappear); }
void ZavelViewControllerBase::ViewDidDisappear(bool) { PostViewControllerNotification(kZavelViewDidDisappear); }

// Works out the target orientation by applying the transition's rotation to the present one, since
// the kit passes only a size and a transform.
void ZavelViewControllerBase::ViewWillTransitionToSize(const CGSize& size, UIViewControllerTransitionCoordinator* coordinator)
{
    const int from = ViewOrientation::IosToEngine(GetInterfaceOrientation());
    const int to = ViewOrientation::AfterTransform(from, coordinator != nullptr ? coordinator->targetTransform : CGAffineTransform::Zero());
    // Orientation n is bit n of the mask. A portrait-only controller has 1 << 1 = 2, and a turn to
    // 3 tests 1 << 3 = 8, so it returns before any hook or delegate call.
    if (!(SupportedInterfaceOrientations() & (1 << ViewOrientation::EngineToIos(to))))
        return;
    // The turn is animated only if the engine uses the system's own rotation; the completion
    // switches animations on again.
    GetUIInterfaceState().animationsEnabled = GetShellEngine().getUseOSAutorotation();
    StartReorientation();
    ZavelAppController* app = ZavelAppController::Get();
    if (app != nullptr)
        app->InterfaceWillChangeOrientationTo(ViewOrientation::EngineToIos(to));
    // May run after this method has returned. It uses `this`, so the controller has to live until
    // then, while `from` is copied because the interface has turned by that time.
    auto completion = [this, from] {
        if (GetView())
        {
            // Layout comes first: it notes the changed size, and the delegate call after it
            // rebuilds the surface only if that was noted.
            GetView()->SetNeedsLayout();
            GetView()->LayoutIfNeeded();
        }
        if (ZavelAppController* a = ZavelAppController::Get())
            a->InterfaceDidChangeOrientationFrom(ViewOrientation::EngineToIos(from));
        FinishReorientation();
        GetUIInterfaceState().animationsEnabled = true;
    };
    // Without a coordinator there is no transition to wait for, so the second half runs at once.
    if (coordinator != nullptr)
        coordinator->AnimateAlongside(nullptr, completion);
    else
        completion();
    UIViewController::ViewWillTransitionToSize(size, coordinator);
}

int ZavelDefaultViewController::SupportedInterfaceOrientations()
{
    ShellEngineCalls& engine = GetShellEngine();
    if (!engine.isAutoRotationRequested())
        ShellAssertionFailure("ZavelDefaultViewController should be used only if zavel is set to autorotate");
    // Builds the mask from the engine's switches: with 1 and 3 enabled it is 2 + 8 = 10. With none
    // enabled it is 0.
    int mask = 0;
    for (int o = 1; o <= 4; ++o)
        if (engine.isOrientationEnabled(o))
            mask |= 1 << o;
    return mask;
}

void ZavelFixedOrientationViewController::ViewWillAppear(bool animated)
{
    // The orientation is set before the base class posts its notification, so observers already
    // find the new one.
    if (ZavelAppController* app = ZavelAppController::Get())
        app->UpdateAppOrientation(m_Orientation);
    ZavelViewControllerBase::ViewWillAppear(animated);
}

void AttemptRotationToDeviceOrientation() { UIViewController::AttemptRotationToDeviceOrientation(); }
