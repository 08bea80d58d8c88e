// A driver program that plays a run from what is drawn (`--drive N`, on the fixed clock): every N
// frames the shell hands it the frame on file descriptor 3 and waits on descriptor 4 for the
// input of the frames that follow, so the driver sees only pixels and speaks only in input events.
//
//   to the driver (fd 3):  "P6\n# frame F\nW H\n255\n" then W * H RGB pixels, rows from the top
//                          (a binary PPM); F frames have run, the next to run is frame F
//   from the driver (fd 4): one line, an input script's JSON ({"events": [...]}, Content/README.md
//                          "Input scripts") of events at frame F or later; an empty line sends none
//
// The driver ends the run in order by closing descriptor 4. Main thread.
#pragma once

#include <cstdint>
#include <string>

// Hands frame `frame` (that many have run) to the driver and queues the events it answers; false
// with `error` when the frame cannot be read or written or the answer is no valid script. `ended`
// is set when the driver closed its end.
bool DriveFrame(int64_t frame, bool& ended, std::string& error);
