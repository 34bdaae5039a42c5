/*
 * Checks mail sending against an SMTP server that runs in a thread of the test process on a
 * loopback port. A test adjusts the prepared mail object, sends directly or through the background
 * queue, then compares the result and ErrorMessage, the dialogue the server recorded and the lines
 * of BMMail.log. The server publishes a dialogue only when the client says QUIT, so for a send
 * that breaks off earlier the tests look at the atomic flags and the connection counter instead.
 * The TLS tests build on the same fixture and add certificates made once per suite. Server
 * switches have to be set before the send, because the server thread reads them during the
 * dialogue.
 */
#include "settings/BMWebMail.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "SettingsTestSupport.h"
#include "settings/Config.h"
#include "settings/IWLocalizer.h"
#include "settings/SessionContext.h"

namespace hw {
namespace {

// Uses get rather than >>, which would skip whitespace and lose a blank inside a decoded user name
// or password.
std::string FromBase64(const std::string& text) {
  std::istringstream in(text);
  Poco::Base64Decoder decoder(in);
  std::string out;
  char c;
  while (decoder.get(c)) out += c;
  return out;
}

// A small SMTP server on loopback that records what it receives. It offers AUTH LOGIN, and
// refuses senders or credentials when asked to. With a TLS context it completes STARTTLS.
class SmtpSink {
 public:
  // Port 0 lets the system pick a free port; port() then tells which one. The thread starts in the
  // body, not in the initializer list, because run reads stop_ and other members declared after
  // thread_, which have to be initialized first.
  SmtpSink() : server_(Poco::Net::SocketAddress("127.0.0.1", 0)) {
    thread_ = std::thread([this] { run(); });
  }
  // An idle server notices stop_ within one poll interval. One that still waits for a silent
  // client can take up to the receive timeout longer. The join must happen here, since the thread
  // uses the members and destroying a joinable std::thread ends the process.
  ~SmtpSink() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return server_.address().port(); }

  std::string user = "mailer";
  std::string password = "s3cret";
  // The switches are atomic because the test thread sets them while the server thread is already
  // running.
  std::atomic<bool> rejectSender{false};
  // Offers STARTTLS and, when asked for it, completes the handshake with `tls`, or closes when
  // there is none; answers 454 instead when refuseStartTls is set.
  std::atomic<bool> offerStartTls{false};
  std::atomic<bool> refuseStartTls{false};
  // Not atomic, unlike the switches around it. The server thread reads it only once a STARTTLS
  // command has arrived, so it must be in place before the send begins.
  Poco::Net::Context::Ptr tls;
  // This flag and sawAuth are set as soon as the command arrives. They stay visible when the
  // dialogue ends without QUIT, and nothing resets them, so a test that needs a clean state needs
  // a new sink.
  std::atomic<bool> sawStartTls{false};
  std::atomic<bool> sawAuth{false};

  // from and rcpt hold the whole command lines, not bare addresses, so tests search in them for
  // "<address>".
  struct Received {
    std::string from;
    std::vector<std::string> rcpt;
    std::string data;
    std::string authUser, authPassword;
    bool authOverTls = false;
    bool dataOverTls = false;
  };
  // Returns a copy under the lock, because the server thread may replace the record meanwhile. It
  // is the last dialogue that reached QUIT, or an empty record when there was none.
  Received received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  int connections() const { return connections_; }

 private:
  // Serves one client at a time. Waiting in poll for at most 50000 microseconds, instead of
  // blocking in acceptConnection, is what lets the loop see stop_ when no client comes.
  void run() {
    while (!stop_) {
      if (!server_.poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ)) continue;
      Poco::Net::StreamSocket s = server_.acceptConnection();
      ++connections_;
      // A client that stays silent for five seconds causes a Poco exception, so the thread gets
      // back to its loop and the destructor can finish.
      s.setReceiveTimeout(Poco::Timespan(5, 0));
      try {
        serve(s);
      } catch (const Poco::Exception&) {
        // The client went away; wait for the next one.
      }
    }
  }

  // One receive may bring part of a line or several lines, so the surplus waits in buffer_ for the
  // next call: after "NOOP\r\nQU" the call returns "NOOP" and leaves "QU". A closed connection
  // becomes an exception, which leaves serve from any depth and is caught in run.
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

