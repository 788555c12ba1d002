// error_kind.cpp -- the names of the error kinds.
#include "model/error_kind.h"

namespace tolvimark {

std::string_view ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Unreachable:
      return "Unreachable";
    case ErrorKind::ConnectionRefused:
      return "ConnectionRefused";
    case ErrorKind::Timeout:
      return "Timeout";
    case ErrorKind::ConnectionLost:
      return "ConnectionLost";
    case ErrorKind::MalformedReply:
      return "MalformedReply";
    case ErrorKind::AccessDenied:
      return "AccessDenied";
    case ErrorKind::ItemNotAvailable:
      return "ItemNotAvailable";
    case ErrorKind::AddressOutOfRange:
      return "AddressOutOfRange";
    case ErrorKind::PartialData:
      return "PartialData";
    case ErrorKind::InvalidDataSize:
      return "InvalidDataSize";
    case ErrorKind::InvalidAnswer:
      return "InvalidAnswer";
    case ErrorKind::PlcError:
      return "PlcError";
    case ErrorKind::OutOfRange:
      return "OutOfRange";
    case ErrorKind::ItemLine:
      return "ItemLine";
    case ErrorKind::InvalidValue:
      return "InvalidValue";
    case ErrorKind::ClockUnknown:
      return "ClockUnknown";
    case ErrorKind::NoValue:
      return "NoValue";
  }
  return "PlcError";
}

}  // namespace tolvimark
