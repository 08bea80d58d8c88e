// Screens, views, windows and view controllers of the application kit, as plain records with
// the sizes, scales and orientations the shell reads, and the few behaviours it relies on:
// layout when a bounds size changes, appearance calls when a window's root view controller
// changes, and rotation of the interface to an orientation the root controller supports (the
// window's bounds swap for landscape). Nothing draws: the shell renders into its own surface.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/UIKit/UIGeometry.h"

// Interface orientations (platform values): 1 portrait, 2 upside down, 3 landscape right,
// 4 landscape left. A controller's supported mask has bit (1 << orientation).
enum UIInterfaceOrientation
{
    kUIInterfaceOrientationUnknown = 0,
    kUIInterfaceOrientationPortrait = 1,
    kUIInterfaceOrientationPortraitUpsideDown = 2,
    kUIInterfaceOrientationLandscapeRight = 3,
    kUIInterfaceOrientationLandscapeLeft = 4,
};
constexpr int kUIInterfaceOrientationMaskAll = 30;
inline bool IsLandscapeOrientation(int o) { return o == 3 || o == 4; }

// Autoresizing mask bits used here: flexible width 2, flexible height 16.
constexpr int kUIViewAutoresizingFlexibleWidth = 2;
constexpr int kUIViewAutoresizingFlexibleHeight = 16;
constexpr uint64_t kUIAccessibilityTraitAllowsDirectInteraction = 1ull << 13;

class UIScreen
{
public:
    // The device screen, from the active device profile: portrait bounds in points, its scale.
    static UIScreen& MainScreen();
    // Every connected screen, the main screen first.
    static std::vector<UIScreen*> Screens();
    // An external display joins (pixel size, scale): the screen is listed and
    // kUIScreenDidConnectNotification is posted with it as object.
    static UIScreen* Connect(const CGSize& pixelSize, float scale);
    // kUIScreenDidDisconnectNotification is posted with the screen as object, then the screen is
    // removed and freed. The main screen stays.
    static void Disconnect(UIScreen* screen);

    CGRect bounds;               // points, portrait
    float scale = 1.0f;          // pixels per point
    float nativeScale = 1.0f;
    CGSize preferredModeSize;    // pixels
    CGSize currentModeSize;      // pixels
    int overscanCompensation = 0;
    int maximumFramesPerSecond = 60;
};
extern const char* const kUIScreenDidConnectNotification;
extern const char* const kUIScreenDidDisconnectNotification;
// Tests: external screens go (without notifications); the main screen is rebuilt from the
// device profile on next use.
void ResetScreensForTests();

struct UITouch
{
    enum Phase { kBegan = 0, kMoved = 1, kStationary = 2, kEnded = 3, kCancelled = 4 };
    int64_t identity = 0;   // stable per finger (the mouse is 1)
    Phase phase = kBegan;
    CGPoint location;       // window points
    CGPoint previousLocation;
    double timestamp = 0.0; // seconds
    int tapCount = 1;
};

struct UIEvent
{
    std::vector<UITouch*> allTouches;
    double timestamp = 0.0;
};

class UIView : public std::enable_shared_from_this<UIView>
{
public:
    explicit UIView(const CGRect& frame = CGRect());
    virtual ~UIView();
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    const CGRect& GetFrame() const { return m_Frame; }
    CGRect GetBounds() const { return CGRect{CGPoint(), m_Frame.size}; }
    // A new size marks the view (and is passed on to autoresizing subviews) for layout.
    void SetFrame(const CGRect& frame);

    UIView* GetSuperview() const { return m_Superview; }
    const std::vector<std::shared_ptr<UIView>>& GetSubviews() const { return m_Subviews; }
    void AddSubview(const std::shared_ptr<UIView>& view);
    void RemoveFromSuperview();
    void BringSubviewToFront(UIView* view);

    void SetNeedsLayout() { m_NeedsLayout = true; }
    bool NeedsLayout() const { return m_NeedsLayout; }
    // Runs LayoutSubviews when marked, then for the subviews.
    void LayoutIfNeeded();
    // Base: resizes the subviews whose autoresizing mask is flexible in width and height.
    virtual void LayoutSubviews();
    // Sent by an owning view after its own layout; most views ignore it.
    virtual void OnZavelUpdateViewLayout() {}

    virtual void TouchesBegan(const std::vector<UITouch*>& touches, const UIEvent& event) {}
    virtual void TouchesMoved(const std::vector<UITouch*>& touches, const UIEvent& event) {}
    virtual void TouchesEnded(const std::vector<UITouch*>& touches, const UIEvent& event) {}
    virtual void TouchesCancelled(const std::vector<UITouch*>& touches, const UIEvent& event) {}

    // A frozen copy of what the view shows (here: a plain view of the same frame).
    std::shared_ptr<UIView> SnapshotViewAfterScreenUpdates(bool afterUpdates);

