#pragma once

#include <string_view>

#include "text/text_encoding.h"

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

// Whether the stream takes text rather than bytes: a Windows console, written in UTF-16, shows
// every character whatever its code page, so no encoding applies there.
bool TakesText(StdStream stream);

// What bytes on standard output are read as when the user names no encoding: on Windows the
// console's output code page (932 on Japanese Windows), which `type`, `more`, Windows PowerShell
// 5.1 and Excel read a file or a pipe in; UTF-8 elsewhere.
const TextEncoding& DefaultOutputEncoding();

// Whether the terminal on the stream acts on escape sequences (a console that does not shows
// them as text).
bool TerminalTakesEscapes(StdStream stream);

}  // namespace kestrum
