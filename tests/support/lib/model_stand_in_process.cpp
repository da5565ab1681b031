#include "support/lib/model_stand_in_process.hpp"

#include <curl/curl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kestrin::testing_support {
namespace {

constexpr auto START_TIMEOUT = std::chrono::seconds(20);

// Reads the child's output until its "listening on <port>" line.
int read_port(int output) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
  while (text.find('\n') == std::string::npos) {
    // The line may arrive in several pieces. The time left is worked out anew for each one, so the
    // whole wait stays within START_TIMEOUT.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{output, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
      throw std::runtime_error("the model stand-in did not start in time");
    char buffer[256];
    ssize_t got = ::read(output, buffer, sizeof buffer);
    if (got <= 0) throw std::runtime_error("the model stand-in ended before listening: " + text);
    text.append(buffer, static_cast<size_t>(got));
  }
  const std::string prefix = "listening on ";
  // Matches only at the very start of the text. For "listening on 8123\n" the 13 characters of the
  // prefix are cut off and stoi stops at the newline, giving 8123.
  if (text.rfind(prefix, 0) != 0) throw std::runtime_error("unexpected output of the model stand-in: " + text);
  return std::stoi(text.substr(prefix.size()));
}

// libcurl's write callback: returning any number other than the bytes it was given would make the
// transfer fail.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

ModelStandInProcess::ModelStandInProcess(const std::string& executable, const std::vector<std::string>& arguments)
    : log_file_(folder_.path() / "requests.jsonl") {
  std::vector<std::string> words = {executable, "--port", "0", "--log", log_file_.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of words, which must therefore stay unchanged until the
  // spawn.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) throw std::runtime_error("cannot create a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child keeps just the copy on its standard output. With the parent's write end closed after
  // the spawn too, read_port() sees end of file if the child dies early.
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  pid_t pid = -1;
  int failed = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  output_ = pipe_ends[0];
  if (failed != 0) {
    ::close(output_);
    throw std::runtime_error("cannot start " + executable);
  }
  pid_ = pid;
  try {
    port_ = read_port(output_);
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the child and the pipe are
    // released here.
    stop();
    throw;
  }
}

ModelStandInProcess::~ModelStandInProcess() { stop(); }

std::string ModelStandInProcess::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<Json> ModelStandInProcess::requests() const {
  std::vector<Json> requests;
  std::ifstream in(log_file_);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) requests.push_back(parse_json(line));
  return requests;
}

bool ModelStandInProcess::wait_for_requests(size_t count, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (requests().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void ModelStandInProcess::control(const Json& settings) const {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("cannot set up an HTTP connection");
  std::string url = "http://" + address() + "/control";
  std::string body = to_json_text(settings);
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps a proxy named in the environment from catching this loopback request.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Makes the request a POST. libcurl keeps only the pointer, so body has to outlive the transfer.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (result != CURLE_OK || status != 200)
    throw std::runtime_error("the model stand-in refused the settings: " + answer);
}

// Waiting after the signal reaps the child, so no zombie is left. Resetting both fields to -1
// makes a second call do nothing.
void ModelStandInProcess::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (output_ >= 0) {
    ::close(output_);
    output_ = -1;
  }
}

}  // namespace kestrin::testing_support
