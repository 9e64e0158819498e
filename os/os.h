// The platform seam. Everything above os/ is portable C++ and reaches the
// operating system only through the free functions declared in these headers.
// One implementation is linked in: os/win32, os/posix, or tests/fakes.
#pragma once

#include "os/arguments.h"
#include "os/child_process.h"
#include "os/console.h"
#include "os/directory.h"
#include "os/dynlib.h"
#include "os/error.h"
#include "os/eventlog.h"
#include "os/file_reading.h"
#include "os/files.h"
#include "os/ini.h"
#include "os/java_layout.h"
#include "os/paths.h"
#include "os/platform.h"
#include "os/process.h"
#include "os/registry.h"
#include "os/resources.h"
#include "os/shell.h"
#include "os/sync.h"
#include "os/vm_option_text.h"
