// The failure classes.
//
// A failure is raised where a problem is found and caught only by the
// top-level handler (report.h). The report shows ClassName() and Message(),
// so each class bears the name users see, and the classes keep their lineage
// so that a handler for a base class would catch its descendants.
//
// Those names are why they look unlike the rest of the code: an E before
// each failure's name, and Exception, ClassName and Message in the mixed
// case of the class library whose failures users know by them.
#ifndef LINESUBST_FAILURE_FAILURE_H_
#define LINESUBST_FAILURE_FAILURE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace linesubst {

class Exception {
 public:
  explicit Exception(std::u16string message) : message_(std::move(message)) {}
  virtual ~Exception() = default;

  virtual const char* ClassName() const { return "Exception"; }
  virtual std::u16string_view Message() const { return message_; }

  // The code address just after the call that raised the failure.
  const void* RaiseAddress() const { return raise_address_; }
  void SetRaiseAddress(const void* address) { raise_address_ = address; }

 private:
  std::u16string message_;
  const void* raise_address_ = nullptr;
};

// Declares a failure class `Name` derived from `Base` with the constructors of
// Base and its own class name.
#define LINESUBST_FAILURE_CLASS(Name, Base)                  \
  class Name : public Base {                                 \
   public:                                                   \
    using Base::Base;                                        \
    const char* ClassName() const override { return #Name; } \
  }

LINESUBST_FAILURE_CLASS(EStreamError, Exception);
LINESUBST_FAILURE_CLASS(EFileStreamError, EStreamError);
LINESUBST_FAILURE_CLASS(EFOpenError, EFileStreamError);
LINESUBST_FAILURE_CLASS(EFCreateError, EFileStreamError);
LINESUBST_FAILURE_CLASS(EFilerError, EStreamError);
LINESUBST_FAILURE_CLASS(EReadError, EFilerError);
LINESUBST_FAILURE_CLASS(EWriteError, EFilerError);
LINESUBST_FAILURE_CLASS(EExternal, Exception);
LINESUBST_FAILURE_CLASS(EIntError, EExternal);
LINESUBST_FAILURE_CLASS(ERangeError, EIntError);
LINESUBST_FAILURE_CLASS(EEncodingError, Exception);
LINESUBST_FAILURE_CLASS(EHeapException, Exception);

#undef LINESUBST_FAILURE_CLASS

// Raised for every memory request that cannot be met (out_of_memory.h). Its
// message is a constant, so copying it for a throw needs no memory.
class EOutOfMemory : public EHeapException {
 public:
  EOutOfMemory() : EHeapException(std::u16string()) {}
  const char* ClassName() const override { return "EOutOfMemory"; }
  std::u16string_view Message() const override { return u"Out of memory"; }
};

// Throws an E made from `args`, recording the caller's address as the raise
// point. Kept out of line so that the return address is the caller's.
template <typename E, typename... Args>
[[noreturn]] __attribute__((noinline)) void Raise(Args&&... args) {
  E failure(std::forward<Args>(args)...);
  failure.SetRaiseAddress(__builtin_return_address(0));
  throw failure;
}

}  // namespace linesubst

#endif  // LINESUBST_FAILURE_FAILURE_H_
