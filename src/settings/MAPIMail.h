#pragma once

#include <string>

namespace hw {

// Hands one message to the system's MAPI mail client; 0 on success. This platform has no MAPI
// client, so the answer is always -1 and nothing is sent.
int SendMapiMail(const std::string& subject, const std::string& body,
                 const std::string& attachment, const std::string& recipient,
                 const std::string& sender);

}  // namespace hw
