// The system's random source, for names that no other process may guess.
#pragma once

#include <cstddef>

namespace os {

// Fills buffer with size bytes from the system's cryptographic random
// source; false with the last error set when it gives none.
bool ReadRandomBytes(void* buffer, std::size_t size);

}  // namespace os
