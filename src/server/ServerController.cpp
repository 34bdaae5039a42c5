#include "server/ServerController.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <stdexcept>
#include <system_error>

#include "data/DataFns.h"
#include "data/BrindleEDB.h"
#include "data/DBUpdates.h"
#include "data/Schema.h"
#include "engine/Session.h"
#include "data/ServerSecrets.h"
#include "data/UserSessionUnit.h"
#include "engine/Engine.h"
#include "engine/Table.h"
#include "server/CustomForm.h"
#include "server/ErrorText.h"
#include "settings/BMWebMail.h"
#include "server/fLogin.h"
#include "settings/Config.h"
#include "settings/IniFile.h"
#include "settings/IWLocalizer.h"
#include "settings/SessionContext.h"
#include "web/Server.h"
#include "web/Session.h"

namespace hw {

namespace fs = std::filesystem;

namespace {

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string LoopbackURL(const char* scheme, int port, int defaultPort) {
  return std::string(scheme) + "://127.0.0.1" + (port == defaultPort ? std::string() : ":" + std::to_string(port)) +
         "/$/start";
}

}  // namespace

// Benchmarks read the server time of every request from this file, one line each: the end of the
// request and its duration in microseconds of the machine's monotonic clock, then a letter for
// its route (e event, s start page, p page, f static file, c cache file).
struct TIWServerController::TRequestTimes {
  explicit TRequestTimes(const std::string& path) : file(std::fopen(path.c_str(), "w")) {
    if (file) std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  }
  ~TRequestTimes() {
    if (file) std::fclose(file);
  }
  void Add(std::string_view path, std::chrono::microseconds elapsed) {
    const auto end = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    const char route = path == "/$/event" ? 'e' : path == "/$/start" ? 's' : path == "/$/page" ? 'p'
                       : path.rfind("/$/cache/", 0) == 0 ? 'c' : 'f';
    std::lock_guard<std::mutex> lock(mutex);
    if (file) std::fprintf(file, "%lld %lld %c\n", static_cast<long long>(end.count()),
                           static_cast<long long>(elapsed.count()), route);
  }
  void Flush() {
    std::lock_guard<std::mutex> lock(mutex);
    if (file) std::fflush(file);
  }
  std::mutex mutex;
  std::FILE* file;
};

TSSLSettings ReadSSLSettings(const fs::path& appPath) {
  const TIniFile ini = TIniFile::Load((appPath / "SSL.ini").string());
  TSSLSettings ssl;
  if (const auto port = ini.Find("SSL", "SSLPort")) {
    const auto number = ReadWholeNumber(*port);
    if (!number) {
      ssl.Errors.push_back("Error in SSL.ini: SSLPort \"" + *port + "\" is not a number; HTTPS is off.");
    } else if (*number < 0 || *number > 65535) {
      ssl.Errors.push_back("Error in SSL.ini: SSLPort " + *port + " lies outside 1-65535; HTTPS is off.");
    } else {
      ssl.SSLPort = *number;
    }
  }
  ssl.SSLCertificatePassword = ini.ReadString("SSL", "SSLCertificatePassword", "");
  if (const auto redirect = ini.Find("SSL", "RedirectToHTTPS")) {
    const auto number = ReadWholeNumber(*redirect);
    if (!number || (*number != 0 && *number != 1)) {
      ssl.Errors.push_back("Error in SSL.ini: RedirectToHTTPS \"" + *redirect +
                           "\" is neither 0 nor 1; plain HTTP is not redirected.");
    } else {
      ssl.RedirectToHTTPS = *number == 1;
    }
  }
  return ssl;
}

TEngineSettings ReadEngineSettings(const fs::path& appPath) {
  const TIniFile ini = TIniFile::Load((appPath / "Server.ini").string());
  TEngineSettings engine;
  engine.Connections = std::clamp(ini.ReadInteger("Database", "Connections", 0), 0, 256);
  return engine;
}

void SeedDataFolder(const fs::path& appPath) {
  const fs::path data = appPath / "Data";
  const fs::path installed = appPath / "Installed";
  // A data folder made here is private to the server's account.
  if (fs::create_directories(data)) fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
  for (const char* folder : {"Reports", "Languages"}) {
    std::error_code ec;
    if (fs::exists(data / folder, ec) || !fs::is_directory(installed / folder, ec)) continue;
    fs::copy(installed / folder, data / folder, fs::copy_options::recursive);
  }
  UpdateLanguageFiles(installed / "Languages", data / "Languages");
}

void UpdateLanguageFiles(const fs::path& shipped, const fs::path& languages) {
  std::error_code ec;
  if (!fs::is_directory(shipped, ec)) return;
  fs::create_directories(languages);
  for (const auto& entry : fs::directory_iterator(shipped)) {
    if (entry.path().extension() != ".lng" || !entry.is_regular_file()) continue;
    const fs::path target = languages / entry.path().filename();
    if (!fs::exists(target)) {
      fs::copy_file(entry.path(), target);
      continue;
    }
    // The firm's file keeps every line it has, its own translations included; only the entries
    // it has never had are added. A file that cannot be read is left as it is.
    try {
      const TIniFile ours = TIniFile::Load(entry.path().string());
      TIniFile theirs = TIniFile::Load(target.string());
      bool added = false;
      for (const TIniFile::KeyLine& k : ours.Keys()) {
        if (k.section.empty() || theirs.Find(k.section, k.key)) continue;
        theirs.WriteString(k.section, k.key, k.value);
        added = true;
      }
      if (added) theirs.SaveTo(target.string());
    } catch (const EIniFileError&) {
    }
  }
}

TIWServerController::TIWServerController(fs::path appPath)
    : appPath_(std::move(appPath)), engine_(std::make_unique<engine::Engine>()) {
  SeedDataFolder(appPath_);
  IWServerControllerBaseCreate();
  Loaded();
  CheckHealth();
}

TIWServerController::~TIWServerController() {
  Stop();
  IWServerControllerBaseDestroy();
}

void TIWServerController::IWServerControllerBaseCreate() {
  SessionTimeOut = 5;

  const TServerSecrets secrets = LoadServerSecrets(WithTrailingSlash(appPath_.string()));
  StartupLog.insert(StartupLog.end(), secrets.Warnings.begin(), secrets.Warnings.end());
  engine_->stop();
  engine_->setConfigPath(WithTrailingSlash((appPath_ / "Data").string()));
  engine_->setSessionPassword(secrets.EngineSessionPassword);
  // Several servers share one PostgreSQL database when Server.ini names it.
  engine_->setDatabaseServer("HW", secrets.DatabaseConnection);
  engine_->setConnectionPoolSize(static_cast<std::size_t>(ReadEngineSettings(appPath_).Connections));
  KeepSumsOfHW(*engine_);
  // Half the kept sums' age limit: requests find them read and current, also after a start.
  engine_->setKeptSumRefresh(std::chrono::seconds(30));
  // A new installation can sign in at once: the empty database gets the administrator row that
  // the first sign-in check would otherwise insert, with the first password only as its hash.
  engine_->setDatabaseCreator("HW", [first = secrets.AdminPassword](engine::Database& db) {
    CreateDatabaseHW(db);
    db.Execute(AdministratorInsertSQL(first));
  });
  engine_->start();
  try {
    // A database made by an earlier release gets them here, once.
    engine::Session session(*engine_);
    session.SetPassword(secrets.EngineSessionPassword);
    session.Open();
    AddLookupIndexesOfHW(session.database("HW"));
  } catch (const std::exception& e) {
    StartupLog.push_back(std::string("The look-up indexes could not be added: ") + e.what());
  }
  UseLocaleForFieldTexts();

  const TSSLSettings ssl = ReadSSLSettings(appPath_);
  SSLPort = ssl.SSLPort;
  SSLCertificatePassword = ssl.SSLCertificatePassword;
  RedirectToHTTPS = ssl.RedirectToHTTPS;
  StartupLog.insert(StartupLog.end(), ssl.Errors.begin(), ssl.Errors.end());
}

void TIWServerController::CheckHealth() {
  std::error_code ec;
  const fs::path files = appPath_ / FilesDir;
  if (!fs::is_directory(files, ec)) {
    throw std::runtime_error("The folder of the web pages' files, " + files.string() +
                             ", is missing; the server cannot serve its pages. Install the program's files again.");
  }
  if (const auto problems = engine_->quickCheck("Configuration"); !problems.empty()) {
    throw std::runtime_error("The engine configuration " + engine_->configurationFile() + " is damaged (" +
                             problems.front() + "). Restore it from a backup.");
  }
  std::vector<std::string> problems;
  try {
    problems = engine_->quickCheck("HW");
  } catch (const engine::Error&) {
    // Not registered yet: the first session registers it (a fresh configuration).
    return;
  }
  if (problems.empty()) return;
  auto summary = [](const std::vector<std::string>& lines) {
    std::string text = lines.front();
    if (lines.size() > 1) text += " (and " + std::to_string(lines.size() - 1) + " more problems)";
    return text;
  };
  StartupLog.push_back("*** DATABASE DAMAGED: HW (" + engine_->databaseFile("HW") + "): " + summary(problems));
  // Every table is read once; a damaged one is rebuilt from its readable rows.
  try {
    engine::Session session(*engine_);
    session.SetPassword(LoadServerSecrets(WithTrailingSlash(appPath_.string())).EngineSessionPassword);
    session.Open();
    engine::Database& db = session.database("HW");
    for (const auto& name : SchemaTableNames()) {
      engine::Table table(db, name);
      SafeOpenTable(db, table);
    }
  } catch (const std::exception& e) {
    StartupLog.push_back("*** The repair of HW failed: " + std::string(e.what()));
  }
  const auto after = engine_->quickCheck("HW");
  StartupLog.push_back(after.empty() ? "*** The damaged tables of HW were repaired; check the latest entries."
                                     : "*** HW is still damaged: " + summary(after) + ". Restore it from a backup.");
}

void TIWServerController::Loaded() {
  // One folder per account, so a second account on the machine never meets folders it cannot use.
  CacheDir = fs::temp_directory_path() / ("hourwick-cache-" + std::to_string(::getuid()));
  fs::create_directories(CacheDir);
  std::error_code ec;
  fs::permissions(CacheDir, fs::perms::owner_all, fs::perm_options::replace, ec);

  // Session folders normally go with their session; these are left over from a process that ended
  // without cleaning up.
  const auto expiry = fs::file_time_type::clock::now() - std::chrono::minutes(CacheExpiry);
  for (fs::directory_iterator it(CacheDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    const auto name = it->path().filename().string();
    if (name.empty() || name[0] != 's') continue;
    if (it->last_write_time(entryError) < expiry && !entryError) fs::remove_all(it->path(), entryError);
  }
}

web::Server& TIWServerController::Server() {
  if (!server_) throw std::logic_error("The server has not been started");
  return *server_;
}

void TIWServerController::Start(std::function<void(const std::string&)> log) {
  if (server_ && server_->isRunning()) return;
  web::ServerOptions options;
  options.appName = AppName;
  options.port = Port;
  options.sslPort = SSLPort > 0 ? SSLPort : 0;
  options.certFile = appPath_ / "cert.pem";
  options.keyFile = appPath_ / "key.pem";
  options.rootFile = appPath_ / "root.pem";
  options.keyPassword = SSLCertificatePassword;
  options.wwwroot = appPath_ / FilesDir;
  options.cacheRoot = CacheDir;
  options.redirectToHttps = RedirectToHTTPS;
  options.sessionTimeout = SessionTimeOutOverride.count() > 0
                               ? SessionTimeOutOverride
                               : std::chrono::milliseconds(std::chrono::minutes(SessionTimeOut));

  for (const auto& line : StartupLog) log(line);
  const std::vector<fs::path> roots = {appPath_, CacheDir, fs::temp_directory_path()};
  server_ = std::make_unique<web::Server>(std::move(options));
  // The browser gets a plain message; what it would have hidden goes to the server log.
  server_->sessions().setErrorPresenter([log, roots](const std::exception& e) {
    std::string text = BrowserErrorText(e, roots);
    if (text != e.what()) log(std::string("Error (the user saw a plain message): ") + e.what());
    return text;
  });
  // The end page and the answer to an event without a session speak the machine's language, the
  // one every session starts with; its file is read afresh, as the sessions' translators read it.
  server_->sessions().setTranslator([appPath = appPath_](const std::string& text) {
    TConfig machine;
    machine.AppPath = appPath.string();
    machine.LoadMachineSettings();
    if (machine.Language == "English") return text;
    TLocalizer translator;
    translator.LanguageFile = machine.DataPath + "Languages/" + machine.Language + ".lng";
    return translator.TranslateText(text);
  });
  if (const char* times = std::getenv("HOURWICK_REQUEST_TIMES"); times && *times) {
    requestTimes_ = std::make_shared<TRequestTimes>(times);
    server_->setRequestObserver([times = requestTimes_](std::string_view path, std::chrono::microseconds elapsed) {
      times->Add(path, elapsed);
    });
  }
  // A table that cannot be opened is the operator's business: its message joins the server log.
  SetOperatorMessageSink([log](const std::string& caption, const std::string& text) { log(caption + ": " + text); });
  if (const std::string database = engine_->serverDescription("HW"); !database.empty()) log("Database: " + database);
  server_->setLogSink(log);
  server_->sessions().setFactory([this](web::Session& session) { IWServerControllerBaseNewSession(session); });
  // Every piece of system code of a session sees that session's module as the current context,
  // and the module's engine session keeps a database connection only for the request.
  server_->sessions().setRequestHooks(
      [](web::Session& session) {
        TIWUserSession* module = session.userData<TIWUserSession>();
        SetCurrentSessionContext(module);
        if (module && module->HWSession) module->HWSession->BeginRequest();
      },
      [log](web::Session& session) {
        TIWUserSession* module = session.userData<TIWUserSession>();
        SetCurrentSessionContext(nullptr);
        if (!module) return;
        if (module->HWSession && module->HWSession->EndRequest()) {
          log("A database transaction left open at the end of a request was rolled back");
        }
        if (!module->cfg->LoginID.empty()) session.markSignedIn();
      });
  server_->start();
  Port = server_->port();
  SSLPort = server_->sslPort();
}

void TIWServerController::Stop() {
  SetOperatorMessageSink(nullptr);
  if (server_) server_->stop();
  if (requestTimes_) requestTimes_->Flush();
}

void TIWServerController::UpdatePort(int newPort) {
  Server().rebind(newPort);
  Port = server_->port();
  server_->sessions().endAllSessions();
}

std::string TIWServerController::StartURL() const { return LoopbackURL("http", Port, 80); }

std::string TIWServerController::SSLStartURL() const {
  return SSLPort > 0 ? LoopbackURL("https", SSLPort, 443) : std::string();
}

void TIWServerController::IWServerControllerBaseNewSession(web::Session& session) {
  auto module = std::make_unique<TIWUserSession>(*engine_, appPath_.string());
  module->CacheFolder = session.cacheFolder().string();
  module->CacheURL = session.cacheUrl("");
  TIWUserSession& data = session.setUserData(std::move(module));
  SetCurrentSessionContext(&data);
  session.createPage<TfrmLogin>()->show();
}

void TIWServerController::IWServerControllerBaseDestroy() {
  // Sessions hold engine sessions: they end with the server before the engine stops.
  server_.reset();
  // Notices already queued are still sent; their outcomes reach the mail log.
  DrainMailQueue();
  engine_->stop();
}

}  // namespace hw
