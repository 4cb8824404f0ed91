#pragma once

#include <string_view>

namespace kestrum {

enum class StdStream { kOut, kErr };

// Makes sure that no file the tool opens later can take the number of a standard stream that was
// closed: such a stream stays unwritable, so writing the result to it fails instead of landing in
// that file. Call first thing.
void GuardStandardStreams();

// Writes all of `text`, going on after interrupted and partial writes. 0 when every byte went,
// else the system's error number.
int WriteAll(StdStream stream, std::string_view text);

bool IsTerminal(StdStream stream);

}  // namespace kestrum
