/*
 * Runs the server from a terminal: log lines go to a stream, and typed commands drive the same
 * form methods as the window's controls. Run starts two detached threads, one waiting for a
 * termination signal and one reading standard input; both feed a shared queue that the calling
 * thread serves until a stop is requested. BlockTerminationSignals should run before other threads
 * start, since they inherit the signal mask and sigwait needs the signals blocked.
 */
#include "server/ServerConsole.h"

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>

#include "server/Desktop.h"

namespace hw {

namespace {

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Looks only at the variables and opens no connection; a Wayland session counts too.
bool HasDesktop() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Commands from the reader threads, served on the thread that runs the console.
struct CommandQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> lines;
  bool stop = false;

  void push(std::string line) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(std::move(line));
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    ready.notify_one();
  }
  void requestStop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    ready.notify_one();
  }
};

}  // namespace

void BlockTerminationSignals() {
  sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForTerminationSignal() {
  sigset_t set = TerminationSignals();
  int signal = 0;
  return sigwait(&set, &signal) == 0 ? signal : 0;
}

TServerConsole::TServerConsole(std::ostream& out) : out_(out) {}

// The mutex keeps lines from different threads whole. ShowError and OpenBrowser come through here,
// so neither may hold it when calling.
void TServerConsole::AddLogLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  out_ << line << '\n' << std::flush;
}

void TServerConsole::ShowError(const std::string& message) { AddLogLine("Error: " + message); }

void TServerConsole::OpenBrowser(const std::string& url) {
  AddLogLine("Start address: " + url);
  if (!HasDesktop()) return;
  if (const std::string error = SpawnBrowser(url); !error.empty()) AddLogLine(error);
}

std::string TServerConsole::StopHint() const { return "Stop it with Ctrl+C or the command quit."; }

// Returns false only when the console should stop. Verbs are case-sensitive, and a blank line does
// nothing.
bool TServerConsole::Execute(TFormCustom& form, const std::string& command) {
  std::istringstream in(command);
  std::string verb;
  in >> verb;
  if (verb.empty()) return true;
  if (verb == "port") {
    std::string rest;
    std::getline(in, rest);
    // For "port 8080" the remainder is " 8080" and the box gets "8080". A bare "port" leaves the
    // box empty, which Button1Click answers with its error message.
    form.Edit1 = Trim(rest);
    form.Button1Click();
  } else if (verb == "browser") {
    form.Image1Click();
  } else if (verb == "quit" || verb == "exit") {
    return false;
  } else {
    AddLogLine("Commands: port N, browser, quit");
  }
  return true;
}

void TServerConsole::Run(TFormCustom& form) {
  // Shared ownership, because the detached readers can still use the queue after Run has returned.
  auto queue = std::make_shared<CommandQueue>();

  // Both readers may outlive this call (blocked in read or sigwait); they hold the queue alive.
  std::thread([queue] {
    if (WaitForTerminationSignal() != 0) queue->requestStop();
  }).detach();
  std::thread([queue] {
    std::string pending;
    char buf[512];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;  // end of input: the server keeps running
      pending.append(buf, static_cast<std::size_t>(n));
      // A read can deliver part of a line or several lines, so only text up to a newline is queued
      // and the rest waits in pending.
      for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        queue->push(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
    }
    // A last line without a newline still counts as a command.
    if (!pending.empty()) queue->push(pending);
  }).detach();

  std::unique_lock<std::mutex> lock(queue->mutex);
  for (;;) {
    queue->ready.wait(lock, [&] { return queue->stop || !queue->lines.empty(); });
    // A stop takes precedence over commands still waiting in the queue.
    if (queue->stop) return;
    std::string line = std::move(queue->lines.front());
    queue->lines.pop_front();
    // Released while the command runs, so the readers can go on queueing lines and a stop request
    // in the meantime.
    lock.unlock();
    const bool keepRunning = Execute(form, line);
    lock.lock();
    if (!keepRunning) return;
  }
}

}  // namespace hw
