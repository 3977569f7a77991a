// A device root of the fuzz target's own under /tmp, made once per process with the folders
// named, and removed with everything in it when the process ends.
#pragma once

#include <string>
#include <vector>

// Returns the root's path; the first call makes it and sets it as the device root.
const std::string& fuzz_root(const std::vector<std::string>& folders);
