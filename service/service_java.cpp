#include "service/service_java.h"

#include "app/streams.h"

namespace corvid {

bool RedirectCapturedStreams(JNIEnv* env, const char* outTarget, const char* errTarget) {
  return RedirectStandardStreams(env, outTarget, outTarget != nullptr ? "setOut" : nullptr, errTarget,
                                 errTarget != nullptr ? "setErr" : nullptr);
}

}  // namespace corvid
