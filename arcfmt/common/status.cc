#include "arcfmt/common/status.h"

#include <utility>

namespace arcfmt {

namespace {

const char* Words(Error error) {
  switch (error) {
    case Error::kOk: return "ok";
    case Error::kReadFailed: return "read error";
    case Error::kWriteFailed: return "write error";
    case Error::kNotArchive: return "not an archive";
    case Error::kBadHeader: return "bad header: no entry marker";
    case Error::kTruncatedHeader: return "header cut short by the end of the file";
    case Error::kSizePastEnd: return "member reaches past the end of the file";
    case Error::kNoEndEntry: return "no end-of-archive entry";
    case Error::kUnsupportedMethod: return "unsupported method";
    case Error::kBadData: return "bad compressed data";
    case Error::kTruncatedData: return "compressed data cut short";
    case Error::kBadLength: return "length error";
    case Error::kBadCrc: return "CRC error";
    case Error::kBadComment: return "bad comment trailer";
    case Error::kBadInfo: return "bad information entry";
    case Error::kBadArgument: return "bad argument";
    case Error::kTooLarge: return "too large for an ARC archive (more than 4 GiB - 1 bytes)";
  }
  return "unknown error";
}

}  // namespace

bool Status::damaged() const {
  switch (error) {
    case Error::kNotArchive:
    case Error::kBadHeader:
    case Error::kTruncatedHeader:
    case Error::kSizePastEnd:
    case Error::kNoEndEntry:
    case Error::kBadData:
    case Error::kTruncatedData:
    case Error::kBadLength:
    case Error::kBadCrc:
    case Error::kBadComment:
    case Error::kBadInfo:
      return true;
    default:
      return false;
  }
}

std::string Status::Message() const {
  std::string where = member.empty() ? "offset " + std::to_string(offset)
                                     : member + " at offset " + std::to_string(offset);
  if (error == Error::kUnsupportedMethod)
    return "unsupported method " + std::to_string(method) + " (" + where + ")";
  std::string text = Words(error);
  if (!detail.empty()) text += ": " + detail;
  if (error == Error::kOk) return text;
  if (member.empty()) return text + " (at offset " + std::to_string(offset) + ")";
  return member + ": " + text + " (entry at offset " + std::to_string(offset) + ")";
}

Status MakeError(Error error, std::string member, std::uint64_t offset, std::string detail) {
  Status s;
  s.error = error;
  s.member = std::move(member);
  s.offset = offset;
  s.detail = std::move(detail);
  return s;
}

}  // namespace arcfmt
