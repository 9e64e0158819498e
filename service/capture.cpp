#include "service/capture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "base/catalogue.h"
#include "base/report.h"
#include "formats/slots.h"
#include "jvm/java_state.h"
#include "os/console.h"
#include "os/console_screen.h"
#include "os/error.h"
#include "os/process.h"
#include "os/random.h"
#include "os/threads.h"

namespace corvid {

namespace {

// The capture: text[length] is always NUL. The lock is never destroyed: VM
// threads may still print while the process runs its exit handlers.
struct CaptureBuffer {
  char text[kCaptureBytes] = {};
  int length = 0;
  os::Lock& lock = *new os::Lock;
};
CaptureBuffer gCapture;

// Atomic so that CloseCapturePipe can take the handle with one exchange while other threads may
// still load it.
std::atomic<os::PipeHandle> gCapturePipe{nullptr};
std::string gCapturePipeName;
os::Thread gCaptureReader;

}  // namespace

int AppendCapturedOutput(const char* piece, int n) {
  // 8191, which leaves room for the NUL. The longest piece VfprintfHook builds is 8190: 4095 line
  // feeds, each given a '\r'.
  constexpr int kMaxLength = static_cast<int>(kCaptureBytes) - 1;
  if (n < 0) n = 0;
  // Callers stay below this; a longer piece keeps its newest part.
  if (n > kMaxLength) {
    piece += n - kMaxLength;
    n = kMaxLength;
  }
  os::LockGuard guard(gCapture.lock);
  if (gCapture.length + n > kMaxLength) {
    // The search begins at index n - 1, so a line end found there frees at least n characters.
    // With 8150 held and n = 100, a line end at index 120 drops 121 and leaves 8029, and the piece
    // brings it to 8129.
    const char* start = gCapture.text + (n > 0 ? n - 1 : 0);
    const char* end = gCapture.text + gCapture.length;
    const char* lineEnd = start < end ? std::find(start, end, '\n') : end;
    if (lineEnd != end) {
      const int dropped = static_cast<int>(lineEnd - gCapture.text) + 1;
      std::memmove(gCapture.text, gCapture.text + dropped, gCapture.length - dropped);
      gCapture.length -= dropped;
    } else {
      gCapture.length = 0;
    }
  }
  std::memcpy(gCapture.text + gCapture.length, piece, n);
  gCapture.length += n;
  gCapture.text[gCapture.length] = '\0';
  // The echo happens with the lock still held, so pieces from different threads reach standard
  // error in the order they have in the buffer.
  if (gRunMode.load() == RunMode::Service) {
    // One buffer, guarded by the capture lock, so that a captured line costs
    // no allocation.
    static std::string echo = [] {
      std::string text;
      text.reserve(kCaptureBytes);
      return text;
    }();
    echo.assign(piece, static_cast<std::size_t>(n));
    os::WriteStandardError(echo);
  }
  return 1;
}

std::string TakeCapturedOutput() {
  os::LockGuard guard(gCapture.lock);
  std::string text(gCapture.text, gCapture.length);
  gCapture.length = 0;
  gCapture.text[0] = '\0';
  return text;
}

bool CapturedOutputEmpty() {
  os::LockGuard guard(gCapture.lock);
  return gCapture.length == 0;
}

os::PipeHandle CreateCapturePipe() {
  // The process id alone can be guessed, and a process that made the name
  // first could then read the output (Wine lets a later first instance of
  // a name pass); the random part can't.
  unsigned char random[kCapturePipeRandomBytes];
  // Without random bytes there is no pipe at all, rather than one with a name that can be guessed.
  if (!os::ReadRandomBytes(random, sizeof random)) return nullptr;
  static const char kHex[] = "0123456789abcdef";
  std::string unique;
  for (const unsigned char byte : random) {
    // High half first: 0xa7 becomes "a7", and the 16 bytes give 32 digits.
    unique += kHex[byte >> 4];
    unique += kHex[byte & 0x0f];
  }
  gCapturePipeName = os::CapturePipeName(os::CurrentProcessId(), unique);
  const os::PipeHandle pipe = os::CreateCapturePipeServer(gCapturePipeName);
  gCapturePipe = pipe;
  return pipe;
}

bool CapturePipeClientIsThisProcess() {
  const os::PipeHandle pipe = gCapturePipe.load();
  if (pipe == nullptr) return false;
  std::uint32_t client = 0;
  const bool known = os::ReadPipeClientProcessId(pipe, client);
  const std::uint32_t self = os::CurrentProcessId();
  if (known && client == self) return true;
  if (known) os::SetLastError(os::kErrorAccessDenied);
  const std::string who = known ? "process " + std::to_string(client) : std::string("unknown");
  ReportInternalError(rc::kCapturePipeClient, who.c_str());
  return false;
}

const std::string& CapturePipeNameText() { return gCapturePipeName; }

bool StartCaptureReader() {
  // The reader gets the handle as its argument and does not look at gCapturePipe again, so
  // clearing that in CloseCapturePipe doesn't disturb it.
  return os::StartThread(CaptureReaderThread, gCapturePipe.load(), &gCaptureReader);
}

void CaptureReaderThread(void* pipe) {
  char line[kCaptureLineBytes];
  std::size_t fill = 0;
  for (;;) {
    std::size_t read = 0;
    // There is always room for at least one byte here, since a full line buffer is emptied at the
    // end of each round.
    const bool ok = os::ReadPipe(pipe, line + fill, sizeof line - fill, read);
    if (!ok || read == 0) {
      const bool failed = !ok;
      // Saved at once, because appending may write to standard error and change the last error.
      const os::ErrorCode error = os::LastError();
      // The last words before the end are kept, though their line is open.
      if (fill > 0) AppendCapturedOutput(line, static_cast<int>(fill));
      // A failed read is reported only when no text was captured.
      if (failed && CapturedOutputEmpty()) {
        os::SetLastError(error);
        ReportInternalError(rc::kCapturePipeRead);
      }
      return;
    }
    fill += read;
    std::size_t start = 0;
    for (std::size_t i = 0; i < fill; ++i) {
      if (line[i] == '\n') {
        AppendCapturedOutput(line + start, static_cast<int>(i + 1 - start));
        start = i + 1;
      }
    }
    // The open rest moves to the front to be completed by the next read: after "ab\ncd", "ab\n" is
    // appended and "cd" stays, with fill at 2.
    if (start > 0) {
      std::memmove(line, line + start, fill - start);
      fill -= start;
    } else if (fill == sizeof line) {
      AppendCapturedOutput(line, static_cast<int>(fill));
      fill = 0;
    }
  }
}

void CloseCapturePipe() {
  // The exchange lets just one caller go on to close the pipe; a second one finds null.
  const os::PipeHandle pipe = gCapturePipe.exchange(nullptr);
  if (pipe == nullptr) return;
  os::FlushPipe(pipe);
  // Shutting the pipe comes before the wait, as the reader leaves its loop only when a read fails
  // or returns nothing. The handle is released last because the reader uses it until it ends. The
  // capture lock must not be held here: the reader may need it for its last piece.
  os::ClosePipe(pipe);
  os::WaitForThread(gCaptureReader.Get());
  gCaptureReader.Reset();
  os::ReleasePipe(pipe);
}

void ReportJavaErrorWithCapture(const std::string& message) {
  if (gJava.NonNtPlatform) {
    ReportJavaErrorFromConsole(message);
    return;
  }
  // Waiting for the reader first puts its last, perhaps unfinished line into the text taken next.
  CloseCapturePipe();
  const std::string captured = TakeCapturedOutput();
  if (captured.empty()) {
    ReportError("%s", message.c_str());
  } else {
    ReportErrorDetails(captured, "%s", message.c_str());
  }
}

void ReportJavaErrorFromConsole(const std::string& message) {
  os::ScreenInfo info;
  if (!os::ReadScreenInfo(info)) {
    ReportInternalError(rc::kConsoleInfo);
    return;
  }
  constexpr int kMaxRowCharacters = 255;
  const int width = std::max(info.width, 0);
  // As many rows per read as fit a 32767-byte request, a quarter of that
  // for the 4-byte cells; at least one row, however wide the buffer.
  const int rowsPerRead = width > 0 ? std::max(32767 / width / 4, 1) : 0;
  std::string details;
  if (width > 0) {
    std::vector<char> characters(static_cast<std::size_t>(rowsPerRead) * width, '\0');
    // At width 80 a read covers 32767 / 80 / 4 = 102 rows, so 300 rows are read as 102, 102 and
    // 96.
    for (int first = 0; first < info.height; first += rowsPerRead) {
      const int rows = std::min(rowsPerRead, info.height - first);
      if (!os::ReadScreenRows(first, rows, width, characters.data())) {
        ReportInternalError(rc::kConsoleRead);
        return;
      }
      for (int r = 0; r < rows; ++r) {
        const char* row = characters.data() + static_cast<std::size_t>(r) * width;
        // Only the first 255 cells of a row are looked at; trailing spaces are cut, and a row left
        // empty adds no line.
        std::size_t length = std::min(width, kMaxRowCharacters);
        while (length > 0 && row[length - 1] == ' ') --length;
        if (length == 0) continue;
        if (!details.empty()) details += "\r\n";
        details.append(row, length);
      }
    }
  }
  if (details.empty()) {
    ReportError("%s", message.c_str());
  } else {
    ReportErrorDetails(details, "%s", message.c_str());
  }
  // The screen is cleared only after its text has been reported; a failed read above returns with
  // the screen untouched.
  const std::uint32_t cells =
      static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(std::max(info.height, 0));
  if (!os::BlankScreen(cells)) ReportInternalError(rc::kConsoleBlank);
  if (!os::FillScreenAttributes(info.attributes, cells)) ReportInternalError(rc::kConsoleAttributes);
}

void ResetCapture() {
  TakeCapturedOutput();
  gCapturePipe = nullptr;
  gCapturePipeName.clear();
  gCaptureReader.Release();
}

}  // namespace corvid
