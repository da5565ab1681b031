/*
 * Starts child processes in three ways: run_process waits and collects output, start_detached lets
 * go at once, and start_long_running returns an object that can watch and kill the child. The
 * first and last share create_process, which passes on just the standard handles. run_process
 * holds its child in a job, so the whole tree ends with the call; the other two use no job of
 * their own. Killing a long-running child therefore has to find its descendants by parent process
 * id.
 */
#include "platform/process.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/environment_block.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"

namespace kestrin::platform {
namespace {

using Clock = std::chrono::steady_clock;

using win32::Handle;

[[noreturn]] void fail_to_start(const std::string& program, DWORD code) {
  std::string message = "Could not start " + program + ": " + win32::last_error_text(code);
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME)
    throw FileMissing(message);
  throw IoFailure(message);
}

void require_program(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments.front().empty()) throw InvalidInput("No program was given to start.");
}

// The program path given to CreateProcessW; bare names (no folder) are left
// to its search instead.
bool names_a_folder(const std::string& program) { return program.find_first_of("\\/:") != std::string::npos; }

// Gives the child an empty input instead of ours. The handle must be inheritable, since the handle
// list in create_process accepts no other kind.
Handle inheritable_null_device(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle device(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  if (!device.valid()) throw IoFailure("Could not open the null device: " + win32::last_error_text(GetLastError()));
  return device;
}

// Only the listed handles reach the child, even while other threads start
// children with handles of their own.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    // This call is meant to fail: with no buffer it only reports the size that the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size) ||
        !UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      throw IoFailure("Could not prepare a child process: " + win32::last_error_text(GetLastError()));
  }
  ~InheritedHandles() { DeleteProcThreadAttributeList(list_); }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  // The attribute list points into this vector instead of copying it, so the vector must live as
  // long as the list.
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

struct Started {
  Handle process;
  Handle thread;
  DWORD pid = 0;
};

// A null environment gives the child a copy of ours. The caller keeps its own handles and may
// close them once this returns, because the child then has its own.
Started create_process(const std::vector<std::string>& arguments, DWORD flags, HANDLE input, HANDLE output,
                       HANDLE error, wchar_t* environment) {
  std::vector<HANDLE> inherited = {input, output};
  // start_long_running passes one log handle for both outputs, and Windows refuses a list that
  // names a handle twice.
  if (error != output) inherited.push_back(error);
  InheritedHandles handles(inherited);
  STARTUPINFOEXW startup{};
  // The size of the extended structure, together with EXTENDED_STARTUPINFO_PRESENT, makes Windows
  // read the attribute list.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error;
  startup.lpAttributeList = handles.get();
  std::wstring application = win32::widen(arguments.front());
  // Must be a modifiable string, as CreateProcessW may write into it.
  std::wstring line = win32::command_line(arguments);
  PROCESS_INFORMATION info{};
  // With a null application name, Windows takes the program from the command line and searches for
  // it. Inheritance must be on for the handle list to work.
  if (!CreateProcessW(names_a_folder(arguments.front()) ? application.c_str() : nullptr, line.data(), nullptr,
                      nullptr, TRUE, flags | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, environment,
                      nullptr, &startup.StartupInfo, &info))
    fail_to_start(arguments.front(), GetLastError());
  return Started{Handle(info.hProcess), Handle(info.hThread), info.dwProcessId};
}

struct OutputPipe {
  Handle read_end;   // ours, not inheritable
  Handle write_end;  // the child's
};

