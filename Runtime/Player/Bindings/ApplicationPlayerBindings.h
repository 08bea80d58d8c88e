// Internal calls of ZavelEngine.Application and ZavelEngine.Debug that need the player: the
// platform's application facts, opening URLs, running in the background and the build's debug flag. Their
// registration also gives the unhandled-exception stop the player's shutdown path.
#pragma once

void RegisterApplicationPlayerInternalCalls();
