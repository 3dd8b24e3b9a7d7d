// Copying a file whole into the data staging folder, for the generators that stage a file made
// elsewhere (the robot lines learnt in a scratch home).
#pragma once

#include <string>

// Copies the file from over the file to: written beside to and renamed over it once every byte
// is there, so a copy cut short (a full disk, a build stopped mid-copy) leaves to as it was, or
// absent, never a cut file. 1 on success, 0 on failure.
int copy_file(const std::string &from, const std::string &to);
