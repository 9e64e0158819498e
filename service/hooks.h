// The end of a service run's Java side: System.exit on request, the VM's
// exit and abort hooks with the hand-over to the service, the VM's message
// hook, and the service's console handler.
#pragma once

#include <jni.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace corvid {

constexpr const char* kAbortText = "JVM has aborted due to an internal error.";
constexpr std::uint32_t kFinishedPollMs = 100;

// Calls System.exit(code) on an attached thread; false after a reported
// failure. A working call doesn't return: the VM ends through ExitHook.
bool ExitJavaApplication(int code);
bool ExitJavaApplicationOn(JavaVM* vm, int code = 0);

// Cleanup child, then under a working service: signal the stop event and
// wait until the service has reported its end, as failed when asked to.
void HandOverToService(bool failed);

void JNICALL AbortHook();
void JNICALL ExitHook(jint code);
jint JNICALL VfprintfHook(FILE* stream, const char* format, va_list arguments);

// Consumes a logoff (the service keeps running); passes on everything else.
bool ServiceConsoleHandler(std::uint32_t event);

}  // namespace corvid