  // Runs one dialogue and collects it in r. It returns at QUIT, or at STARTTLS when there is no
  // context; otherwise it is left by an exception, and r is lost. The socket comes by reference so
  // that the TLS upgrade can replace it and the same loop goes on over the new one.
  void serve(Poco::Net::StreamSocket& s) {
    // Bytes left from a client that broke off must not be read as commands of the next one.
    buffer_.clear();
    Received r;
    bool secure = false;
    send(s, "220 sink ESMTP\r\n");
    for (;;) {
      const std::string line = readLine(s);
      // Without a space find gives npos and substr takes the whole line, so "quit" works like
      // "QUIT FOO". The cast to unsigned char matters because toupper is undefined for negative
      // values.
      std::string verb = line.substr(0, line.find(' '));
      for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (verb == "EHLO") {
        // In SMTP a hyphen after the code means that more lines follow; the last line has a space.
        // The answer is the same before and after the TLS upgrade.
        send(s, std::string("250-sink\r\n") + (offerStartTls ? "250-STARTTLS\r\n" : "") +
                    "250-AUTH LOGIN\r\n250 8BITMIME\r\n");
      } else if (verb == "STARTTLS") {
        sawStartTls = true;
        if (refuseStartTls) {
          send(s, "454 TLS not available\r\n");
          continue;
        }
        // Has to go out in clear text before the socket is wrapped, since the client begins its
        // handshake after reading it.
        send(s, "220 Ready to start TLS\r\n");
        if (!tls) return;
        buffer_.clear();  // nothing sent before the handshake counts after it
        // Does the server side of the handshake. If the client rejects the certificate, the
        // resulting Poco exception ends this dialogue in run and nothing is recorded.
        s = Poco::Net::SecureStreamSocket::attach(s, tls);
        secure = true;
      } else if (verb == "HELO" || verb == "RSET" || verb == "NOOP") {
        send(s, "250 OK\r\n");
      } else if (verb == "AUTH") {
        sawAuth = true;
        // The mechanism named in the command is not looked at; the user name and then the password
        // are asked for in any case. Both are recorded before they are compared, so a refused
        // login can be inspected too, and the loop goes on so that the client can still say QUIT.
        r.authOverTls = secure;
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
        r.dataOverTls = secure;
        send(s, "354 Go ahead\r\n");
        // A line with a single dot ends the message. Lines are joined with "\n" in place of
        // "\r\n", which is why the tests can search for "Line one\nLine two".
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

// A session context whose language the test sets.
struct GermanSession : ISessionContext {
  TConfig* Config() override { return &config; }
  TLocalizer* Translator() override { return &translator; }
  // Declared before config, which takes its address: members are built in this order and destroyed
  // in reverse, so the translator outlives the configuration.
  TLocalizer translator;
  TConfig config{&translator};
};

// Prepares a complete mail for the sink, so a test changes only the fields it is about. On
// destruction the mail object goes first, then the sink joins its thread, and the folder goes
// last.
class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mail_.MachineDataPath = dir_.path();
    mail_.HostAddress = "127.0.0.1";
    mail_.SMTPPort = sink_.port();
    mail_.From = "office@example.test";
    // Two recipients, one with a display name; together with the CC address they make three RCPT
    // commands.
    mail_.Too = "ann@example.test, Bob Smith <bob@example.test>";
    mail_.CC = "carl@example.test";
    mail_.Subject = "Estimate notice";
    mail_.Body = "Line one\nLine two";
    // Log texts pass through this function. With no session in scope they stay English, as the
    // exact log comparisons expect.
    mail_.Translate = Localize;
  }
  std::vector<std::string> logLines() { return test::ReadUtf16Lines(dir_.path() + "BMMail.log"); }

  test::TempDir dir_;
  SmtpSink sink_;
  TMail mail_;
};

// The envelope must carry bare addresses, so "Bob Smith" may not appear inside the brackets, and
// the CC recipient comes after those in Too. The size is asserted first because a shorter list
// would make the indexing invalid.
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

// The login data equal the sink's defaults, so it answers 235. The attachment is expected under
// its plain file name, without the folder.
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

// A refused login differs from the other failures: ErrorMessage stays empty and the log gets a
// fixed sentence, whereas elsewhere the log line equals ErrorMessage.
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

// Two failures of different kinds, one in connecting and one in reading a file, go through the
// same mail object. Each adds one line to the same log.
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

// The sink has no TLS context here, so it answers 220 and closes. The send has to fail at that
// point rather than go on without encryption.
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

// Runs the openssl tool in `dir`; throws with its output when it fails.
void OpenSsl(const std::string& dir, const std::vector<std::string>& args) {
  Poco::Pipe out;
  // Output and error output share one pipe, so the text in the exception holds the tool's error
  // messages. With dir as the working folder the arguments can use plain file names.
  Poco::ProcessHandle process = Poco::Process::launch("openssl", args, dir, nullptr, &out, &out);
  Poco::PipeInputStream in(out);
  // Reads to the end before waiting for the process. The other way round, a child with more output
  // than the pipe holds would block, and wait would never return.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (process.wait() != 0) throw std::runtime_error("openssl " + args.at(0) + ": " + text);
}

// A test CA made at run time, with a certificate for 127.0.0.1 ("local") and one for another
// host ("elsewhere"), both signed by it. The sink offers STARTTLS with the local one, the client
// trusts the CA and logs in.
class MailTlsTest : public MailTest {
 protected:
  // Runs once for the suite. The CA has to come first, because both server certificates are signed
  // with its key.
  static void SetUpTestSuite() {
    Poco::Net::initializeSSL();
    certs_ = std::make_unique<test::TempDir>();
    const std::string& dir = certs_->path();
    // The -nodes option leaves the key files without a passphrase, so openssl does not stop to ask
    // for one.
    const std::vector<std::string> ecKey = {"-newkey", "ec", "-pkeyopt",
                                            "ec_paramgen_curve:prime256v1", "-nodes"};
    auto req = [&](std::vector<std::string> args) {
      // Puts the key options right after the subcommand: {"req", "-subj", ...} becomes {"req",
      // "-newkey", "ec", ..., "-subj", ...}.
      args.insert(args.begin() + 1, ecKey.begin(), ecKey.end());
      OpenSsl(dir, args);
    };
    req({"req", "-x509", "-days", "2", "-subj", "/CN=Hourwick test CA", "-keyout", "ca.key",
         "-out", "ca.pem"});
    using Leaf = std::pair<std::string, std::string>;  // file name, subject alternative name
    for (const auto& [name, altName] :
         {Leaf{"local", "IP:127.0.0.1"}, Leaf{"elsewhere", "DNS:mail.elsewhere.test"}}) {
      test::WriteFile(dir + name + ".ext", "subjectAltName=" + altName + "\n");
      req({"req", "-subj", "/CN=" + name, "-keyout", name + ".key", "-out", name + ".csr"});
      OpenSsl(dir, {"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-days", "2", "-extfile", name + ".ext", "-out",
                    name + ".pem"});
    }
  }
  static void TearDownTestSuite() {
    // The holder is static, so the folder is released here rather than at process exit.
    certs_.reset();
    Poco::Net::uninitializeSSL();
  }
  // VERIFY_NONE means that the server asks the client for no certificate. It does not relax the
  // client's check of the server.
  static Poco::Net::Context::Ptr ServerTls(const std::string& name) {
    const std::string& dir = certs_->path();
    return new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, dir + name + ".key",
                                  dir + name + ".pem", "", Poco::Net::Context::VERIFY_NONE);
  }
  // Takes sink and mail as arguments, because the table of failing cases below uses its own pair
  // instead of the fixture's.
  static void OfferTls(SmtpSink& sink, TMail& mail) {
    sink.tls = ServerTls("local");  // set before the offer, which the sink thread reads first
    sink.offerStartTls = true;
    mail.CAFile = certs_->path() + "ca.pem";
    mail.Authentication = true;
    mail.EMailLoginID = "mailer";
    mail.EMailPassword = "s3cret";
  }
  void SetUp() override {
    MailTest::SetUp();
    OfferTls(sink_, mail_);
  }

  static inline std::unique_ptr<test::TempDir> certs_;
};

// The recorded flags tell whether AUTH and DATA came after the handshake; the rest shows that the
// message arrives as complete as without TLS.
TEST_F(MailTlsTest, LoginAndMessageTravelOnlyOverTls) {
  test::WriteFile(dir_.path() + "hours.csv", "a;b\n");
  mail_.Attachment = dir_.path() + "hours.csv";
  ASSERT_TRUE(mail_.SendEmail()) << mail_.ErrorMessage;
  EXPECT_EQ(mail_.ErrorMessage, "");
  EXPECT_TRUE(sink_.sawStartTls);
  const auto r = sink_.received();
  EXPECT_TRUE(r.authOverTls);
  EXPECT_TRUE(r.dataOverTls);
  EXPECT_EQ(r.authUser, "mailer");
  EXPECT_EQ(r.authPassword, "s3cret");
  EXPECT_NE(r.from.find("<office@example.test>"), std::string::npos) << r.from;
  ASSERT_EQ(r.rcpt.size(), 3u);
  EXPECT_NE(r.rcpt[0].find("<ann@example.test>"), std::string::npos);
  EXPECT_NE(r.rcpt[1].find("<bob@example.test>"), std::string::npos);
  EXPECT_NE(r.rcpt[2].find("<carl@example.test>"), std::string::npos);
  EXPECT_NE(r.data.find("Subject: Estimate notice"), std::string::npos) << r.data;
  EXPECT_NE(r.data.find("filename=hours.csv"), std::string::npos) << r.data;
  EXPECT_EQ(logLines(), (std::vector<std::string>{"E-Mail sent: Estimate notice " + mail_.Too}));
}

// Each way the line could stay unprotected or reach the wrong server ends the send before the
// password leaves, with the reason in the log.
TEST_F(MailTlsTest, UntrustedOrRefusedTlsSendsNoPassword) {
  // Each entry spoils one thing in a setup that would otherwise succeed, so it has to be applied
  // after OfferTls.
  const std::vector<std::pair<const char*, void (*)(SmtpSink&, TMail&)>> cases = {
      {"system CAs do not know the test CA", [](SmtpSink&, TMail& m) { m.CAFile.clear(); }},
      {"certificate names another host",
       [](SmtpSink& s, TMail&) { s.tls = ServerTls("elsewhere"); }},
      {"offered STARTTLS is refused", [](SmtpSink& s, TMail&) { s.refuseStartTls = true; }},
  };
  // The cases share one folder and so one log, which must grow by a single line per case: 1, 2, 3.
  std::size_t logged = 0;
  for (const auto& [name, arrange] : cases) {
    SCOPED_TRACE(name);
    // A new sink per case, since sawStartTls and sawAuth would otherwise keep their values from
    // the case before.
    SmtpSink sink;
    TMail mail;
    mail.MachineDataPath = dir_.path();
    mail.HostAddress = "127.0.0.1";
    mail.SMTPPort = sink.port();
    mail.From = "office@example.test";
    mail.Too = "ann@example.test";
    OfferTls(sink, mail);
    arrange(sink, mail);
    EXPECT_FALSE(mail.SendEmail());
    EXPECT_TRUE(sink.sawStartTls);
    EXPECT_FALSE(sink.sawAuth);
    EXPECT_EQ(sink.received().from, "");
    EXPECT_FALSE(mail.ErrorMessage.empty());
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), ++logged);
    EXPECT_EQ(lines.back(), mail.ErrorMessage);
  }
}

