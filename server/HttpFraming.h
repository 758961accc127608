#pragma once
// Checks of a request's head (request line and header lines, without the blank line that ends
// them) made on the raw bytes before the HTTP parser sees them. The parser would unfold folded
// lines and take a repeated Content-Length of the same value; a proxy in front of us might read
// either differently, so the body's end would no longer be agreed on and its rest could run as a
// request of its own. Such heads are refused and the connection closed.
#include <optional>
#include <string_view>

namespace qserver {

struct HeadFault {
  int status = 400;
  const char* why = "";
};

/// What is wrong with the head, or nothing. A plain "chunked" transfer coding is well formed but
/// not taken (411: we need the length up front); every other Transfer-Encoding is refused as
/// malformed (400), as are folded lines, bare CR or LF, NUL, a repeated or non-numeric
/// Content-Length and a Content-Length beside a Transfer-Encoding.
std::optional<HeadFault> CheckHead(std::string_view head);

}  // namespace qserver
