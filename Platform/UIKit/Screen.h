// Stands in for the platform's screens. The main screen has the device profile's size and
// scale; further screens are connected and disconnected by the program (an external display,
// or a test), which posts the platform's connect and disconnect notifications with the screen
// as object. Sizes are in points; a mode's size and the scales turn them into pixels.
// Main thread only.
#pragma once

#include <vector>

struct CGSize
{
    double width = 0, height = 0;
};

struct CGRect
{
    double x = 0, y = 0, width = 0, height = 0;
    CGSize size() const { return CGSize{width, height}; }
};

extern const char* const kUIScreenDidConnectNotification;
extern const char* const kUIScreenDidDisconnectNotification;

struct UIScreenMode
{
    CGSize size; // pixels
};

class UIScreen
{
public:
    // The main screen: the device profile's pixel size and scale. Created at first use.
    static UIScreen* MainScreen();
    // Every connected screen, the main one first, in connection order.
    static const std::vector<UIScreen*>& Screens();
    // Connects a screen of that pixel size and scale and posts the connect notification.
    static UIScreen* Connect(CGSize pixelSize, double scale);
    // Posts the disconnect notification, then removes and frees the screen (never the main one).
    static void Disconnect(UIScreen* screen);
    // Tests: disconnect every external screen and rebuild the main screen from the profile.
    static void ResetForTests();

    CGRect GetBounds() const;
    double GetScale() const { return m_Scale; }
    // The native scale, where the screen answers it (0 when it does not).
    bool RespondsToNativeScale() const { return m_NativeScale > 0; }
    double GetNativeScale() const { return m_NativeScale; }
    void SetNativeScale(double scale) { m_NativeScale = scale; }

    const UIScreenMode& GetCurrentMode() const { return m_CurrentMode; }
    const UIScreenMode& GetPreferredMode() const { return m_PreferredMode; }
    void SetCurrentMode(const UIScreenMode& mode) { m_CurrentMode = mode; }
    void SetPreferredMode(const UIScreenMode& mode) { m_PreferredMode = mode; }
    // 2 is "no compensation".
    int GetOverscanCompensation() const { return m_Overscan; }
    void SetOverscanCompensation(int value) { m_Overscan = value; }

    UIScreen(CGSize pixelSize, double scale);

private:
    UIScreenMode m_CurrentMode, m_PreferredMode;
    double m_Scale = 1;
    double m_NativeScale = 0;
    int m_Overscan = 0;
};
