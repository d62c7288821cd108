#pragma once

// Records every file this process creates, writes, renames or removes outside one folder. The
// watch is a set of interposers on the C library's file calls (FileWatch.cpp), so it sees the
// framework's writes as well as ours.
#include <string>
#include <vector>

namespace kestrum::test::filewatch
{

// From now on, writes anywhere but below `folder` (an absolute path) are recorded.
void allowOnlyBelow(const std::string& folder);

// Every path written outside the folder so far, with the call that wrote it.
std::vector<std::string> violations();

// False where a sanitizer owns these calls (ThreadSanitizer tracks file descriptors through them).
bool isActive() noexcept;

} // namespace kestrum::test::filewatch
