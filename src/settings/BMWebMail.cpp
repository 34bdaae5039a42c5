/*
 * Builds an e-mail from plain text fields and sends it over SMTP, either in the caller's thread or
 * through one background thread. SendEmail does the whole exchange: build the message, greet,
 * switch to TLS when it is offered, sign in, send, log. SendInBackground gives a copy to the
 * queue, whose worker calls the same SendEmail, so both ways log alike. The queue's mutex guards
 * its state but is released while a message is being sent, so posting does not wait for the
 * network.
 */
#include "settings/BMWebMail.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/FilePartSource.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MailRecipient.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureSMTPClientSession.h>
#include <Poco/Net/StringPartSource.h>
#include <Poco/Environment.h>
#include <Poco/Path.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

#include "settings/Config.h"
#include "settings/MAPIMail.h"

namespace hw {

namespace {

constexpr const char* kMailLog = "BMMail.log";

// Cuts blanks, tabs and line breaks from both ends; text made only of those gives an empty string.
std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Header values never carry line breaks, so no text can add headers of its own.
std::string HeaderValue(const std::string& s) {
  std::string out = s;
  std::replace(out.begin(), out.end(), '\r', ' ');
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

// "a@x, Name <b@y>" as recipients of the given kind.
void AddRecipients(Poco::Net::MailMessage& msg, Poco::Net::MailRecipient::RecipientType type,
                   const std::string& list) {
  // The list is split at commas and empty items are skipped. "a@x, Name <b@y>" has 15 characters:
  // the first comma is at 3, so the second item starts at 4 and ends at 15, and start becomes 16,
  // which ends the loop.
  std::size_t start = 0;
  while (start <= list.size()) {
    auto end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = HeaderValue(Trim(list.substr(start, end - start)));
    start = end + 1;
    if (item.empty()) continue;
    const auto lt = item.find('<');
    const auto gt = item.rfind('>');
    // The gt > lt test keeps the length gt - lt - 1 from wrapping below zero; an item without such
    // a pair of brackets is taken whole as the address.
    if (lt != std::string::npos && gt != std::string::npos && gt > lt) {
      std::string name = Trim(item.substr(0, lt));
      // The size test keeps a lone quote mark from counting as both the opening and the closing
      // one.
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
      }
      msg.addRecipient(Poco::Net::MailRecipient(type, Trim(item.substr(lt + 1, gt - lt - 1)), name));
    } else {
      msg.addRecipient(Poco::Net::MailRecipient(type, item));
    }
  }
}

// Turns each line break, whether CR, LF or CR LF, into exactly one CR LF. A CR takes a following
// LF with it, so "a\r\nb" does not gain an empty line.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// True when one line of an EHLO answer ("250-KEYWORD params") names the keyword.
bool Offers(const std::string& ehloResponse, const std::string& keyword) {
  std::size_t start = 0;
  while (start < ehloResponse.size()) {
    auto end = ehloResponse.find_first_of("\r\n", start);
    if (end == std::string::npos) end = ehloResponse.size();
    const std::string line = ehloResponse.substr(start, end - start);
    start = end + 1;
    // Also drops the empty piece between a CR and its LF, and makes position 4, just after the
    // code and its separator, valid for the calls below.
    if (line.size() < 4) continue;
    const auto space = line.find(' ', 4);
    // In "250-SIZE 100" the blank is at 8, so the word is the 8 - 4 = 4 characters "SIZE". Only
    // this side is put in upper case, so callers must pass the keyword in upper case.
    std::string word = line.substr(4, space == std::string::npos ? space : space - 4);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (word == keyword) return true;
  }
  return false;
}

// A client session that exposes the server's greeting capabilities.
class SmtpSession : public Poco::Net::SecureSMTPClientSession {
 public:
  using Poco::Net::SecureSMTPClientSession::SecureSMTPClientSession;
  // Greets with this machine's node name and returns the server's answer, which Offers then
  // searches.
  std::string Hello() {
    std::string response;
    login(Poco::Environment::nodeName(), response);
    return response;
  }
};

// VERIFY_STRICT makes the client check the host name even for a server on this machine;
// VERIFY_RELAXED would skip that check for loopback addresses.
Poco::Net::Context::Ptr MakeClientTlsContext(const std::string& caFile) {
  // The last argument loads the system's authorities only when no file is given, so a given file
  // replaces them instead of adding to them.
  Poco::Net::Context::Ptr context =
      new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", caFile,
                             Poco::Net::Context::VERIFY_STRICT, 9, caFile.empty());
  context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
  return context;
}

// The context with the system's authorities is made once and shared, while a CA file gets a new
// context on each call. If the first setup throws, call_once stays open and the next call tries
// again.
Poco::Net::Context::Ptr ClientTlsContext(const std::string& caFile) {
  static std::once_flag once;
  static Poco::Net::Context::Ptr systemContext;
  std::call_once(once, [] {
    Poco::Net::initializeSSL();
    systemContext = MakeClientTlsContext("");
  });
  return caFile.empty() ? systemContext : MakeClientTlsContext(caFile);
}

}  // namespace

