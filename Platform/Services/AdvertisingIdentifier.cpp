/*
 * Answers identifier and tracking queries from one shared record, which starts empty with tracking
 * off until a test overwrites it.
 */
#include "Platform/Services/AdvertisingIdentifier.h"

namespace
{
struct AdvertisingAnswer
{
    std::string identifier;
    bool trackingEnabled = false;
    int queries = 0;
};

AdvertisingAnswer& Answer()
{
    static AdvertisingAnswer s_Answer;
    return s_Answer;
}
}

std::string GetAdvertisingIdentifier()
{
    // Counted even when the identifier is empty.
    ++Answer().queries;
    return Answer().identifier;
}

bool IsAdvertisingTrackingEnabled() { return Answer().trackingEnabled; }
int GetAdvertisingIdentifierQueryCount() { return Answer().queries; }

void SetAdvertisingAnswerForTests(const std::string& identifier, bool trackingEnabled)
{
    // Leaves the query count running; only the reset clears it.
    Answer().identifier = identifier;
    Answer().trackingEnabled = trackingEnabled;
}

void ResetAdvertisingAnswerForTests() { Answer() = AdvertisingAnswer(); }
