#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

}  // namespace hw
