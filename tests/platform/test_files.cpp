// Files, devices, events and system message texts of the platform layer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "testsupport/scripted_devices.h"
#include "testsupport/temp_dir.h"
#include "winplat/clock.h"
#include "winplat/files.h"
#include "winplat/message.h"
#include "winplat/sync.h"
#include "winplat/text.h"

namespace {

using testsupport::DeviceCall;
using testsupport::ScriptedDevices;
using testsupport::TempDir;

HANDLE Open(const std::string& name, DWORD access, DWORD disposition) {
  return CreateFileA(name.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(Files, CreateWriteAndReadBack) {
  TempDir dir;
  const std::string path = dir.File("data.bin");
  HANDLE h = Open(path, GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "camera", 6, &written, nullptr));
  EXPECT_EQ(written, 6u);
  char back[8] = {};
  // Starts at a nonzero value, so the check for 0 below proves that a failed ReadFile still writes
  // the count.
  DWORD read = 99;
  EXPECT_FALSE(ReadFile(h, back, sizeof back, &read, nullptr));  // opened for writing only
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(read, 0u);
  ASSERT_TRUE(CloseHandle(h));

  h = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The buffer takes 8 bytes and the file has 6, so a short read succeeds with the true count. The
  // next read succeeds too, with 0 bytes: the end of a file shows in the count, not in a FALSE
  // result.
  ASSERT_TRUE(ReadFile(h, back, sizeof back, &read, nullptr));
  EXPECT_EQ(read, 6u);
  EXPECT_EQ(std::string(back, read), "camera");
  ASSERT_TRUE(ReadFile(h, back, sizeof back, &read, nullptr));
  EXPECT_EQ(read, 0u);  // end of file
  // A disk file takes no control codes. The 7 must turn into 0, which shows that the count is
  // cleared on failure.
  DWORD returned = 7;
  EXPECT_FALSE(DeviceIoControl(h, 0x190012, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_EQ(returned, 0u);
  ASSERT_TRUE(CloseHandle(h));
}

TEST(Files, DispositionsAndTheirErrors) {
  TempDir dir;
  const std::string path = dir.File("x.txt");
  testsupport::WriteFile(path, "old contents");
  // The error is compared for rows that open as well: OPEN_ALWAYS and CREATE_ALWAYS succeed on an
  // existing file and still report ERROR_ALREADY_EXISTS. TRUNCATE_EXISTING fails here because it
  // needs write access and the row asks for reading only.
  struct Case {
    std::string path;
    DWORD access, disposition;
    bool opens;
    DWORD error;
  } cases[] = {
      {path, GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS},
      {path, GENERIC_READ, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
      {path, GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS},
      {path, GENERIC_READ, TRUNCATE_EXISTING, false, ERROR_INVALID_PARAMETER},
      {path, GENERIC_READ, 99, false, ERROR_INVALID_PARAMETER},
      {dir.File("missing"), GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {dir.File("no/such/folder/f"), GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND},
      {dir.path(), GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED},
      {"", GENERIC_READ, OPEN_EXISTING, false, ERROR_INVALID_PARAMETER},
      {path, GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.disposition));
    // A value no row expects. The plain OPEN_EXISTING row therefore proves that a successful open
    // sets the last error to ERROR_SUCCESS instead of leaving the old one.
    SetLastError(12345);
    HANDLE h = Open(c.path, c.access, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  EXPECT_EQ(testsupport::ReadFile(path), "");  // CREATE_ALWAYS emptied it
}

TEST(Files, CreateNewDoesNotFollowALink) {
  TempDir dir;
  testsupport::WriteFile(dir.File("target"), "keep");
  ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("link").c_str()), 0);
  EXPECT_EQ(Open(dir.File("link"), GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  // The refused open must leave the file behind the link as it was, neither emptied nor rewritten.
  EXPECT_EQ(testsupport::ReadFile(dir.File("target")), "keep");
}

TEST(Files, WideNamesAreUtf8Paths) {
  TempDir dir;
  const std::string path = dir.File("Mikroskop-\xC3\xA4.txt");
  // The name holds a character of two UTF-8 bytes. CreateFileW has to turn the UTF-16 name back
  // into those same bytes, or the file would not be found under path below.
  const std::u16string wide = winplat::ToUtf16(path);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(testsupport::FileExists(path));
}

TEST(Handles, SmallPositiveValuesClosedOnce) {
  TempDir dir;
  HANDLE a = Open(dir.File("a"), GENERIC_WRITE, CREATE_NEW);
  HANDLE b = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, nullptr);
  for (HANDLE h : {a, b}) {
    // Narrowing to int32_t and widening again must give the same number, so a caller can keep a
    // handle in 32 bits. Multiples of 4 match the values Windows gives to kernel handles.
    const auto value = reinterpret_cast<intptr_t>(h);
    EXPECT_GT(value, 0);
    EXPECT_EQ(static_cast<intptr_t>(static_cast<int32_t>(value)), value);  // fits a 32-bit field
    EXPECT_EQ(value % 4, 0);
  }
  EXPECT_NE(a, b);
  EXPECT_TRUE(CloseHandle(a));
  // Nothing is opened between the two closes, so the value cannot have been given to a new handle
  // and the second close has to fail.
  EXPECT_FALSE(CloseHandle(a));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // An event is not a file, a file is not an event.
  DWORD n = 0;
  EXPECT_FALSE(WriteFile(b, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(b));
  // These are the failure results of CreateEventA and CreateFileA, so closing the outcome of a
  // failed call gives an error.
  for (HANDLE bad : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

TEST(Devices, ProvidersOpenDeviceNamesNewestFirst) {
  ScriptedDevices older;
  older.Add("Scan0");
  older.Add("Scan1");
  ScriptedDevices newer;
  newer.Add("scan1");  // names compare without regard to case
  // With the 4-byte buffer used below, the handler claims 14 bytes and DeviceIoControl must report
  // 4. For code 8 it makes the same claim but returns an error, and then the caller must see 0.
  newer.control = [](const std::string&, DWORD code, void*, DWORD, void* out, DWORD outSize, DWORD* returned) {
    std::memset(out, 0xAB, outSize);
    *returned = outSize + 10;  // more than the buffer: the caller hears of the buffer only
    return code == 7 ? ERROR_SUCCESS : ERROR_BAD_COMMAND;
  };
  HANDLE h0 = CreateFileA("\\\\.\\Scan0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE h1 = CreateFileA("\\\\.\\SCAN1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h0, INVALID_HANDLE_VALUE);
  ASSERT_NE(h1, INVALID_HANDLE_VALUE);
  // Both providers know a scan1, but newer was registered last and answered it. Only Scan0, which
  // newer does not know, went on to older.
  EXPECT_EQ(older.CallsOf(DeviceCall::kOpen).size(), 1u);
  ASSERT_EQ(newer.CallsOf(DeviceCall::kOpen).size(), 1u);
  EXPECT_EQ(newer.Calls()[0].device, "SCAN1");

  uint8_t in[3] = {1, 2, 3}, out[4] = {};
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(h1, 7, in, sizeof in, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(out[3], 0xAB);
  EXPECT_FALSE(DeviceIoControl(h1, 8, in, sizeof in, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);
  EXPECT_EQ(returned, 0u);
  // Filtered by code, so the failed call with code 8 is not counted here.
  ASSERT_EQ(newer.CallsOf(DeviceCall::kControl, 7).size(), 1u);
  EXPECT_EQ(newer.CallsOf(DeviceCall::kControl, 7)[0].in, std::vector<uint8_t>({1, 2, 3}));
  // A device without a read function refuses the read; overlapped I/O is not served.
  char buffer[4];
  EXPECT_FALSE(ReadFile(h0, buffer, sizeof buffer, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  // The buffer only stands in for a non-null overlapped pointer. The same device gave
  // ERROR_INVALID_FUNCTION just before, so the overlapped argument is refused ahead of the missing
  // read function.
  EXPECT_FALSE(ReadFile(h0, buffer, sizeof buffer, &returned, reinterpret_cast<LPOVERLAPPED>(buffer)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_EQ(CreateFileA("\\\\.\\Scan2", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // One handle in each provider; the failed open of Scan2 must not have added to the count.
  EXPECT_EQ(older.OpenHandles() + newer.OpenHandles(), 2);
  CloseHandle(h0);
  CloseHandle(h1);
  EXPECT_EQ(older.OpenHandles() + newer.OpenHandles(), 0);
}

// A provider that knows a device but refuses it ends the search.
class RefusingProvider : public winplat::DeviceProvider {
 public:
  // ERROR_FILE_NOT_FOUND means the name is not this provider's and lets the search go on. The
  // sharing violation is final and becomes the caller's last error, so the next provider is not
  // asked.
  DWORD Open(const std::string& name, DWORD, std::unique_ptr<winplat::DeviceFile>*) override {
    return name == "Busy0" ? ERROR_SHARING_VIOLATION : ERROR_FILE_NOT_FOUND;
  }
};

TEST(Devices, ARefusalEndsTheSearchAndRemovedProvidersAreNotAsked) {
  ScriptedDevices scripted;
  scripted.Add("Busy0");
  RefusingProvider refusing;
  // Added after scripted and so asked before it. Scripted could open Busy0, which means that only
  // the refusal can make the open below fail.
  winplat::AddDeviceProvider(&refusing);
  EXPECT_EQ(CreateFileA("\\\\.\\Busy0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // The registration was made by address, so it has to end before refusing goes out of scope. With
  // it gone, the same name reaches scripted and opens.
  winplat::RemoveDeviceProvider(&refusing);
  HANDLE h = CreateFileA("\\\\.\\Busy0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The prefix with no device name after it is treated like an unknown device.
  EXPECT_EQ(CreateFileA("\\\\.\\", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Devices, AHandleLeftOpenOutlivesItsProvider) {
  HANDLE h;
  {
    ScriptedDevices scripted;
    scripted.Add("Gone0");
    scripted.control = [](const std::string&, DWORD, void*, DWORD, void*, DWORD, DWORD*) { return ERROR_SUCCESS; };
    h = CreateFileA("\\\\.\\Gone0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
  }
  // The control handler went away with its provider, so the call must not reach it. The handle now
  // acts like a device without a control function, yet it can still be closed.
  EXPECT_FALSE(DeviceIoControl(h, 1, nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_TRUE(CloseHandle(h));
}

TEST(Events, ManualAndAutoReset) {
  HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE autoReset = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(manual, nullptr);
  ASSERT_NE(autoReset, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(autoReset));
  // The event is already set, so the endless wait returns at once. Passing it uses up the signal,
  // which is why the next wait times out.
  EXPECT_EQ(WaitForSingleObject(autoReset, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);  // one waiter went through
  CloseHandle(manual);
  CloseHandle(autoReset);
  // No handle was created since the close, so the old value cannot name a new event.
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(manual));
  // A name is refused outright; an unnamed event in its place would leave two users of the name
  // waiting on different objects.
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "Global\\named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(Events, TimedWaitTakesItsTimeFromTheClock) {
  winplat::FakeClock clock(1000, 1'700'000'000, 0);
  winplat::ScopedClock scoped(&clock);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The wait is charged to the fake clock: it starts at 1000 ms, and a timeout of 30,000 ms brings
  // it to 31,000.
  EXPECT_EQ(WaitForSingleObject(event, 30'000), WAIT_TIMEOUT);
  EXPECT_EQ(clock.NowMs(), 31'000u);
  CloseHandle(event);
}

TEST(Events, AnotherThreadEndsAnEndlessWait) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([event] {
    // The pause makes it likely that the main thread is already waiting. The test also holds the
    // other way round, because an auto-reset event stays signalled until a wait takes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  // The wait can end while the setter is still inside SetEvent, so the thread is joined before the
  // handle is closed.
  setter.join();
  CloseHandle(event);
}

TEST(SystemMessages, TextsOfWin32CodesAndHresults) {
  char text[256];
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD lang = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
  DWORD n = FormatMessageA(flags, nullptr, ERROR_DEVICE_NOT_CONNECTED, lang, text, sizeof text, nullptr);
  // The text has no line break at its end, unlike the system texts on Windows, and the returned
  // length leaves out the terminating zero.
  EXPECT_EQ(std::string(text), "The device is not connected.");
  EXPECT_EQ(n, std::strlen(text));
  // An HRESULT of facility Win32 has its code's text.
  FormatMessageA(flags, nullptr, static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)), lang, text, sizeof text,
                 nullptr);
  EXPECT_EQ(std::string(text), "The module was not found.");
  FormatMessageA(flags, nullptr, static_cast<DWORD>(E_FAIL), lang, text, sizeof text, nullptr);
  EXPECT_EQ(std::string(text), "The operation failed.");

  EXPECT_EQ(FormatMessageA(flags, nullptr, 0xDEAD, lang, text, sizeof text, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  // Ten bytes cannot hold this text. The call fails with 0 and does not deliver a shortened text.
  EXPECT_EQ(FormatMessageA(flags, nullptr, ERROR_GEN_FAILURE, lang, text, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Only system texts are asked for elsewhere in this test; a format string as the source is
  // refused as a bad parameter.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "x", 0, lang, text, sizeof text, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  char* allocated = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the text argument is really the address of a pointer,
  // hence the cast, and a size of 0 sets no minimum. The caller owns the block and releases it
  // with LocalFree.
  n = FormatMessageA(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ERROR_ACCESS_DENIED, lang,
                     reinterpret_cast<LPSTR>(&allocated), 0, nullptr);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(n, std::strlen(allocated));
  EXPECT_EQ(LocalFree(allocated), nullptr);
}

TEST(LocalMemory, AllocZeroedAndFree) {
  auto* p = static_cast<uint8_t*>(LocalAlloc(LPTR, 64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(LocalFree(p), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
  int notABlock = 0;
  // LocalFree returns null on success and the pointer itself on failure. An address that
  // LocalAlloc never gave out has to be recognised and left alone.
  EXPECT_EQ(LocalFree(&notABlock), &notABlock);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
