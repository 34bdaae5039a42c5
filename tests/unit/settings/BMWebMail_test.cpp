#include "settings/BMWebMail.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "SettingsTestSupport.h"
#include "settings/Config.h"
#include "settings/IWLocalizer.h"
#include "settings/SessionContext.h"

namespace hw {
namespace {

std::string FromBase64(const std::string& text) {
  std::istringstream in(text);
  Poco::Base64Decoder decoder(in);
  std::string out;
  char c;
  while (decoder.get(c)) out += c;
  return out;
}

// A small SMTP server on loopback that records what it receives. It offers AUTH LOGIN, and
// refuses senders or credentials when asked to.
class SmtpSink {
 public:
  SmtpSink() : server_(Poco::Net::SocketAddress("127.0.0.1", 0)) {
    thread_ = std::thread([this] { run(); });
  }
  ~SmtpSink() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return server_.address().port(); }

  std::string user = "mailer";
  std::string password = "s3cret";
  std::atomic<bool> rejectSender{false};
  // Offers STARTTLS and, when asked for it, closes instead of completing the handshake.
  std::atomic<bool> offerStartTls{false};
  std::atomic<bool> sawStartTls{false};
  std::atomic<bool> sawAuth{false};

  struct Received {
    std::string from;
    std::vector<std::string> rcpt;
    std::string data;
    std::string authUser, authPassword;
  };
  Received received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  int connections() const { return connections_; }

 private:
  void run() {
    while (!stop_) {
      if (!server_.poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ)) continue;
      Poco::Net::StreamSocket s = server_.acceptConnection();
      ++connections_;
      s.setReceiveTimeout(Poco::Timespan(5, 0));
      try {
        serve(s);
      } catch (const Poco::Exception&) {
        // The client went away; wait for the next one.
      }
    }
  }

  std::string readLine(Poco::Net::StreamSocket& s) {
    for (;;) {
      const auto eol = buffer_.find("\r\n");
      if (eol != std::string::npos) {
        std::string line = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 2);
        return line;
      }
      char buf[4096];
      const int n = s.receiveBytes(buf, sizeof buf);
      if (n <= 0) throw Poco::Exception("closed");
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  static void send(Poco::Net::StreamSocket& s, const std::string& text) {
    s.sendBytes(text.data(), static_cast<int>(text.size()));
  }

  void serve(Poco::Net::StreamSocket& s) {
    buffer_.clear();
    Received r;
    send(s, "220 sink ESMTP\r\n");
    for (;;) {
      const std::string line = readLine(s);
      std::string verb = line.substr(0, line.find(' '));
      for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (verb == "EHLO") {
        send(s, std::string("250-sink\r\n") + (offerStartTls ? "250-STARTTLS\r\n" : "") +
                    "250-AUTH LOGIN\r\n250 8BITMIME\r\n");
      } else if (verb == "STARTTLS") {
        sawStartTls = true;
        send(s, "220 Ready to start TLS\r\n");
        return;
      } else if (verb == "HELO" || verb == "RSET" || verb == "NOOP") {
        send(s, "250 OK\r\n");
      } else if (verb == "AUTH") {
        sawAuth = true;
        send(s, "334 VXNlcm5hbWU6\r\n");
        r.authUser = FromBase64(readLine(s));
        send(s, "334 UGFzc3dvcmQ6\r\n");
        r.authPassword = FromBase64(readLine(s));
        send(s, r.authUser == user && r.authPassword == password
                    ? "235 Authenticated\r\n"
                    : "535 Authentication failed\r\n");
      } else if (verb == "MAIL") {
        r.from = line;
        send(s, rejectSender ? "550 Sender refused\r\n" : "250 OK\r\n");
      } else if (verb == "RCPT") {
        r.rcpt.push_back(line);
        send(s, "250 OK\r\n");
      } else if (verb == "DATA") {
        send(s, "354 Go ahead\r\n");
        for (std::string l = readLine(s); l != "."; l = readLine(s)) r.data += l + "\n";
        send(s, "250 Queued\r\n");
      } else if (verb == "QUIT") {
        {
          // Recorded before the answer, which lets the client return.
          std::lock_guard<std::mutex> lock(mutex_);
          received_ = r;
        }
        send(s, "221 Bye\r\n");
        return;
      } else {
        send(s, "502 Not implemented\r\n");
      }
    }
  }

  Poco::Net::ServerSocket server_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  Received received_;
  std::string buffer_;
};

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mail_.MachineDataPath = dir_.path();
    mail_.HostAddress = "127.0.0.1";
    mail_.SMTPPort = sink_.port();
    mail_.From = "office@example.test";
    mail_.Too = "ann@example.test, Bob Smith <bob@example.test>";
    mail_.CC = "carl@example.test";
    mail_.Subject = "Estimate notice";
    mail_.Body = "Line one\nLine two";
    mail_.Translate = Localize;
  }
  std::vector<std::string> logLines() { return test::ReadUtf16Lines(dir_.path() + "BMMail.log"); }

  test::TempDir dir_;
  SmtpSink sink_;
  TMail mail_;
};

