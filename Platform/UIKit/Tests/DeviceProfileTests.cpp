#include <gtest/gtest.h>

#include <unistd.h>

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
        EXPECT_EQ(FindDeviceProfile(all[i].name), &all[i]);
        EXPECT_GT(all[i].screenWidth, 0);
        EXPECT_GT(all[i].screenHeight, all[i].screenWidth) << "portrait";
        EXPECT_GT(all[i].dpi, 0.0f);
    }
}

TEST(DeviceProfile, LanguageComesFromTheOptionOrTheLocale)
{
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
