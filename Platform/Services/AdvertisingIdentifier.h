// Stand-in for the platform's advertising-support framework. Linux has no advertising
// identifier: the answer is "no identifier, tracking limited". Tests script other answers.
// Main thread only.
#pragma once

#include <string>

// The identifier's UUID text in UTF-8; empty when the platform has none.
std::string GetAdvertisingIdentifier();
// False when the platform has no framework or tracking is limited.
bool IsAdvertisingTrackingEnabled();
// Number of times the identifier was asked for (tests check that requests refresh it).
int GetAdvertisingIdentifierQueryCount();

// Tests: the answers the framework gives from now on.
void SetAdvertisingAnswerForTests(const std::string& identifier, bool trackingEnabled);
// Back to "no identifier, tracking limited" and a zero query count.
void ResetAdvertisingAnswerForTests();
