// Buttons that hand the player over to outside channels with their details filled in: two support
// mail buttons (a mail link to one of the two contact addresses, with the date, version, user id
// and device in its body; then a throttled check for rewards the server holds) and a link button
// whose address carries the player's id, platform and version, and owned district count. Links go
// through the application's URL opener; nothing is run.
#pragma once

#include "Game/UI/Kit/SmallKitComponents.h"

namespace Game
{
struct SupportMail
{
    static constexpr const char* kSubjectKey = "support_mail.subject";
    // The ideas mail asks for something else than help: its subject says so.
    static constexpr const char* kSecondSubjectKey = "support_mail.subject_second";
    static constexpr const char* kFirstPromptKey = "support_mail.prompt";
    static constexpr const char* kSecondPromptKey = "support_mail.prompt_second";
    static constexpr const char* kDateLabel = "Date: ";
    static constexpr const char* kSubjectLabel = "Subject: ";
    static constexpr const char* kVersionLabel = "Version: ";
    static constexpr const char* kUserIdLabel = "User id: ";
    static constexpr const char* kDeviceLabel = "Device: ";
    static constexpr const char* kSystemLabel = "System: ";
    static constexpr const char* kLineSeparator = "\n";
    static constexpr const char* kPromptSeparator = "\n\n";
    static constexpr const char* kLinkPrefix = "mailto:";
    static constexpr const char* kSubjectParameter = "?subject=";
    static constexpr const char* kBodyParameter = "&body=";
    // Mail programs read "+" literally: spaces stay "%20".
    static constexpr const char* kSearchText = "+";
    static constexpr const char* kReplacement = "%20";

    // The mail link to the address with the prompt as its last line.
    static StringRef BuildLink(StringRef address, const char* subjectKey, const char* promptKey);
    // Opens the link, then asks the server for pending rewards (at most once in 30 seconds).
    static void Open(StringRef address, const char* subjectKey, const char* promptKey);
};

// Percent-encodes text for a link; an empty or missing text comes back unchanged.
struct UrlText
{
    static StringRef Encode(StringRef text);
};

struct SupportMailButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SupportMailButton);
    void Start();
    void OnClick();
};

struct SecondSupportMailButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SecondSupportMailButton);
    void Start();
    void OnClick();
};

struct PlayerLinkButton : UrlButton
{
    VANTIX_OBJECT(PlayerLinkButton);
    static constexpr const char* kUserIdPlaceholder = "{user}";
    static constexpr const char* kVersionPlaceholder = "{version}";
    static constexpr const char* kDistrictsPlaceholder = "{districts}";
    static constexpr const char* kPlatformSeparator = "-";
    VANTIX_OVERRIDE(StringRef, TransformUrl, (StringRef address));
};
} // namespace Game