OutputPipe make_output_pipe() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0))
    throw IoFailure("Could not create a pipe: " + win32::last_error_text(GetLastError()));
  OutputPipe pipe{Handle(read_end), Handle(write_end)};
  // If the child inherited the read end as well, it would hold its own pipe open and not notice
  // when we stop reading.
  SetHandleInformation(pipe.read_end.get(), HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// Reads a pipe to its end on a thread of its own, so that a child filling one
// pipe while we wait on the other never blocks.
std::thread read_all(HANDLE pipe, std::string& sink) {
  // The thread uses the handle and the string without owning them, so both must outlive it;
  // run_process joins before either goes. Reading normally ends when ReadFile fails because the
  // last write end has closed.
  return std::thread([pipe, &sink] {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink.append(buffer, got);
  });
}

// A job that kills every process in it when the last handle on it closes.
Handle make_kill_on_close_job() {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) throw IoFailure("Could not create a job object: " + win32::last_error_text(GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

int exit_code_of(HANDLE process) {
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  // Codes with the top bit set turn negative: 0xC0000005, an access violation, becomes
  // -1073741819.
  return static_cast<int>(code);
}

// A full path in the system folder, so that no program of the same name elsewhere is run instead.
std::wstring system_program(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length) + L"\\" + name;
}

// Every process started by `root` or by one of its descendants, as the
// system's process list tells parents, deepest first.
std::vector<DWORD> descendants_of(DWORD root) {
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return {};
  std::multimap<DWORD, DWORD> children;  // parent -> child
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    if (entry.th32ProcessID != entry.th32ParentProcessID) children.emplace(entry.th32ParentProcessID, entry.th32ProcessID);
  std::vector<DWORD> found;
  std::vector<DWORD> pending = {root};
  // A child is found only after its parent, so reversing puts descendants first. If 10 started 20
  // and 30, and 20 started 40, the order found is 20, 30, 40 and the result is 40, 30, 20.
  while (!pending.empty()) {
    DWORD parent = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      // Process ids are reused, so stale parent ids can form a circle; without this test the walk
      // might not end.
      if (std::find(found.begin(), found.end(), it->second) != found.end()) continue;
      found.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  std::reverse(found.begin(), found.end());
  return found;
}

void terminate_tree(DWORD root) {
  std::vector<DWORD> tree = descendants_of(root);
  tree.push_back(root);
  for (DWORD pid : tree) {
    // A process that has already ended, or that we may not terminate, is passed over.
    Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    if (process.valid()) TerminateProcess(process.get(), 1);
  }
}

class Win32RunningProcess final : public RunningProcess {
 public:
  Win32RunningProcess(Handle process, DWORD pid) : process_(std::move(process)), pid_(pid) {}

  // The handle closes; the child runs on and Windows keeps no zombie.
  ~Win32RunningProcess() override = default;

  long pid() const override { return static_cast<long>(pid_); }

  // A wait of zero returns at once, with WAIT_TIMEOUT while the process still runs.
  bool running() override { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

  // Tries taskkill first and falls back to terminate_tree. The open process handle keeps Windows
  // from giving the pid to another process, so the pid still means this child. If the child has
  // already ended nothing is done, even if its own children live on.
  void kill_tree() override {
    std::lock_guard guard(mutex_);
    if (!running()) return;
    // taskkill /T reaches the children even though they left no job behind.
    std::string taskkill = win32::narrow(system_program(L"taskkill.exe"));
    try {
      // A timeout or a failing exit code raises nothing here; the check of running() below covers
      // those cases.
      run_process({taskkill, "/PID", std::to_string(pid_), "/T", "/F"}, std::chrono::seconds(60));
    } catch (const Failure&) {
      // Ended below instead.
    }
    // A taskkill that refused (or one without /T, as Wine's): the same tree,
    // ended here, descendants first.
    if (running()) terminate_tree(pid_);
    // Termination finishes in the background, so this allows it up to ten seconds. The method can
    // return with the process still running.
    WaitForSingleObject(process_.get(), 10000);
  }

  // Takes no lock, so one thread can wait here while another calls kill_tree.
  int wait() override {
    WaitForSingleObject(process_.get(), INFINITE);
    return exit_code_of(process_.get());
  }

 private:
  const Handle process_;
  const DWORD pid_;
  std::mutex mutex_;  // one kill at a time
};

}  // namespace

std::optional<std::string> find_program(const std::string& program) {
  // A program given with a folder is returned unchanged, without a check that it exists.
  if (program.find_first_of("\\/") != std::string::npos) return program;
  std::wstring name = win32::widen(program);
  // As with environment variables, the first size includes the terminating null and the second
  // does not. The ".exe" is added only to names without an extension.
  DWORD size = SearchPathW(nullptr, name.c_str(), L".exe", 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring found(size, L'\0');
  size = SearchPathW(nullptr, name.c_str(), L".exe", size, found.data(), nullptr);
  if (size == 0) return std::nullopt;
  found.resize(size);
  return win32::narrow(found);
}

// Runs a program to its end or to the time limit and returns what it wrote. Output read before a
// timeout is kept.
ProcessOutput run_process(const std::vector<std::string>& arguments, std::chrono::milliseconds time_limit) {
  require_program(arguments);
  // Taken before the setup, so the time spent starting the child counts towards the limit.
  const auto deadline = Clock::now() + time_limit;
  Handle input = inheritable_null_device(GENERIC_READ);
  OutputPipe out = make_output_pipe();
  OutputPipe err = make_output_pipe();
  Handle job = make_kill_on_close_job();
  // Suspended until it is in the job, so that nothing it starts escapes.
  Started child = create_process(arguments, CREATE_NO_WINDOW | CREATE_SUSPENDED, input.get(), out.write_end.get(),
                                 err.write_end.get(), nullptr);
  if (!AssignProcessToJobObject(job.get(), child.process.get())) {
    // Saved first, since the calls below may replace it. The child is still suspended and would
    // stay so for good if it were not terminated.
    DWORD code = GetLastError();
    TerminateProcess(child.process.get(), 1);
    WaitForSingleObject(child.process.get(), INFINITE);
    throw IoFailure("Could not start " + arguments.front() + ": " + win32::last_error_text(code));
  }
  ResumeThread(child.thread.get());
  child.thread.reset();
  input.reset();
  // Our copies of the write ends must be closed, or the readers would never see the end of the
  // pipes and the joins below would hang.
  out.write_end.reset();
  err.write_end.reset();

  ProcessOutput result;
  std::thread out_reader = read_all(out.read_end.get(), result.standard_output);
  std::thread err_reader = read_all(err.read_end.get(), result.error_output);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A limit already passed gives a negative value, which becomes 0. The upper bound stops one
  // short of INFINITE, which would mean waiting without a limit.
  DWORD wait_ms = static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
  result.timed_out = WaitForSingleObject(child.process.get(), wait_ms) == WAIT_TIMEOUT;
  // Whatever happened, nothing of the tree outlives the call; this also ends
  // the pipes that a leftover grandchild still held.
  TerminateJobObject(job.get(), 1);
  WaitForSingleObject(child.process.get(), INFINITE);
  // The readers append to result's strings, so both must finish before it is returned.
  out_reader.join();
  err_reader.join();
  // After a timeout the code would only be the 1 given to TerminateJobObject, so exit_code keeps
  // its initial value.
  if (!result.timed_out) result.exit_code = exit_code_of(child.process.get());
  return result;
}

// Reports only a failure to start. The child inherits no handles, gets no console from us and runs
// on after this program ends.
void start_detached(const std::vector<std::string>& arguments) {
  require_program(arguments);
  std::wstring application = win32::widen(arguments.front());
  std::wstring line = win32::command_line(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(names_a_folder(arguments.front()) ? application.c_str() : nullptr, line.data(), nullptr,
                      nullptr, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                      &info))
    fail_to_start(arguments.front(), GetLastError());
  // Closing these handles does not end the child; it only gives up our means of watching it.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

long current_process_id() { return static_cast<long>(GetCurrentProcessId()); }

std::unique_ptr<RunningProcess> start_long_running(const LongRunningLaunch& launch) {
  require_program(launch.arguments);
  std::wstring environment =
      win32::environment_block(win32::EnvironmentChanges(launch.environment.begin(), launch.environment.end()));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // With append access alone, each write lands at the end of the file, so earlier logs survive and
  // the child's two outputs do not overwrite each other.
  Handle log(CreateFileW(win32::widen(launch.log_file).c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log.valid()) {
    DWORD code = GetLastError();
    std::string message = "Could not open the log file " + launch.log_file + ": " + win32::last_error_text(code);
    if (code == ERROR_PATH_NOT_FOUND) throw FileMissing(message);
    throw IoFailure(message);
  }
  Handle input = inheritable_null_device(GENERIC_READ);
  // The environment string has to live until this returns. The log and input handles close at the
  // end of the function, while the child keeps its own.
  Started child = create_process(launch.arguments, CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, input.get(),
                                 log.get(), log.get(), environment.data());
  return std::make_unique<Win32RunningProcess>(std::move(child.process), child.pid);
}

}  // namespace kestrin::platform
