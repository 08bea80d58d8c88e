// The shell reports misuse through the platform's assertion handler with fixed messages: here
// an assertion log line (which a test's log hook sees) and the caller's refusal of the call.
#pragma once

// Defined with the application delegate (ZavelAppController.cpp).
void ShellAssertionFailure(const char* message);

// Evaluates to the condition; a false one reports the message.
#define SHELL_ASSERT(condition, message) ((condition) ? true : (ShellAssertionFailure(message), false))