TEST_F(MailTest, SendsToEveryRecipientWithReadReceiptAndLogsIt) {
  ASSERT_TRUE(mail_.SendEmail()) << mail_.ErrorMessage;
  EXPECT_EQ(mail_.ErrorMessage, "");
  const auto r = sink_.received();
  EXPECT_NE(r.from.find("<office@example.test>"), std::string::npos) << r.from;
  ASSERT_EQ(r.rcpt.size(), 3u);
  EXPECT_NE(r.rcpt[0].find("<ann@example.test>"), std::string::npos);
  EXPECT_NE(r.rcpt[1].find("<bob@example.test>"), std::string::npos);
  EXPECT_NE(r.rcpt[2].find("<carl@example.test>"), std::string::npos);
  EXPECT_NE(r.data.find("Disposition-Notification-To: office@example.test"), std::string::npos)
      << r.data;
  EXPECT_NE(r.data.find("Subject: Estimate notice"), std::string::npos);
  EXPECT_NE(r.data.find("Line one\nLine two"), std::string::npos) << r.data;
  EXPECT_EQ(r.authUser, "");  // no login unless asked
  EXPECT_EQ(logLines(), (std::vector<std::string>{"E-Mail sent: Estimate notice " + mail_.Too}));
}

TEST_F(MailTest, AuthenticatesAndAttachesAFile) {
  test::WriteFile(dir_.path() + "hours.csv", "a;b\n");
  mail_.Attachment = dir_.path() + "hours.csv";
  mail_.Authentication = true;
  mail_.EMailLoginID = "mailer";
  mail_.EMailPassword = "s3cret";
  ASSERT_TRUE(mail_.SendEmail()) << mail_.ErrorMessage;
  const auto r = sink_.received();
  EXPECT_EQ(r.authUser, "mailer");
  EXPECT_EQ(r.authPassword, "s3cret");
  EXPECT_NE(r.data.find("filename=hours.csv"), std::string::npos) << r.data;
  EXPECT_NE(r.data.find("Line one"), std::string::npos);
}

TEST_F(MailTest, RefusedLoginIsLoggedWithoutErrorMessage) {
  mail_.Authentication = true;
  mail_.EMailLoginID = "mailer";
  mail_.EMailPassword = "wrong";
  EXPECT_FALSE(mail_.SendEmail());
  EXPECT_EQ(mail_.ErrorMessage, "");
  EXPECT_EQ(logLines(), (std::vector<std::string>{
                            "Could not authenticate. Please verify your mail server parameters."}));
  EXPECT_TRUE(sink_.received().data.empty());
}

