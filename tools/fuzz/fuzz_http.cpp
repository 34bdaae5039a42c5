// HTTP request reading with the input cut into pieces at the points its first bytes choose, and
// the event decoders on every body that comes out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "web/detail/Http.h"
#include "web/detail/Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t step = 1 + data[0] % 64;
  const bool form = data[1] & 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
  web::detail::ParseLimits limits;
  limits.maxHeadBytes = 2048;
  limits.maxBodyBytes = 4096;
  web::detail::RequestReader reader(limits);
  for (std::size_t i = 0; i < stream.size(); i += step) {
    reader.append(stream.substr(i, step));
    web::detail::HttpRequest request;
    for (;;) {
      const auto outcome = reader.next(request);
      if (outcome.status != web::detail::ParseStatus::Complete) break;
      request.cookies();
      web::detail::HttpResponse response;
      response.text(200, "text/plain", request.body);
      web::detail::serializeResponse(response, request.keepAlive, request.method == "HEAD");
      if (form) web::detail::decodeFormEvent(request.body);
      else web::detail::decodeEvent(request.body);
    }
  }
  return 0;
}
