#pragma once
// The exception family of the runtime. Every failure the library raises is a velora::Exception;
// the platform's own errors are its subclasses so callers can catch by kind.

#include <exception>
#include <string>
#include <string_view>

#include <velora/platform/api.h>

namespace velora {

class VELORA_API Exception : public std::exception {
 public:
  explicit Exception(std::string pStMessage) : FMessage(std::move(pStMessage)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

  // Puts the step that failed before the message. Followed by a plain rethrow it raises the
  // same error again, its class and codes unchanged, with the prefix in front:
  //   catch (Exception& e) { e.AddPrefix("Error GrabarLog: "); throw; }
  void AddPrefix(std::string_view pStPrefix) { FMessage.insert(0, pStPrefix); }

 private:
  std::string FMessage;
};

// A text, number or date that cannot be converted or encoded.
class VELORA_API EConvertError : public Exception {
 public:
  using Exception::Exception;
};

class VELORA_API EVariantError : public Exception {
 public:
  using Exception::Exception;
};

// A variant array index outside its bounds.
class VELORA_API EVariantIndexError : public EVariantError {
 public:
  using EVariantError::EVariantError;
};

// A variant that cannot be converted to the kind asked of it (null to a number, say).
class VELORA_API EVariantTypeCastError : public EVariantError {
 public:
  using EVariantError::EVariantError;
};

// A component or object that is not of the class it is taken for.
class EInvalidCast : public Exception {
 public:
  using Exception::Exception;
};

// A file operation that failed; carries the system error number.
class VELORA_API EInOutError : public Exception {
 public:
  EInOutError(std::string pStMessage, int pInErrorCode = 0)
      : Exception(std::move(pStMessage)), FErrorCode(pInErrorCode) {}
  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  int FErrorCode;
};

// Division of a floating-point value by zero.
class VELORA_API EZeroDivide : public Exception {
 public:
  using Exception::Exception;
};

// Integer or floating-point overflow of a fixed-width result.
class VELORA_API ERangeError : public Exception {
 public:
  using Exception::Exception;
};

// A database driver or statement failure; carries the driver's error code where it has one.
class VELORA_API EDatabaseError : public Exception {
 public:
  EDatabaseError(std::string pStMessage, int pInErrorCode = 0)
      : Exception(std::move(pStMessage)), FErrorCode(pInErrorCode) {}
  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  int FErrorCode;
};

// A database failure reported by a driver: the message starts with the step that failed and
// ends with the server's text; ErrorCode() is the driver's numeric code (SQLite extended result
// code), SqlState() the five-character SQLSTATE: the server's (PostgreSQL), or for SQLite the
// state of the same meaning where there is one ("23505" unique key, "55P03" locked).
class VELORA_API ESqlError : public EDatabaseError {
 public:
  ESqlError(std::string pStMessage, int pInErrorCode = 0, std::string pStSqlState = {})
      : EDatabaseError(std::move(pStMessage), pInErrorCode), FSqlState(std::move(pStSqlState)) {}
  const std::string& SqlState() const noexcept { return FSqlState; }

 private:
  std::string FSqlState;
};

}  // namespace velora
