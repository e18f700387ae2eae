#pragma once
// The exception family of the runtime. Every failure the library raises is a velora::Exception;
// the platform's own errors are its subclasses so callers can catch by kind.

#include <exception>
#include <string>

namespace velora {

class Exception : public std::exception {
 public:
  explicit Exception(std::string pStMessage) : FMessage(std::move(pStMessage)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

 private:
  std::string FMessage;
};

// A text, number or date that cannot be converted or encoded.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

// A variant array index outside its bounds.
class EVariantIndexError : public EVariantError {
 public:
  using EVariantError::EVariantError;
};

// A variant that cannot be converted to the kind asked of it (null to a number, say).
class EVariantTypeCastError : public EVariantError {
 public:
  using EVariantError::EVariantError;
};

// A component or object that is not of the class it is taken for.
class EInvalidCast : public Exception {
 public:
  using Exception::Exception;
};

// A file operation that failed; carries the system error number.
class EInOutError : public Exception {
 public:
  EInOutError(std::string pStMessage, int pInErrorCode = 0)
      : Exception(std::move(pStMessage)), FErrorCode(pInErrorCode) {}
  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  int FErrorCode;
};

// Division of a floating-point value by zero.
class EZeroDivide : public Exception {
 public:
  using Exception::Exception;
};

// Integer or floating-point overflow of a fixed-width result.
class ERangeError : public Exception {
 public:
  using Exception::Exception;
};

// A database driver or statement failure; carries the driver's error code where it has one.
class EDatabaseError : public Exception {
 public:
  EDatabaseError(std::string pStMessage, int pInErrorCode = 0)
      : Exception(std::move(pStMessage)), FErrorCode(pInErrorCode) {}
  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  int FErrorCode;
};

}  // namespace velora
