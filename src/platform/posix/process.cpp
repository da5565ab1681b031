#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <thread>

#include "core/errors.hpp"
#include "platform/posix/error_text.hpp"

extern char** environ;

namespace kestrin::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Output still in the pipes after the child has gone is collected for at most
// this long: only a process that left the child's group can hold them open.
constexpr auto DRAIN_GRACE = std::chrono::seconds(2);

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~FileDescriptor() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  FileDescriptor read_end;
  FileDescriptor write_end;
};

[[noreturn]] void fail_to_start(const std::string& program, int error) {
  std::string message = "Could not start " + program + ": " + error_text(error);
  if (error == ENOENT || error == ENOTDIR) throw FileMissing(message);
  throw IoFailure(message);
}

void require_program(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments.front().empty()) throw InvalidInput("No program was given to start.");
}

// The read end is non-blocking so that a poll loop never stalls on it; the
// write end stays blocking for the child.
Pipe make_output_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw IoFailure("Could not create a pipe: " + error_text(errno));
  Pipe pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
  ::fcntl(pipe.read_end.get(), F_SETFL, ::fcntl(pipe.read_end.get(), F_GETFL) | O_NONBLOCK);
  return pipe;
}

std::vector<char*> c_string_list(const std::vector<std::string>& items) {
  std::vector<char*> list;
  list.reserve(items.size() + 1);
  for (const auto& item : items) list.push_back(const_cast<char*>(item.c_str()));
  list.push_back(nullptr);
  return list;
}

// Spawn settings shared by every child: its own process group (so the whole
// tree can be killed at once and a console interrupt does not reach it), the
// default signal dispositions and mask, standard input from the null device,
// and no descriptor of ours beyond the three standard ones.
class SpawnSettings {
 public:
  SpawnSettings() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
  }
  ~SpawnSettings() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  void output_to(int out_fd, int err_fd) {
    ::posix_spawn_file_actions_adddup2(&actions_, out_fd, 1);
    ::posix_spawn_file_actions_adddup2(&actions_, err_fd, 2);
  }

  pid_t spawn(const std::vector<std::string>& arguments, char* const* environment) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that other threads opened without O_CLOEXEC must not leak either.
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
#endif
    auto argv = c_string_list(arguments);
    pid_t pid = -1;
    int error = ::posix_spawnp(&pid, arguments.front().c_str(), &actions_, &attributes_, argv.data(), environment);
    if (error != 0) fail_to_start(arguments.front(), error);
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

enum class ChildState { running, exited, collected_elsewhere };

// Looks without collecting, so that the pid stays reserved (and with it the
// process group's id) until the group has been dealt with. A child can only be
// collected elsewhere when someone set SIGCHLD to be ignored.
ChildState child_state(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno == ECHILD ? ChildState::collected_elsewhere : ChildState::running;
  return info.si_pid == pid ? ChildState::exited : ChildState::running;
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exit_code_of(status);
}

// A descriptor that becomes readable when the child ends, where the kernel has
// them; without one the poll loop looks at the child every few milliseconds.
FileDescriptor exit_notice(pid_t pid) {
#ifdef SYS_pidfd_open
  return FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return FileDescriptor();
#endif
}

struct Capture {
  FileDescriptor fd;
  std::string* sink;
};

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// One round of waiting, at most wait_ms: reads whatever the open pipes offer
// and closes those that reached their end.
void pump(Capture (&captures)[2], int notice_fd, int wait_ms) {
  pollfd fds[3];
  Capture* owners[3] = {};
  nfds_t count = 0;
  for (auto& capture : captures) {
    if (!capture.fd.valid()) continue;
    owners[count] = &capture;
    fds[count++] = {capture.fd.get(), POLLIN, 0};
  }
  if (notice_fd >= 0) fds[count++] = {notice_fd, POLLIN, 0};
  if (::poll(fds, count, wait_ms) <= 0) return;  // time-out or EINTR: the caller looks again
  char buffer[65536];
  for (nfds_t i = 0; i < count; ++i) {
    if (!owners[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) owners[i]->sink->append(buffer, static_cast<size_t>(got));
    else if (got == 0 || (errno != EAGAIN && errno != EINTR)) owners[i]->fd.reset();
  }
}

bool any_open(const Capture (&captures)[2]) { return captures[0].fd.valid() || captures[1].fd.valid(); }

std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  for (const auto& [name, value] : changes) {
    if (name.empty() || name.find('=') != std::string::npos)
      throw InvalidInput("\"" + name + "\" is not a valid environment variable name.");
    std::string prefix = name + "=";
    std::erase_if(entries, [&](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; });
    entries.push_back(prefix + value);
  }
  return entries;
}


