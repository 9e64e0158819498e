/* Takes the signing tool's command line as corvid-pack gives it,
 *   sign ... -in INPUT -out OUTPUT
 * and writes OUTPUT as INPUT's bytes followed by "stand-in signature".
 * Like the real tool it refuses an OUTPUT that exists, and says why on
 * its standard output with exit code 1. Names are taken as UTF-16, so a
 * name that reached it garbled is a file it can't open. */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
  const wchar_t* in = NULL;
  const wchar_t* out = NULL;
  for (int i = 1; i + 1 < argc; ++i) {
    if (wcscmp(argv[i], L"-in") == 0) in = argv[i + 1];
    if (wcscmp(argv[i], L"-out") == 0) out = argv[i + 1];
  }
  if (in == NULL || out == NULL) {
    printf("stand-in: -in and -out are needed\n");
    return 1;
  }
  FILE* source = _wfopen(in, L"rb");
  if (source == NULL) {
    printf("stand-in: cannot open the input\n");
    return 1;
  }
  HANDLE target = CreateFileW(out, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (target == INVALID_HANDLE_VALUE) {
    printf("stand-in: cannot create the output (error %lu)\n", (unsigned long)GetLastError());
    fclose(source);
    return 1;
  }
  char buffer[65536];
  size_t got = 0;
  DWORD put = 0;
  while ((got = fread(buffer, 1, sizeof buffer, source)) > 0) WriteFile(target, buffer, (DWORD)got, &put, NULL);
  static const char kSignature[] = "stand-in signature";
  WriteFile(target, kSignature, sizeof kSignature - 1, &put, NULL);
  CloseHandle(target);
  fclose(source);
  return 0;
}
