#include "base/report.h"
#include "jvm/java_error.h"

namespace corvid {

void ReportJavaError(const ServiceDifferences& differences, std::string_view format, const char* argument) {
  const std::string message = FormatMessageText(format, argument);
  if (differences.ReportJavaFailure != nullptr) {
    differences.ReportJavaFailure(message);
    return;
  }
  ReportError("%s", message.c_str());
}

}  // namespace corvid
