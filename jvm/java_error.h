// Failures inside the Java runtime, reported the way the run asks for.
#pragma once

#include <string_view>

#include "jvm/jvm_creation.h"

namespace corvid {

// Reports a failure inside the Java runtime; formats like ReportError (one
// "%s"). A console run reports the message alone.
void ReportJavaError(const ServiceDifferences& differences, std::string_view format,
                     const char* argument = nullptr);

}  // namespace corvid
