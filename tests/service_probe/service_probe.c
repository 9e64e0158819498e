/* Reads and sends what Wine's sc doesn't: the whole status record of a
 * service (accepted controls included) and arbitrary control codes.
 *   service_probe query NAME
 *   service_probe control NAME CODE
 *   service_probe pid NAME
 * prints "state S controls C win32 W specific X checkpoint P hint H", or
 * "pid P" with the id of the service's process (0 when none runs). NAME is
 * read from the UTF-16 command line, so any name can be asked for. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  SC_HANDLE manager;
  SC_HANDLE service;
  SERVICE_STATUS status;
  BOOL ok;
  LPWSTR* wide;
  int wideCount = 0;
  if (argc < 3 || (strcmp(argv[1], "control") == 0 && argc < 4)) {
    fprintf(stderr, "usage: service_probe query|control|pid NAME [CODE]\n");
    return 2;
  }
  wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
  if (wide == NULL || wideCount < 3) {
    fprintf(stderr, "service_probe: the command line can't be split\n");
    return 2;
  }
  manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
  if (manager == NULL) {
    printf("manager failed %lu\n", GetLastError());
    return 1;
  }
  service = OpenServiceW(manager, wide[2], SERVICE_QUERY_STATUS | SERVICE_INTERROGATE | SERVICE_STOP |
                                              SERVICE_USER_DEFINED_CONTROL);
  if (service == NULL) {
    printf("open failed %lu\n", GetLastError());
    CloseServiceHandle(manager);
    return 1;
  }
  memset(&status, 0, sizeof status);
  if (strcmp(argv[1], "pid") == 0) {
    SERVICE_STATUS_PROCESS process;
    DWORD needed = 0;
    memset(&process, 0, sizeof process);
    ok = QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (BYTE*)&process, sizeof process, &needed);
    if (ok) {
      printf("pid %lu\n", process.dwProcessId);
    } else {
      printf("failed %lu\n", GetLastError());
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return ok ? 0 : 1;
  }
  if (strcmp(argv[1], "query") == 0) {
    ok = QueryServiceStatus(service, &status);
  } else {
    ok = ControlService(service, (DWORD)strtoul(argv[3], NULL, 10), &status);
  }
  if (!ok) {
    printf("failed %lu\n", GetLastError());
  } else {
    printf("type %lu state %lu controls %lu win32 %lu specific %lu checkpoint %lu hint %lu\n",
           status.dwServiceType, status.dwCurrentState, status.dwControlsAccepted, status.dwWin32ExitCode,
           status.dwServiceSpecificExitCode, status.dwCheckPoint, status.dwWaitHint);
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return ok ? 0 : 1;
}
