/*
 * Checks how the command line, the locale and the machine decide the device profile, its screen
 * size and the preferred language. Tests install an argument list with SetCommandLine and read the
 * answer back, which follows the latest list. They finish with ResetCommandLine so that no option
 * reaches the next test.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "Platform/UIKit/DeviceProfile.h"
#include "Runtime/Core/Options/CommandLine.h"

TEST(DeviceProfile, DefaultIsATouchPhoneAndTheOptionChoosesAnother)
{
    ResetCommandLine();
    const DeviceProfile& phone = GetDeviceProfile();
    EXPECT_STREQ(phone.name, "phone");
    EXPECT_TRUE(phone.touchSupported);
    EXPECT_FALSE(phone.isTablet);

    static const char* const tablet[] = {"player", "-device", "tablet"};
    SetCommandLine(3, tablet);
    EXPECT_STREQ(GetDeviceProfile().name, "tablet");
    EXPECT_TRUE(GetDeviceProfile().isTablet);

    static const char* const unknown[] = {"player", "-device", "toaster"};
    SetCommandLine(3, unknown);
    EXPECT_STREQ(GetDeviceProfile().name, "phone");
    ResetCommandLine();

    int count = 0;
    const DeviceProfile* all = GetDeviceProfiles(count);
    for (int i = 0; i < count; ++i)
    {
        // Addresses are compared, so the lookup must return the table's own entry. Two profiles
        // with the same name would fail here.
        EXPECT_EQ(FindDeviceProfile(all[i].name), &all[i]);
        EXPECT_GT(all[i].screenWidth, 0);
        EXPECT_GT(all[i].screenHeight, all[i].screenWidth) << "portrait";
        EXPECT_GT(all[i].dpi, 0.0f);
    }
}

TEST(DeviceProfile, TheSizeOptionGivesTheProfileAnotherScreen)
{
    static const char* const sized[] = {"player", "-device", "tablet", "-size", "1280x720"};
    SetCommandLine(5, sized);
    EXPECT_STREQ(GetDeviceProfile().name, "tablet");
    EXPECT_EQ(GetDeviceProfile().screenWidth, 720) << "kept portrait";
    EXPECT_EQ(GetDeviceProfile().screenHeight, 1280);
    static const char* const bad[] = {"player", "-size", "1280"};
    SetCommandLine(3, bad);
    EXPECT_EQ(GetDeviceProfile().screenWidth, 750) << "the profile's own";
    ResetCommandLine();

    // Each side must be from 16 to 8192: 16x8192 passes, while 15 and 8193 fail. A number too
    // large for an int is refused, not wrapped. Parsing keeps the order as written; the turn to
    // portrait seen above happens outside it.
    struct Case
    {
        const char* text;
        bool ok;
        int w, h;
    } cases[] = {{"1280x720", true, 1280, 720}, {"16x8192", true, 16, 8192}, {"15x100", false, 0, 0}, {"100x8193", false, 0, 0},
                 {"x720", false, 0, 0},         {"1280x", false, 0, 0},      {"12a0x720", false, 0, 0}, {"-1280x720", false, 0, 0},
                 {"99999999999x1", false, 0, 0}, {"", false, 0, 0}};
    for (const Case& c : cases)
    {
        int w = 0, h = 0;
        EXPECT_EQ(ParseScreenSize(c.text, w, h), c.ok) << c.text;
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
}

TEST(DeviceProfile, LanguageComesFromTheOptionOrTheLocale)
{
    // The encoding after "." and the modifier after "@" are dropped and "_" becomes "-", so
    // en_GB.UTF-8 gives en-GB.
    const struct
    {
        const char* locale;
        const char* language;
    } cases[] = {
        {"en_GB.UTF-8", "en-GB"}, {"de_DE@euro", "de-DE"}, {"pt", "pt"}, {"C", ""}, {"POSIX", ""}, {"", ""},
        {"C.UTF-8", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageFromLocaleName(c.locale), c.language) << c.locale;

    // A locale that names no language leaves the phone's own: English, never none.
    const char* const saved = getenv("LC_ALL");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards saved
    // only tells set from unset.
    const std::string keep = saved != nullptr ? saved : "";
    // LC_ALL overrides the other locale variables, so the machine's own settings cannot affect the
    // result.
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(GetPreferredLanguage(), "en");
    if (saved != nullptr)
        setenv("LC_ALL", keep.c_str(), 1);
    else
        unsetenv("LC_ALL");

    static const char* const args[] = {"player", "-language", "zh-Hant"};
    SetCommandLine(3, args);
    EXPECT_EQ(GetPreferredLanguage(), "zh-Hant");
    ResetCommandLine();
}

TEST(DeviceProfile, MachineFactsAreReal)
{
    EXPECT_EQ(GetMachineProcessorCount(), (int)sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_STRNE(GetProcessorArchitectureName(), "");
}