TEST_F(MailTest, ServerErrorGivesItsTextAndFalse) {
  sink_.rejectSender = true;
  EXPECT_FALSE(mail_.SendEmail());
  EXPECT_NE(mail_.ErrorMessage.find("550 Sender refused"), std::string::npos) << mail_.ErrorMessage;
  EXPECT_EQ(logLines(), (std::vector<std::string>{mail_.ErrorMessage}));
}

TEST_F(MailTest, UnreachableServerAndMissingAttachmentAreLoggedNotThrown) {
  // Take a free port and close it again: nothing listens there.
  std::uint16_t freePort;
  {
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
    freePort = probe.address().port();
  }
  mail_.SMTPPort = freePort;
  EXPECT_FALSE(mail_.SendEmail());
  EXPECT_FALSE(mail_.ErrorMessage.empty());
  mail_.SMTPPort = sink_.port();
  mail_.Attachment = dir_.path() + "missing.pdf";
  EXPECT_FALSE(mail_.SendEmail());
  EXPECT_FALSE(mail_.ErrorMessage.empty());
  EXPECT_EQ(logLines().size(), 2u);
}

TEST_F(MailTest, OfferedStartTlsIsUsedAndItsFailureLogged) {
  sink_.offerStartTls = true;
  mail_.Authentication = true;
  mail_.EMailLoginID = "mailer";
  mail_.EMailPassword = "s3cret";
  EXPECT_FALSE(mail_.SendEmail());
  EXPECT_TRUE(sink_.sawStartTls);
  EXPECT_FALSE(mail_.ErrorMessage.empty());
  EXPECT_EQ(logLines(), (std::vector<std::string>{mail_.ErrorMessage}));
  EXPECT_FALSE(sink_.sawAuth);  // no password over the unprotected line
}

TEST_F(MailTest, MissingHostOrSenderTriesNoConnection) {
  for (auto clear : {+[](TMail& m) { m.HostAddress.clear(); }, +[](TMail& m) { m.From.clear(); }}) {
    TMail m;
    m.MachineDataPath = dir_.path();
    m.HostAddress = "127.0.0.1";
    m.SMTPPort = sink_.port();
    m.From = "office@example.test";
    m.UseMAPI = true;  // the test applies to MAPI sending too
    clear(m);
    EXPECT_FALSE(m.SendEmail());
    EXPECT_EQ(m.ErrorMessage, "Invalid SMTP server parameters.");
  }
  EXPECT_EQ(sink_.connections(), 0);
  EXPECT_EQ(logLines(), (std::vector<std::string>(2, "Invalid SMTP server parameters.")));
}

TEST_F(MailTest, MapiGivesFalseAndNoLogLine) {
  mail_.UseMAPI = true;
  EXPECT_FALSE(mail_.SendEmail());
  EXPECT_EQ(mail_.ErrorMessage, "");
  EXPECT_EQ(sink_.connections(), 0);
  EXPECT_FALSE(Poco::File(dir_.path() + "BMMail.log").exists());
}

TEST_F(MailTest, LogLineIsTranslatedForTheSessionLanguage) {
  test::TempDir common;
  ::setenv("HOURWICK_COMMON_DIR", common.path().c_str(), 1);
  struct Session : ISessionContext {
    TConfig* Config() override { return &config; }
    TLocalizer* Translator() override { return &translator; }
    TLocalizer translator;
    TConfig config{&translator};
  } session;
  test::WriteFile(dir_.path() + "Deutsch.lng", "[Messages]\nE-Mail sent:=E-Mail gesendet:\n");
  session.config.Language = "Deutsch";
  session.translator.LanguageFile = dir_.path() + "Deutsch.lng";
  TSessionContextScope scope(&session);
  ASSERT_TRUE(mail_.SendEmail()) << mail_.ErrorMessage;
  EXPECT_EQ(logLines(),
            (std::vector<std::string>{"E-Mail gesendet: Estimate notice " + mail_.Too}));
}

}  // namespace
}  // namespace hw
