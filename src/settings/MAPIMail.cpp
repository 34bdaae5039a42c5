#include "settings/MAPIMail.h"

namespace hw {

int SendMapiMail(const std::string& subject, const std::string& body,
                 const std::string& attachment, const std::string& recipient,
                 const std::string& sender) {
  (void)subject;
  (void)body;
  (void)attachment;
  (void)recipient;
  (void)sender;
  return -1;  // the mail library cannot be loaded
}

}  // namespace hw
