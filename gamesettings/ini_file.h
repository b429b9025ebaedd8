// Loading and saving INI documents as files.
#pragma once

#include <string>

#include "gamesettings/ini_document.h"

namespace dl::gamesettings {

// Returns the document of the file at path; a path that is not a file gives a new
// empty document. Throws fs::IoError when the file cannot be read.
IniDocument LoadIni(const std::wstring& path);
// Writes the document to path through a temporary file beside it, so a reader
// sees the old or the new content, never a part; creates missing folders.
// Throws fs::IoError; the file at path is then unchanged.
void SaveIni(const IniDocument& document, const std::wstring& path);

}  // namespace dl::gamesettings
