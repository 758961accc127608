/*
 * Scans a request head as raw bytes and gives the first reason found to refuse it. One pass
 * rejects NUL and every CR or LF outside a CRLF pair, so the next pass can split lines on CRLF
 * alone. That pass counts the two headers that frame a body, and the verdict on them waits until
 * all lines are seen.
 */
#include "HttpFraming.h"

#include <cctype>

namespace qserver {
namespace {

// Only the line is folded to lower case, so name must be passed in lower case.
bool NameIs(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  return true;
}

std::string_view ValueOf(std::string_view line) {
  std::string_view v = line.substr(line.find(':') + 1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

}  // namespace

std::optional<HeadFault> CheckHead(std::string_view head) {
  for (size_t i = 0; i < head.size(); ++i) {
    const char c = head[i];
    if (c == '\0') return HeadFault{400, "NUL in the head"};
    if (c == '\r' && (i + 1 >= head.size() || head[i + 1] != '\n')) return HeadFault{400, "bare CR in the head"};
    if (c == '\n' && (i == 0 || head[i - 1] != '\r')) return HeadFault{400, "bare LF in the head"};
  }
  int lengths = 0, codings = 0;
  bool lengthBad = false;
  std::string_view coding;
  size_t start = head.find("\r\n");  // the request line is the parser's
  while (start != std::string_view::npos) {
    start += 2;
    const size_t end = head.find("\r\n", start);
    // The last line has no CRLF after it: end is npos, the rest is taken, and start = npos ends
    // the loop.
    const std::string_view line = head.substr(start, end == std::string_view::npos ? end : end - start);
    start = end;
    if (line.empty()) continue;
    if (line.front() == ' ' || line.front() == '\t') return HeadFault{400, "folded header line"};
    if (NameIs(line, "content-length")) {
      ++lengths;
      const std::string_view v = ValueOf(line);
      // At most 15 digits, so an accepted value fits in 64 bits.
      lengthBad = lengthBad || v.empty() || v.size() > 15 ||
                  v.find_first_not_of("0123456789") != std::string_view::npos;
    } else if (NameIs(line, "transfer-encoding")) {
      ++codings;
      coding = ValueOf(line);
    }
  }
  if (lengths > 1) return HeadFault{400, "repeated Content-Length"};
  if (lengthBad) return HeadFault{400, "malformed Content-Length"};
  if (codings > 0) {
    // "Chunked" alone gives 411; "gzip, chunked" gives 400.
    if (codings > 1 || lengths > 0 || !EqualsNoCase(coding, "chunked"))
      return HeadFault{400, "malformed Transfer-Encoding"};
    return HeadFault{411, "chunked body refused"};
  }
  return std::nullopt;
}

}  // namespace qserver
