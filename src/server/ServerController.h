#pragma once
// The one application-wide object of the server: the web server's settings, the database engine
// on the data folder, and a session module with its login page for every new browser session.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Engine;
}
namespace web {
class Server;
class Session;
}  // namespace web

namespace hw {

// The HTTPS settings of "SSL.ini" beside the program.
struct TSSLSettings {
  int SSLPort = 0;  // 0: no HTTPS listener
  std::string SSLCertificatePassword;
  bool RedirectToHTTPS = false;     // plain HTTP answers with a redirect to HTTPS (when it runs)
  std::vector<std::string> Errors;  // for the server log: values that were not used
};

// Reads `appPath` + "SSL.ini", section [SSL]. A missing file or key gives the defaults. An
// "SSLPort" that is not a number or lies outside 1-65535 (0 means no HTTPS), or a
// "RedirectToHTTPS" that is not 0 or 1, leaves HTTPS off or the redirect off and adds an error.
// Throws EIniFileError when the file exists and cannot be read.
TSSLSettings ReadSSLSettings(const std::filesystem::path& appPath);

// The engine settings of "Server.ini" beside the program, section [Database].
struct TEngineSettings {
  int Connections = 0;  // pooled connections per database file; 0 or less: twice the processor cores
};

// Reads `appPath` + "Server.ini", section [Database]. A missing file or key gives the defaults.
// Throws EIniFileError when the file exists and cannot be read.
TEngineSettings ReadEngineSettings(const std::filesystem::path& appPath);

// Fills a missing "Data/Reports" or "Data/Languages" of the program folder from its "Installed/"
// copy; an existing reports folder is left alone, whatever it holds. Then brings the installed
// languages into the data folder (UpdateLanguageFiles). Throws std::filesystem::filesystem_error.
void SeedDataFolder(const std::filesystem::path& appPath);

// Copies each shipped ".lng" file that `languages` lacks, and adds to a file it already has the
// shipped entries that file has no key for (matched without regard to case). Entries the file
// has, changed or emptied, are never replaced; a file that cannot be read is left alone.
// Throws std::filesystem::filesystem_error.
void UpdateLanguageFiles(const std::filesystem::path& shipped, const std::filesystem::path& languages);

// Created once per process, before the listener starts, and destroyed after it stopped.
// Start, Stop and UpdatePort are called from one controlling thread; the session factory runs on
// the server's threads.
class TIWServerController {
 public:
  // Seeds the data folder, then runs the creation steps: session time-out, engine started on the
  // data folder, "SSL.ini" read, cache folder prepared; then checks its health: the files folder
  // must exist, the engine's configuration and database "HW" must pass SQLite's quick check (a
  // damaged "HW" is reported in StartupLog and its tables repaired where they can be). Throws
  // engine::Error when the engine cannot start, EServerSecretsError for an unusable "Server.ini",
  // std::runtime_error for a missing files folder or a damaged engine configuration.
  explicit TIWServerController(std::filesystem::path appPath);
  ~TIWServerController();  // stops the listener, then the engine
  TIWServerController(const TIWServerController&) = delete;
  TIWServerController& operator=(const TIWServerController&) = delete;

  // Settings the program fixes.
  std::string AppName = "Hourwick";
  std::string Description = "Hourwick Web Application";
  int Port = 8888;          // after Start: the port actually bound
  int SessionTimeOut = 20;  // minutes; 5 once created
  int CacheExpiry = 120;    // minutes after which left-over cache folders are removed
  std::string CharSet = "UTF-8";
  std::string FilesDir = "wwwroot";
  int SSLPort = 0;  // from "SSL.ini"; after Start: the HTTPS port actually bound
  std::string SSLCertificatePassword;
  std::filesystem::path CacheDir;  // below the machine's temporary folder
  bool RedirectToHTTPS = false;    // from "SSL.ini"
  // Lines for the server log, written when the listener starts: warnings about the settings
  // files and the outcome of the health check.
  std::vector<std::string> StartupLog;

  // Shortens the idle time-out below whole minutes (tests); zero keeps SessionTimeOut.
  std::chrono::milliseconds SessionTimeOutOverride{0};

  const std::filesystem::path& AppPath() const { return appPath_; }
  engine::Engine& Engine() { return *engine_; }
  web::Server& Server();  // throws std::logic_error before Start

  // Binds the listeners and starts serving; every banner line of the web server goes to `log`
  // (from any thread). Throws web::Error when a port cannot be bound or a key file is unreadable.
  void Start(std::function<void(const std::string&)> log);
  void Stop();

  // Moves the plain listener to `newPort` and ends every session. Throws web::Error, with the old
  // port still served and every session kept, when the port cannot be bound.
  void UpdatePort(int newPort);

  // http://127.0.0.1[:port]/$/start and, with HTTPS, https://127.0.0.1[:port]/$/start.
  std::string StartURL() const;
  std::string SSLStartURL() const;

 private:
  void IWServerControllerBaseCreate();
  void Loaded();
  void IWServerControllerBaseNewSession(web::Session& session);
  void IWServerControllerBaseDestroy();
  void CheckHealth();

  struct TRequestTimes;  // the file named by HOURWICK_REQUEST_TIMES, when set

  std::filesystem::path appPath_;
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<web::Server> server_;
  std::shared_ptr<TRequestTimes> requestTimes_;
};

}  // namespace hw
