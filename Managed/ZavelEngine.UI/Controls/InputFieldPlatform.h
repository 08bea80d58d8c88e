// The platform touch keyboard as the input field sees it: on the phone player the typed text
// lives in the keyboard and the field copies it once a frame; where no touch keyboard exists the
// field edits in place from the GUI key events.
#pragma once

#include "Managed/ZavelEngine/IMGUI/TouchScreenKeyboard.h"
