// Launching names the keychain items after the application bundle, so the user id the game
// stores is the one the next launch reads back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Classes/Tests/AppShellFixture.h"
#include "Classes/ZavelAppController.h"
#include "Platform/Services/Keychain.h"
#include "Platform/Services/KeychainEntryPoints.h"
#include "Platform/UIKit/MainBundle.h"

TEST_F(AppShellTest, LaunchKeysTheUserIdToTheBundleIdentifier)
{
    APP_SHELL_REQUIRE_GRAPHICS();
    char pattern[] = "/tmp/zavel-app-keychain-XXXXXX";
    // mkdtemp writes the final name into the array, so the array must be writable and the path is
    // taken from it only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    std::filesystem::create_directories(folder / "bundle");
    std::ofstream(folder / "bundle" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>com.example.fares</string></dict></plist>\n";
    std::filesystem::create_directories(folder / "keychain");
    // Redirected before the launch, so the stored item lands in the temporary folder.
    SetKeychainFolderForTests((folder / "keychain").string());
    SetMainBundlePath((folder / "bundle").string());
    // A different identifier is put in place first; the lookup below can succeed only if the
    // launch replaces it with the one in Info.plist.
    KeychainSetBundleIdentifier("stale.identifier");

    UIApplication::Shared().Launch(*app, &events);
    ASSERT_EQ(KeychainStoreUniqueUserId("8c1e2a4b-user"), 1);
    std::string value;
    // The service name is the bundle identifier with .KeyChainService appended.
    EXPECT_EQ(KeychainCopyGenericPassword("com.example.fares.KeyChainService", "UniqueUserID", value), KeychainStatus::Found);
    EXPECT_EQ(value, "8c1e2a4b-user");

    // The settings that point into the folder are reset before it is deleted.
    SetKeychainFolderForTests("");
    ResetMainBundleForTests();
    std::filesystem::remove_all(folder);
}
