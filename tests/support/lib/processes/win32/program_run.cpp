// Program runs on Windows: CreateProcessW with a block of its own
// environment and both outputs in files.
#include "support/lib/processes/program_run.hpp"

#include <windows.h>

#include <stdexcept>
#include <utility>

#include "platform/win32/command_line.hpp"
#include "platform/win32/environment_block.hpp"
#include "platform/win32/wide.hpp"

namespace kestrin::testing_support {
namespace {

using platform::win32::narrow;
using platform::win32::widen;

// The caller owns the handle and must close it. A failure throws, so INVALID_HANDLE_VALUE never
// reaches the startup information.
HANDLE inheritable_file(const std::wstring& path, DWORD access, DWORD disposition) {
  // The TRUE marks the handle as inheritable; without it CreateProcessW would not pass it on, even
  // when told to inherit handles.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The share flags let the test read an output file while the program still has it open for
  // writing.
  HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + narrow(path));
  return file;
}

// Every program a test starts dies with the test, even when the test
// crashes: a child outliving it would hold the test's inherited output open,
// and CTest would wait for that output to end.
HANDLE children_job() {
  // Made on first use and never closed here. The system closes the handle when the test process
  // ends, however it ends, and closing the last handle is what triggers the kill limit set below.
  static HANDLE job = [] {
    HANDLE created = CreateJobObjectW(nullptr, nullptr);
    if (!created) throw std::runtime_error("cannot create a job object: " + platform::win32::last_error_text(GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return created;
  }();
  return job;
}

}  // namespace

// Owns the process handle, which must stay open as long as the exit code may still be asked for.
struct ProgramRun::Process {
  HANDLE handle = nullptr;
  DWORD pid = 0;
  ~Process() {
    if (handle) CloseHandle(handle);
  }
};

ProgramRun::ProgramRun(const LaunchOptions& options) {
  // Windows sets no limit of open files on a process that a test could lower.
  if (options.open_file_limit) throw std::runtime_error("a limit of open files is a POSIX test setting");
  // The program's own path goes first, because a program expects its name as argument zero.
  std::vector<std::string> arguments{options.binary};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  // Kept in a variable of its own because CreateProcessW may write into the command line buffer.
  std::wstring line = platform::win32::command_line(arguments);
  std::wstring environment = platform::win32::environment_block(
      platform::win32::EnvironmentChanges(options.environment.begin(), options.environment.end()));

  // Reading from NUL gives an immediate end of input, so the program cannot wait for the test's
  // console.
  HANDLE input = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
  // CREATE_ALWAYS makes both files exist, empty, before the program starts, so its output can be
  // read at any moment afterwards.
  HANDLE output = inheritable_file((outputs_.path() / "stdout").wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE error = inheritable_file((outputs_.path() / "stderr").wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  std::wstring folder = widen(options.working_folder);
  PROCESS_INFORMATION info{};
  HANDLE job = children_job();
  // Suspended until it is in the job, so that nothing it starts escapes.
  BOOL started = CreateProcessW(widen(options.binary).c_str(), line.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED, environment.data(),
                                folder.empty() ? nullptr : folder.c_str(), &startup, &info);
  // Taken before the CloseHandle calls, which could replace the last error.
  DWORD code = GetLastError();
  // The program has inherited its own copies by now, so these are closed whether or not the start
  // succeeded.
  CloseHandle(input);
  CloseHandle(output);
  CloseHandle(error);
  if (!started) throw std::runtime_error("cannot start " + options.binary + ": " + platform::win32::last_error_text(code));
  // The program is still suspended here, so when this fails it is ended before any of its own code
  // has run.
  if (!AssignProcessToJobObject(job, info.hProcess)) {
    code = GetLastError();
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    throw std::runtime_error("cannot start " + options.binary + " in the test's job: " +
                             platform::win32::last_error_text(code));
  }
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  process_ = std::make_unique<Process>();
  process_->handle = info.hProcess;
  process_->pid = info.dwProcessId;
}

// Waiting after the kill lets the program let go of its output files before the members are
// destroyed, for ten seconds at most.
ProgramRun::~ProgramRun() {
  if (running()) {
    TerminateProcess(process_->handle, 1);
    wait(std::chrono::seconds(10));
  }
}

// Asks without waiting, and stores the exit code on first seeing the end. From then on the stored
// status answers, which is also what wait returns.
bool ProgramRun::running() {
  if (status_) return false;
  if (WaitForSingleObject(process_->handle, 0) == WAIT_TIMEOUT) return true;
  DWORD code = 0;
  GetExitCodeProcess(process_->handle, &code);
  // Windows exit codes are unsigned, so large ones turn negative: 0xC0000005 becomes -1073741819.
  status_ = static_cast<int>(code);
  return false;
}

long ProgramRun::pid() const { return static_cast<long>(process_->pid); }

// The signal number is ignored: whatever the test sends, the program is ended at once, with no
// chance to clean up.
void ProgramRun::send_signal(int) { terminate(); }

// Does not wait for the end; call wait for that. The status is then 1, which a program's own exit
// with 1 would give too.
void ProgramRun::terminate() {
  if (running()) TerminateProcess(process_->handle, 1);
}

}  // namespace kestrin::testing_support
