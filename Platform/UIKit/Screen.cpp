/*
 * Keeps the process's list of screens, with the main one at the front, built from the device
 * profile when the list is found empty. Connecting or disconnecting another screen updates the
 * list and posts a notification carrying that screen. A screen pointer stays valid until its
 * screen is disconnected or the list is reset.
 */
#include "Platform/UIKit/Screen.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/DeviceProfile.h"

#include <algorithm>
#include <memory>

const char* const kUIScreenDidConnectNotification = "UIScreenDidConnectNotification";
const char* const kUIScreenDidDisconnectNotification = "UIScreenDidDisconnectNotification";

namespace
{
    // Both vectors must change together: `owned` decides lifetime, `screens` is the view given to
    // callers. Holding screens by unique_ptr keeps their addresses stable when the vector grows.
    struct ScreenList
    {
        std::vector<std::unique_ptr<UIScreen>> owned;
        std::vector<UIScreen*> screens;
    };

    // Points per pixel of the phone's densities: retina screens have two or three pixels a point.
    double ScaleForDpi(float dpi)
    {
        // The limits are inclusive: 400 gives 3, 326 gives 2 and 163 gives 1.
        if (dpi >= 400)
            return 3;
        if (dpi >= 264)
            return 2;
        return 1;
    }

    ScreenList& List()
    {
        static ScreenList list;
        if (list.screens.empty())
        {
            const DeviceProfile& p = GetDeviceProfile();
            const double scale = ScaleForDpi(p.dpi);
            list.owned.emplace_back(new UIScreen(CGSize{(double)p.screenWidth, (double)p.screenHeight}, scale));
            list.owned.back()->SetNativeScale(scale);
            list.screens.push_back(list.owned.back().get());
        }
        return list;
    }
}

// A zero or negative scale becomes 1, so the division in GetBounds is always defined.
UIScreen::UIScreen(CGSize pixelSize, double scale) : m_Scale(scale > 0 ? scale : 1)
{
    m_CurrentMode.size = pixelSize;
    m_PreferredMode.size = pixelSize;
}

CGRect UIScreen::GetBounds() const
{
    return CGRect{0, 0, m_CurrentMode.size.width / m_Scale, m_CurrentMode.size.height / m_Scale};
}

UIScreen* UIScreen::MainScreen() { return List().screens.front(); }

const std::vector<UIScreen*>& UIScreen::Screens() { return List().screens; }

UIScreen* UIScreen::Connect(CGSize pixelSize, double scale)
{
    ScreenList& list = List();
    list.owned.emplace_back(new UIScreen(pixelSize, scale));
    UIScreen* screen = list.owned.back().get();
    list.screens.push_back(screen);
    NotificationCenter::Default().Post(kUIScreenDidConnectNotification, screen);
    return screen;
}

void UIScreen::Disconnect(UIScreen* screen)
{
    ScreenList& list = List();
    // Null, the main screen and pointers not in the list are ignored, so a second disconnect does
    // nothing.
    if (screen == nullptr || screen == list.screens.front() ||
        std::find(list.screens.begin(), list.screens.end(), screen) == list.screens.end())
        return;
    // Posted while the screen still exists; the erase from `owned` below destroys it.
    NotificationCenter::Default().Post(kUIScreenDidDisconnectNotification, screen);
    std::erase(list.screens, screen);
    std::erase_if(list.owned, [screen](const std::unique_ptr<UIScreen>& s) { return s.get() == screen; });
}

void UIScreen::ResetForTests()
{
    ScreenList& list = List();
    while (list.screens.size() > 1)
        Disconnect(list.screens.back());
    list.owned.clear();
    list.screens.clear();
    // Rebuilds the main screen at once from the current device profile.
    List();
}
