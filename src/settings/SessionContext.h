#pragma once

namespace hw {

class TConfig;
class TLocalizer;

// What system code needs of the session whose request is being served.
// The session data module implements it; the server sets the current one for every request.
class ISessionContext {
 public:
  virtual ~ISessionContext() = default;
  virtual TConfig* Config() = 0;
  virtual TLocalizer* Translator() = 0;
};

// Thread-local: each serving thread sees the session of its own request; nullptr outside a request.
ISessionContext* CurrentSessionContext();
// Set by the server per request and by tests directly. The context must outlive its use on this thread.
void SetCurrentSessionContext(ISessionContext* ctx);

// Sets the current context for one scope and restores the previous one when it ends.
class TSessionContextScope {
 public:
  explicit TSessionContextScope(ISessionContext* ctx) : previous_(CurrentSessionContext()) {
    SetCurrentSessionContext(ctx);
  }
  ~TSessionContextScope() { SetCurrentSessionContext(previous_); }
  TSessionContextScope(const TSessionContextScope&) = delete;
  TSessionContextScope& operator=(const TSessionContextScope&) = delete;

 private:
  ISessionContext* previous_;
};

}  // namespace hw
