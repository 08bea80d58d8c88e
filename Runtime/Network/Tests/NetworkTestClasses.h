// The engine classes the Network tests create (object model, loading, network), registered once
// per test program in one pass: the registry cannot take a second pass of the same classes.
#pragma once

void EnsureNetworkTestClasses();
