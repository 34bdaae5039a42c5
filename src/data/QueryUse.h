#pragma once

// Internal to the query library: the module of the current request and the close-replace-run-close
// use of the module's shared queries.

#include <stdexcept>
#include <string>

#include "data/UserSessionUnit.h"
#include "engine/Query.h"

namespace hw {

// The session module of the request being served; an error outside a request.
inline TIWUserSession& CurrentModule() {
  TIWUserSession* module = UserSession();
  if (module == nullptr) throw std::logic_error("No session module serves this request.");
  return *module;
}

// Runs statements on a shared query and closes it when the scope ends, so that no caller finds it
// open after an error.
class QueryUse {
 public:
  explicit QueryUse(engine::Query& query) : query_(query) { query_.Close(); }
  ~QueryUse() { query_.Close(); }
  QueryUse(const QueryUse&) = delete;
  QueryUse& operator=(const QueryUse&) = delete;

  engine::Query& Open(const std::string& sql) {
    query_.Close();
    query_.SetSQL(sql);
    query_.Open();
    return query_;
  }
  // Reads the first row only (a look-up, a check for any row).
  engine::Query& OpenFirst(const std::string& sql) {
    query_.Close();
    query_.SetSQL(sql);
    query_.OpenAtMost(1);
    return query_;
  }
  void Exec(const std::string& sql) {
    query_.Close();
    query_.SetSQL(sql);
    query_.ExecSQL();
  }

 private:
  engine::Query& query_;
};

}  // namespace hw
