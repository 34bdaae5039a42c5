#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "util/DateTime.h"

namespace hw {

// Sends one e-mail message over SMTP (or hands it to a MAPI client) and records the outcome as
// one line in MachineDataPath + "BMMail.log". Never throws to its caller: failures end in the log
// and in ErrorMessage. One object per session, used by one thread at a time.
class TMail {
 public:
  TMail();
  virtual ~TMail();
  TMail(const TMail&) = delete;
  TMail& operator=(const TMail&) = delete;

  // Sends the message the fields describe: over SMTP with AUTH LOGIN when Authentication is on
  // and STARTTLS (TLS 1.2 or later, certificate and host name verified) when the server offers
  // it; a read receipt is asked for the sender. True when the server accepted the message. With
  // UseMAPI the result is always false.
  bool SendEmail();

  // Hands a copy of the message to the mail queue and returns at once; the outcome goes to
  // "BMMail.log" like that of SendEmail, also "Invalid SMTP server parameters." for a message
  // without host or sender. The session may end while the copy is on its way.
  void SendInBackground() const;
  // A new object with the same server settings and message fields (Translate included).
  std::unique_ptr<TMail> Copy() const;

  bool UseMAPI = false;
  bool Authentication = false;
  std::uint16_t SMTPPort = 25;
  std::string EMailLoginID;
  std::string EMailPassword;
  std::string Too;  // comma-separated addresses
  std::string CC;   // comma-separated addresses
  std::string From;
  std::string Subject;
  std::string Body;  // line breaks separate lines
  std::string Attachment;  // path of one file, or empty
  std::string HostAddress;
  std::string ErrorMessage;  // text of the last failure, empty after a success
  std::string MachineDataPath;
  TDateTime tsLock = 0;
  TDateTime dteLastCheck = 0;
  // Translates the log texts; the settings object sets it to Localize.
  std::function<std::string(const std::string&)> Translate;
  // PEM file of the certificate authorities a TLS server certificate must chain to, in place of
  // the system's; empty uses the system's. Lets a private mail server (or a test) be trusted.
  std::string CAFile;

 private:
  std::string translated(const std::string& text) const;
  void log(const std::string& line) const;
};

// The background sender: one thread that sends the queued messages one after another. Post and
// Drain may be called from any thread; the process's queue drains when the server stops and
// again when the process ends.
class TMailQueue {
 public:
  TMailQueue() = default;
  ~TMailQueue();  // drains, then stops the thread
  TMailQueue(const TMailQueue&) = delete;
  TMailQueue& operator=(const TMailQueue&) = delete;

  static TMailQueue& Instance();

  void Post(std::unique_ptr<TMail> mail);
  // Waits until every message posted so far has been sent or has failed.
  void Drain();
  // Messages posted and not yet finished.
  std::size_t Pending() const;

 private:
  void Run();

  mutable std::mutex mutex_;  // guards queue_, busy_, stopping_ and the thread's start
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::unique_ptr<TMail>> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

// Drains the process's mail queue (the server calls it when it stops).
void DrainMailQueue();

}  // namespace hw
