// A file system of a few kilobytes, for tests of what writers do when the disk is full: a tmpfs
// mounted in a mount namespace of a child process of the test (as root, or else inside a user
// namespace), so that nothing stays mounted whatever the child does.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace testsupport {

enum class SmallFsRun { kPassed, kFailed, kUnavailable };

// Runs body in a forked child, with a tmpfs of `bytes` mounted on folder (an existing, empty
// folder). kUnavailable, with *why set, when no such file system can be mounted here; otherwise
// whether body returned true.
SmallFsRun RunOnSmallFileSystem(const std::string& folder, size_t bytes, const std::function<bool()>& body,
                                std::string* why);

// Fills the file system that holds folder with a file of that name until no byte more fits.
// Returns the bytes written.
size_t FillFileSystem(const std::string& fillerPath);

}  // namespace testsupport
