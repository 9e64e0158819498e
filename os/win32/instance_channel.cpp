// The instance channel on Windows: a message-mode named pipe whose name
// holds the instance's and the user's hashes, whose only access rule grants
// the user alone, and whose far end each side checks to run as the same
// user (a pipe name can be taken first by anyone who can compute it).
#include "os/instance_channel.h"

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "formats/bytes.h"
#include "os/win32/kernel_handle.h"
#include "os/win32/wide_text.h"

namespace os {

namespace {

constexpr char kTaken = 'Y';
constexpr char kRefused = 'N';

struct Channel {
  KernelHandle pipe;
  bool connected = false;
};

// The user's SID as text ("S-1-5-…"); empty when it can't be had.
std::wstring UserSidOf(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return std::wstring();
  KernelHandle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return std::wstring();
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::wstring();
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return std::wstring();
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

std::wstring OwnSid() { return UserSidOf(::GetCurrentProcess()); }

std::string Hex16(std::uint64_t value) {
  static const char kHex[] = "0123456789abcdef";
  std::string digits(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) digits[static_cast<std::size_t>(i)] = kHex[value & 15];
  return digits;
}

std::wstring PipeName(const std::string& name, const std::wstring& sid) {
  return Widen("\\\\.\\pipe\\corvid-instance-" + Hex16(corvid::bytes::NameHash(name)) + "-" +
               Hex16(corvid::bytes::NameHash(Narrow(sid))));
}

bool PeerIsOwnUser(DWORD processId, const std::wstring& sid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return false;
  KernelHandle owned(process);
  return UserSidOf(process) == sid;
}

void Answer(Channel& channel, char answer) {
  DWORD written = 0;
  ::WriteFile(channel.pipe.Get(), &answer, 1, &written, nullptr);
  ::FlushFileBuffers(channel.pipe.Get());
  ::DisconnectNamedPipe(channel.pipe.Get());
  channel.connected = false;
}

// The whole message the client wrote, at most maxBytes.
bool ReadMessage(HANDLE pipe, std::size_t maxBytes, std::string& request) {
  request.clear();
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    const BOOL ok = ::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr);
    if (!ok && ::GetLastError() != ERROR_MORE_DATA) return false;
    if (request.size() + got > maxBytes) return false;
    request.append(buffer, got);
    if (ok) return true;
  }
}

}  // namespace

void CloseInstanceChannel(InstanceChannelHandle channel) { delete static_cast<Channel*>(channel); }

InstanceChannel OpenInstanceChannel(const std::string& name) {
  const std::wstring sid = OwnSid();
  if (sid.empty()) return InstanceChannel();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring rule = L"D:P(A;;GA;;;" + sid + L")";
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(rule.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return InstanceChannel();
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  HANDLE pipe = ::CreateNamedPipeW(PipeName(name, sid).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                   1, 4096, 64 * 1024, 0, &attributes);
  const DWORD error = ::GetLastError();
  ::LocalFree(descriptor);
  if (pipe == INVALID_HANDLE_VALUE) {
    ::SetLastError(error);
    return InstanceChannel();
  }
  auto* channel = new Channel;
  channel->pipe.Reset(pipe);
  return InstanceChannel(channel);
}

bool ReceiveInstanceRequest(InstanceChannelHandle handle, std::size_t maxBytes, std::string& request) {
  auto* channel = static_cast<Channel*>(handle);
  const std::wstring sid = OwnSid();
  for (;;) {
    if (!::ConnectNamedPipe(channel->pipe.Get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
      return false;
    }
    channel->connected = true;
    ULONG client = 0;
    if (sid.empty() || !::GetNamedPipeClientProcessId(channel->pipe.Get(), &client) || !PeerIsOwnUser(client, sid) ||
        !ReadMessage(channel->pipe.Get(), maxBytes, request)) {
      Answer(*channel, kRefused);
      continue;
    }
    return true;
  }
}

void AnswerInstanceRequest(InstanceChannelHandle handle, bool taken) {
  auto* channel = static_cast<Channel*>(handle);
  if (channel->connected) Answer(*channel, taken ? kTaken : kRefused);
}

bool SendInstanceRequest(const std::string& name, const std::string& request, std::uint32_t timeoutMs) {
  const std::wstring sid = OwnSid();
  if (sid.empty()) return false;
  const std::wstring pipeName = PipeName(name, sid);
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  KernelHandle pipe;
  for (;;) {
    pipe.Reset(::CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe.Get() != INVALID_HANDLE_VALUE) break;
    const DWORD error = ::GetLastError();
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY)) {
      ::SetLastError(error);
      return false;
    }
    // The instance took its mutex but may not have made its pipe yet, or
    // is answering another start.
    if (error == ERROR_PIPE_BUSY) {
      ::WaitNamedPipeW(pipeName.c_str(), static_cast<DWORD>(deadline - now));
    } else {
      ::Sleep(10);
    }
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  ULONG server = 0;
  if (!::SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr) ||
      !::GetNamedPipeServerProcessId(pipe.Get(), &server) || !PeerIsOwnUser(server, sid)) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  DWORD written = 0;
  if (!::WriteFile(pipe.Get(), request.data(), static_cast<DWORD>(request.size()), &written, nullptr) ||
      written != request.size()) {
    return false;
  }
  char answer = 0;
  DWORD got = 0;
  if (!::ReadFile(pipe.Get(), &answer, 1, &got, nullptr) || got != 1 || answer != kTaken) {
    ::SetLastError(ERROR_BROKEN_PIPE);
    return false;
  }
  return true;
}

}  // namespace os
