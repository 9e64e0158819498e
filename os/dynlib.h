// Libraries loaded at run time: the Java runtime's VM library. Where a
// runtime keeps it is in os/java_layout.h.
#pragma once

#include <string>

namespace os {

using Library = void*;

// Loads the library at path, made absolute first, with its own folder
// searched for the libraries it needs (LoadLibraryExW with
// LOAD_WITH_ALTERED_SEARCH_PATH; dlopen on POSIX) and the current directory
// kept out of the search. Null on failure, with the system's reason in
// reason.
Library LoadDynamicLibrary(const std::string& path, std::string& reason);

// The address of an exported symbol, or null.
void* FindLibrarySymbol(Library library, const char* name);

void FreeDynamicLibrary(Library library);

}  // namespace os