TMail::TMail() = default;
TMail::~TMail() = default;

std::string TMail::translated(const std::string& text) const {
  return Translate ? Translate(text) : text;
}

// Writes quietly: a log file that cannot be written does not disturb the sending.
void TMail::log(const std::string& line) const {
  AppendLogLine(MachineDataPath + kMailLog, line, true);
}

bool TMail::SendEmail() {
  ErrorMessage.clear();
  bool result = false;
  if (HostAddress.empty() || From.empty()) {
    ErrorMessage = translated("Invalid SMTP server parameters.");
    log(ErrorMessage);
    return false;
  }
  if (UseMAPI) {
    SendMapiMail(Subject, Body, Attachment, Too, From);
    return false;
  }
  try {
    Poco::Net::MailMessage msg;
    msg.setSender(HeaderValue(From));
    AddRecipients(msg, Poco::Net::MailRecipient::PRIMARY_RECIPIENT, Too);
    msg.set("Disposition-Notification-To", HeaderValue(From));
    msg.setSubject(Poco::Net::MailMessage::encodeWord(HeaderValue(Subject), "UTF-8"));
    AddRecipients(msg, Poco::Net::MailRecipient::CC_RECIPIENT, CC);
    const std::string body = WithCrLf(Body);
    if (Attachment.empty()) {
      msg.setContentType("text/plain; charset=UTF-8");
      msg.setContent(body, Poco::Net::MailMessage::ENCODING_QUOTED_PRINTABLE);
    } else {
      // The message takes ownership of both part sources, so they are not deleted here.
      msg.addContent(new Poco::Net::StringPartSource(body, "text/plain; charset=UTF-8"),
                     Poco::Net::MailMessage::ENCODING_QUOTED_PRINTABLE);
      msg.addAttachment(Poco::Path(Attachment).getFileName(),
                        new Poco::Net::FilePartSource(Attachment));
    }

    SmtpSession session(HostAddress, SMTPPort);
    session.setTimeout(Poco::Timespan(60, 0));
    if (Offers(session.Hello(), "STARTTLS")) {
      // Going on without TLS once it is offered would hand the password to whoever refused it.
      if (!session.startTLS(ClientTlsContext(CAFile))) {
        throw Poco::Net::SMTPException("The mail server refused to start TLS");
      }
      session.Hello();  // capabilities may differ once the line is protected
    }
    if (Authentication) {
      try {
        // Runs after the TLS step, so the password goes over the protected line when the server
        // offers one. Only an SMTP refusal is caught here; a broken connection goes on to the
        // outer handlers, which log its own text.
        session.login(Poco::Net::SMTPClientSession::AUTH_LOGIN, EMailLoginID, EMailPassword);
      } catch (const Poco::Net::SMTPException&) {
        log(translated("Could not authenticate. Please verify your mail server parameters."));
        return false;
      }
    }
    try {
      session.sendMessage(msg);
    } catch (...) {
      try {
        session.close();
      } catch (const Poco::Exception&) {
        // The send error is the one worth reporting.
      }
      // Stands after the inner handler has ended, so it throws the send error again and not one
      // from close.
      throw;
    }
    session.close();
    result = true;
    log(translated("E-Mail sent:") + " " + Subject + " " + Too);
  } catch (const Poco::Exception& e) {
    ErrorMessage = e.displayText();
    log(ErrorMessage);
  } catch (const std::exception& e) {
    ErrorMessage = e.what();
    log(ErrorMessage);
  }
  return result;
}

