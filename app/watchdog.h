// The watchdog of ServiceWatchdogSeconds: a thread of the launcher attached
// to the VM as a daemon touches the VM every second (an allocation and a
// call, each of which waits while the VM is stopped at a safepoint), and a
// native thread outside the VM watches that progress. While it comes, a
// service manager that asks for it (systemd's WatchdogSec=) is told; when
// none comes for the given seconds, the launcher reports it, writes a
// thread dump to the application's standard error within a bounded time,
// and ends the process with 255, so that the service's recovery starts it
// again.
#pragma once

#include <cstdint>

#include "jvm/jvm_creation.h"

namespace corvid {

// How often the probe touches the VM, and the longest wait for the dump.
constexpr std::uint32_t kWatchdogProbeMs = 1000;
constexpr std::uint32_t kThreadDumpLimitMs = 10000;

// Once the VM exists, before main is called; nothing when the slot is 0. A
// run whose VM has an "exit" hook (the service's) ends through it, so that
// the service reports its failure before the process ends.
void StartWatchdog(const ServiceDifferences& differences);

// The VM is gone (DestroyJavaVM has returned): the probe can't make
// progress any more, and its silence is no alarm.
void StopWatchdog();

}  // namespace corvid
