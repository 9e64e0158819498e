// In-memory stand-ins for the OS seam, for unit tests. Each test starts from
// fake::Reset(); the state is plain data that tests set and read directly.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/error.h"
#include "os/resources.h"

namespace fake {

struct Event {
  void* source;
  std::uint16_t type;
  std::uint32_t id;
  std::string text;
};

// Thrown by os::ExitProcess so that a test can see the code.
struct ExitCalled {
  int code;
};
// Thrown by os::AbortProcess.
struct AbortCalled {};

struct State {
  // resources
  std::map<std::uint32_t, std::string> strings;
  std::map<std::uint32_t, std::vector<std::uint8_t>> blocks;
  // RT_VERSION 1, when the executable has one.
  std::optional<std::vector<std::uint8_t>> versionResource;
  int loadStringCalls = 0;
  // What CheckResources answers; the strings above are read regardless.
  os::ResourceStatus resourceStatus;
  // ReadOwnExecutableStamp's text; empty (as unless a test sets it): it
  // can't be had, so the extraction keeps no record.
  std::string ownExecutableStamp;

  // process
  // The folders themselves are on the disk (fake_files.h).
  std::string currentDirectory = "C:\\app";
  bool currentDirectoryFails = false;
  std::vector<std::string> directoryChanges;
  std::string modulePath = "C:\\app\\corvid.exe";
  bool modulePathFails = false;
  char pathSeparator = '\\';
  const char* lineBreak = "\r\n";
  // calls of ReserveStandardStreams
  int standardStreamReservations = 0;
  std::vector<std::uint32_t> priorityCalls;
  std::map<std::string, std::string> environment;
  std::uint32_t processId = 4242;

  // named mutexes held by "other processes" and created by this one
  std::set<std::string> existingMutexes;
  std::vector<std::string> createdMutexes;
  // CreateNamedMutex fails with this error (naming mutexFailurePlace, else
  // the mutex) when it is not kErrorSuccess
  os::ErrorCode mutexCreateError = 0;
  std::string mutexFailurePlace;

  // console and event log
  std::string standardOutput;
  std::string standardError;
  std::vector<std::string> registeredSources;
  bool eventSourceFails = false;
  std::vector<void*> closedSources;
  std::vector<Event> events;

  // The VM's option encoding: UTF-8 unless set; with it, Latin-1 bytes, as
  // a code page that holds U+0000..U+00FF and nothing above.
  bool vmOptionsLatin1 = false;
  // ReadShortPathAlias: path -> alias
  std::map<std::string, std::string> shortAliases;

  // errors
  os::ErrorCode lastError = 0;
  std::map<os::ErrorCode, std::string> errorTexts = {
      {2, "The system cannot find the file specified.\r\n"},
      {3, "The system cannot find the path specified.\r\n"},
      {5, "Access is denied.\r\n"},
      {18, "There are no more files.\r\n"},
      {1060, "The specified service does not exist as an installed service.\r\n"},
  };
};

State& Get();
// Resets State and every state registered with a ResetHook.
void Reset();

// Fakes of further concerns keep their own state in their own header and
// register its reset with a static ResetHook in their .cpp file.
struct ResetHook {
  explicit ResetHook(void (*reset)());
};

}  // namespace fake