// The class forbids copying, so the fields are copied one by one. A new setting or message field
// must be added here too, or queued messages go out without it. ErrorMessage and the two time
// fields start afresh.
std::unique_ptr<TMail> TMail::Copy() const {
  auto copy = std::make_unique<TMail>();
  copy->UseMAPI = UseMAPI;
  copy->Authentication = Authentication;
  copy->SMTPPort = SMTPPort;
  copy->EMailLoginID = EMailLoginID;
  copy->EMailPassword = EMailPassword;
  copy->Too = Too;
  copy->CC = CC;
  copy->From = From;
  copy->Subject = Subject;
  copy->Body = Body;
  copy->Attachment = Attachment;
  copy->HostAddress = HostAddress;
  copy->MachineDataPath = MachineDataPath;
  copy->CAFile = CAFile;
  copy->Translate = Translate;
  return copy;
}

void TMail::SendInBackground() const {
  auto copy = Copy();
  // The session's translator may be gone when the copy is sent; the log texts are translated now.
  const std::vector<std::string> texts = {"Invalid SMTP server parameters.",
                                          "Could not authenticate. Please verify your mail server parameters.",
                                          "E-Mail sent:"};
  std::vector<std::pair<std::string, std::string>> translations;
  for (const auto& t : texts) translations.emplace_back(t, translated(t));
  // Holds the pairs by value, so it needs nothing from the session. A text missing from the list
  // comes back unchanged, so a new log text in SendEmail belongs in that list too.
  copy->Translate = [translations](const std::string& text) {
    for (const auto& [english, local] : translations) {
      if (english == text) return local;
    }
    return text;
  };
  TMailQueue::Instance().Post(std::move(copy));
}

// ---- TMailQueue

TMailQueue& TMailQueue::Instance() {
  static TMailQueue queue;
  return queue;
}

// Waits for the queued messages first, then sets the flag under the lock so that the worker cannot
// miss it between its test and its wait, and joins the thread before the members go.
TMailQueue::~TMailQueue() {
  Drain();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void TMailQueue::Post(std::unique_ptr<TMail> mail) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(mail));
    // The thread starts with the first message; the test is made under the mutex, so two posts at
    // once cannot start two threads.
    if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
  }
  wake_.notify_one();
}

// An empty queue is not enough, since the last message has left it while it is still being sent;
// busy_ covers that time.
void TMailQueue::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::size_t TMailQueue::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // With three messages posted and the first being sent, this gives 2 + 1 = 3.
  return queue_.size() + (busy_ ? 1 : 0);
}

// The worker's loop. It holds the mutex except while a message is sent; taking the message and
// setting busy_ happen under one lock, so Drain and Pending never see it as neither queued nor
// busy.
void TMailQueue::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Tested on the queue and not on stopping_, so messages still waiting at the stop are sent
    // before the thread ends.
    if (queue_.empty()) return;  // stopping with nothing left
    std::unique_ptr<TMail> mail = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    mail->SendEmail();  // never throws; its outcome is in the log
    // Destroyed before busy_ is cleared, so once Drain returns nothing of the message is left, its
    // Translate function included.
    mail.reset();
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

void DrainMailQueue() { TMailQueue::Instance().Drain(); }

}  // namespace hw
