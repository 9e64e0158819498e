// Java application execution of the console run: the main-class call,
// stream redirection and system properties. May use jvm/, archives/,
// base/, formats/ and os/.
#pragma once

#include "jvm/jvm_creation.h"

namespace corvid {

// Calls main(String[]) of the configured class with count arguments; a stop
// call attaches its own thread first. What differs under the service comes
// with differences. False after the failure was reported.
bool RunMainClass(int count, const char* const* arguments, bool stopCall,
                  const ServiceDifferences& differences = ServiceDifferences());

}  // namespace corvid