// In a freshly forked child: every descriptor from 3 up closes at exec.
void close_on_exec_from_three() {
#ifdef SYS_close_range
  constexpr unsigned CLOSE_RANGE_CLOEXEC_FLAG = 1U << 2;
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC_FLAG) == 0) return;
#endif
  rlimit limit{};
  long top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 65536)) : 1024;
  for (int fd = 3; fd < top; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

class PosixRunningProcess final : public RunningProcess {
 public:
  explicit PosixRunningProcess(pid_t pid) : pid_(pid) {}

  ~PosixRunningProcess() override {
    std::lock_guard guard(mutex_);
    if (reaped_) return;
    pid_t pid = pid_;
    std::thread([pid] { reap(pid); }).detach();
  }

  long pid() const override { return pid_; }

  bool running() override {
    std::lock_guard guard(mutex_);
    if (reaped_) return false;
    int status = 0;
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_ || (got < 0 && errno == ECHILD)) {
      reaped_ = true;
      exit_code_ = got == pid_ ? exit_code_of(status) : -1;
    }
    return !reaped_;
  }

  void kill_tree() override {
    std::lock_guard guard(mutex_);
    // Once collected, the pid may belong to a stranger: leave it alone.
    if (reaped_) return;
    ::killpg(pid_, SIGKILL);
    exit_code_ = reap(pid_);
    reaped_ = true;
  }

  int wait() override {
    // Wait without collecting and without the lock, so that running() and
    // kill_tree() stay answerable meanwhile.
    siginfo_t info{};
    while (::waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard guard(mutex_);
    if (!reaped_) {
      exit_code_ = reap(pid_);
      reaped_ = true;
    }
    return exit_code_;
  }

 private:
  const pid_t pid_;
  std::mutex mutex_;
  bool reaped_ = false;  // guarded by mutex_
  int exit_code_ = 0;    // guarded by mutex_
};

}  // namespace

std::optional<std::string> find_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/bin:/usr/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
    struct stat info{};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

ProcessOutput run_process(const std::vector<std::string>& arguments, std::chrono::milliseconds time_limit) {
  require_program(arguments);
  const auto deadline = Clock::now() + time_limit;
  Pipe out = make_output_pipe();
  Pipe err = make_output_pipe();
  SpawnSettings settings;
  settings.output_to(out.write_end.get(), err.write_end.get());
  const pid_t pid = settings.spawn(arguments, environ);
  out.write_end.reset();
  err.write_end.reset();

  ProcessOutput result;
  Capture captures[2] = {{std::move(out.read_end), &result.standard_output},
                         {std::move(err.read_end), &result.error_output}};
  FileDescriptor notice = exit_notice(pid);
  ChildState state;
  while ((state = child_state(pid)) == ChildState::running) {
    int wait_ms = milliseconds_until(deadline);
    if (wait_ms == 0) break;
    if (!notice.valid()) wait_ms = std::min(wait_ms, any_open(captures) ? 10 : 1);
    pump(captures, notice.get(), wait_ms);
  }
  result.timed_out = state == ChildState::running;
  // Nothing of the tree may outlive the call. The child is not collected yet,
  // so its pid is still its group's id and this reaches no other process.
  if (state != ChildState::collected_elsewhere) ::killpg(pid, SIGKILL);
  const auto drain_deadline = Clock::now() + DRAIN_GRACE;
  while (any_open(captures)) {
    int wait_ms = milliseconds_until(drain_deadline);
    if (wait_ms == 0) break;
    pump(captures, -1, wait_ms);
  }
  int code = state == ChildState::collected_elsewhere ? -1 : reap(pid);
  if (!result.timed_out) result.exit_code = code;
  return result;
}

void start_detached(const std::vector<std::string>& arguments) {
  require_program(arguments);
  // Everything the forked children need is prepared here: after fork only
  // async-signal-safe calls are allowed, since another thread may hold a lock.
  const std::optional<std::string> found = find_program(arguments.front());
  if (!found) fail_to_start(arguments.front(), ENOENT);
  const std::string program = *found;
  auto argv = c_string_list(arguments);
  FileDescriptor null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_device.valid()) throw IoFailure("Could not open the null device: " + error_text(errno));
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw IoFailure("Could not create a pipe: " + error_text(errno));
  FileDescriptor report_read(report[0]);
  FileDescriptor report_write(report[1]);

  // The middle process exits at once, so the program is adopted by the system
  // and never becomes a zombie of ours.
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        int error = errno;
        (void)!::write(report_write.get(), &error, sizeof error);
      }
      ::_exit(0);
    }
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_device.get(), fd);
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction current {};
      if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        struct sigaction reset {};
        reset.sa_handler = SIG_DFL;
        ::sigaction(sig, &reset, nullptr);
      }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    close_on_exec_from_three();
    ::execve(program.c_str(), argv.data(), environ);
    int error = errno;
    (void)!::write(report_write.get(), &error, sizeof error);
    ::_exit(127);
  }
  if (middle < 0) fail_to_start(arguments.front(), errno);
  report_write.reset();
  reap(middle);
  int error = 0;
  ssize_t got;
  while ((got = ::read(report_read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof error)) fail_to_start(arguments.front(), error);
}

long current_process_id() { return static_cast<long>(::getpid()); }

std::unique_ptr<RunningProcess> start_long_running(const LongRunningLaunch& launch) {
  require_program(launch.arguments);
  std::vector<std::string> environment = merged_environment(launch.environment);
  auto envp = c_string_list(environment);
  FileDescriptor log(::open(launch.log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!log.valid()) {
    int error = errno;
    std::string message = "Could not open the log file " + launch.log_file + ": " + error_text(error);
    if (error == ENOENT || error == ENOTDIR) throw FileMissing(message);
    throw IoFailure(message);
  }
  SpawnSettings settings;
  settings.output_to(log.get(), log.get());
  const pid_t pid = settings.spawn(launch.arguments, envp.data());
  return std::make_unique<PosixRunningProcess>(pid);
}

}  // namespace kestrin::platform