TEST_F(MailTest, MissingHostOrSenderTriesNoConnection) {
  // The unary plus turns each lambda into a plain function pointer. Without it the two would have
  // different types and could not stand in one braced list.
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

// With complete parameters the MAPI path ends in a silent false: no message, no connection and not
// even a log file.
TEST_F(MailTest, MapiGivesFalseAndNoLogLine) {
  mail_.UseMAPI = true;
  EXPECT_FALSE(mail_.SendEmail());
  EXPECT_EQ(mail_.ErrorMessage, "");
  EXPECT_EQ(sink_.connections(), 0);
  EXPECT_FALSE(Poco::File(dir_.path() + "BMMail.log").exists());
}

TEST_F(MailTest, LogLineIsTranslatedForTheSessionLanguage) {
  // The variable has to be set before the session is built, because TConfig resolves the common
  // folder in its constructor.
  test::TempDir common;
  ::setenv("HOURWICK_COMMON_DIR", common.path().c_str(), 1);
  GermanSession session;
  // The English text is the key. Only the fixed part of the log line is looked up; subject and
  // recipients are appended as they are.
  test::WriteFile(dir_.path() + "Deutsch.lng", "[Messages]\nE-Mail sent:=E-Mail gesendet:\n");
  session.config.Language = "Deutsch";
  session.translator.LanguageFile = dir_.path() + "Deutsch.lng";
  TSessionContextScope scope(&session);
  ASSERT_TRUE(mail_.SendEmail()) << mail_.ErrorMessage;
  EXPECT_EQ(logLines(),
            (std::vector<std::string>{"E-Mail gesendet: Estimate notice " + mail_.Too}));
}

TEST_F(MailTest, BackgroundSendingLogsEveryOutcomeInTheLanguageOfThePoster) {
  test::TempDir common;
  ::setenv("HOURWICK_COMMON_DIR", common.path().c_str(), 1);
  // Held by pointer so that it can be destroyed before the queue is drained. A log line in German
  // then proves that sending does not need the session any more.
  auto session = std::make_unique<GermanSession>();
  test::WriteFile(dir_.path() + "Deutsch.lng",
                  "[Messages]\nE-Mail sent:=E-Mail gesendet:\nInvalid SMTP server parameters.=Falscher Server.\n");
  session->config.Language = "Deutsch";
  session->translator.LanguageFile = dir_.path() + "Deutsch.lng";
  {
    TSessionContextScope scope(session.get());
    mail_.SendInBackground();
    mail_.HostAddress.clear();  // the queued copy keeps the host it had
    mail_.SendInBackground();
  }
  session.reset();  // the session may end while its mails are on their way
  // Waits for the queued mails; without it the checks below would race with the background
  // sending.
  DrainMailQueue();
  EXPECT_EQ(TMailQueue::Instance().Pending(), 0u);
  // Only the first mail had a host. The second fails the parameter check before connecting, and
  // its line comes second because the log follows the order of posting.
  EXPECT_EQ(sink_.connections(), 1);
  EXPECT_EQ(logLines(), (std::vector<std::string>{"E-Mail gesendet: Estimate notice " + mail_.Too, "Falscher Server."}));
}

}  // namespace
}  // namespace hw