    double contentScaleFactor = 1.0;
    int autoresizingMask = 0;
    bool multipleTouchEnabled = false;
    bool exclusiveTouch = false;
    bool hidden = false;
    bool isAccessibilityElement = false;
    uint64_t accessibilityTraits = 0;
    bool isSnapshot = false;

private:
    CGRect m_Frame;
    UIView* m_Superview = nullptr;
    std::vector<std::shared_ptr<UIView>> m_Subviews;
    bool m_NeedsLayout = true;
};

class UIViewController;

// A rotation in progress: the transform from the old interface orientation to the new one, and
// work to run alongside and after it.
class UIViewControllerTransitionCoordinator
{
public:
    CGAffineTransform targetTransform;
    void AnimateAlongside(std::function<void()> animation, std::function<void()> completion);
    // The kit runs these when the rotation has been applied.
    void RunAnimations();
    void RunCompletions();

private:
    std::vector<std::function<void()>> m_Animations;
    std::vector<std::function<void()>> m_Completions;
};

class UIViewController : public std::enable_shared_from_this<UIViewController>
{
public:
    UIViewController() = default;
    virtual ~UIViewController();
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    const std::shared_ptr<UIView>& GetView() const { return m_View; }
    void SetView(const std::shared_ptr<UIView>& view) { m_View = view; }

    virtual int SupportedInterfaceOrientations() { return kUIInterfaceOrientationMaskAll; }
    virtual bool ShouldAutorotate() { return true; }
    virtual bool PrefersStatusBarHidden() { return false; }
    virtual int PreferredStatusBarStyle() { return 0; }
    virtual void ViewDidLayoutSubviews() {}
    virtual void ViewWillAppear(bool animated) {}
    virtual void ViewDidAppear(bool animated) {}
    virtual void ViewWillDisappear(bool animated) {}
    virtual void ViewDidDisappear(bool animated) {}
    // The window's interface is about to turn to `size`; the coordinator carries the rotation.
    virtual void ViewWillTransitionToSize(const CGSize& size, UIViewControllerTransitionCoordinator* coordinator) {}

    // The application's current interface orientation.
    int GetInterfaceOrientation() const;
    UIViewController* GetPresentedViewController() const { return m_Presented.get(); }
    void PresentViewController(const std::shared_ptr<UIViewController>& controller) { m_Presented = controller; }

    bool wantsFullScreenLayout = false;

    // Turns the key window's interface to an orientation its root controller supports: the
    // device orientation when it does, else its first supported one.
    static void AttemptRotationToDeviceOrientation();

private:
    std::shared_ptr<UIView> m_View;
    std::shared_ptr<UIViewController> m_Presented;
};

class UIWindow : public UIView
{
public:
    explicit UIWindow(const CGRect& frame);
    ~UIWindow() override;

    UIScreen* screen = nullptr;
    const std::shared_ptr<UIViewController>& GetRootViewController() const { return m_Root; }
    // Installs the controller and its view (filling the window), with the appearance calls;
    // then turns the interface when the controller does not support the current orientation.
    void SetRootViewController(const std::shared_ptr<UIViewController>& controller);
    void MakeKeyAndVisible();
    bool IsKeyWindow() const;
    static UIWindow* GetKeyWindow();

    // Rotates the interface to `orientation` (1 to 4): the root controller hears of the new size
    // with the rotation, the window's bounds swap between portrait and landscape, the interface
    // orientation changes, and the views are laid out. Without `notifyController` the root
    // controller is not told (its owner turns the interface itself).
    void RotateInterfaceTo(int orientation, bool notifyController = true);

    void LayoutSubviews() override;

private:
    std::shared_ptr<UIViewController> m_Root;
};

// The interface state the kit keeps for the application (status bar orientation, device
// orientation, view animations).
struct UIInterfaceState
{
    int statusBarOrientation = kUIInterfaceOrientationPortrait;
    int deviceOrientation = kUIInterfaceOrientationPortrait;
    bool generatesDeviceOrientationNotifications = false;
    bool animationsEnabled = true;
    int rotations = 0; // interface rotations performed (tests)
};
UIInterfaceState& GetUIInterfaceState();
void ResetUIInterfaceStateForTests();
// The orientation the interface starts in, as a phone launches an application in one its
// settings allow. Only before a window exists (false after, or for a value outside 1 to 4):
// views made afterwards take the turned bounds at once, with no rotation to follow.
bool SetLaunchInterfaceOrientation(int orientation);
// The screen's bounds turned to the interface orientation (the screen's own stay portrait).
CGRect InterfaceOrientedBounds(const UIScreen& screen);
// The transform of the interface orientation relative to portrait (the kit's own table).
CGAffineTransform InterfaceRotationTransform(int orientation);
