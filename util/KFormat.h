#pragma once
// printf-style formatting with the Windows rules, in both character widths.
//
// Arguments travel as typed `KFormatArg` values collected by variadic
// templates, never as a C va_list: the formatter knows how many arguments were
// passed and what they are, so a format with more conversions than arguments,
// or a language text used as a format, prints missing arguments as empty
// instead of reading stray memory.
//
// Rules (as the Windows C runtime has them):
// - `%s` is a string of the format's own width, `%S` of the other width;
//   `%hs` is always narrow, `%ls`/`%ws` always wide. `%c`/`%C`, `%hc`/`%lc` alike.
// - `%d %i %o %u %x %X` read 32 bits (`%ld` too: long is 32 bits on Windows),
//   `%I64d`, `%lld`, `%I64u`, `%I64x` 64 bits, `%Id`/`%Iu`/`%zu` pointer size,
//   `%I32d` 32 bits, `%hd` 16 bits, `%hhd` 8 bits.
// - flags `- + 0 blank #`, width and precision, `*` for either.
// - `%e %E %f %F %g %G %a %A` doubles, `%p` a pointer as upper-case hex of
//   pointer width without "0x", `%n` writes nothing and consumes its argument.
// - a null string prints "(null)"; an unknown conversion prints nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/win32/WinTypes.h"

class KFormatArg {
 public:
  enum Kind { None, Signed, Unsigned, Double, Pointer, NarrowText, WideText };

  KFormatArg() = default;
  template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>)
  KFormatArg(T value) {
    if constexpr (std::is_enum_v<T>) {
      kind_ = Signed;
      i_ = static_cast<int64_t>(value);
    } else if constexpr (std::is_signed_v<T>) {
      kind_ = Signed;
      i_ = value;
    } else {
      kind_ = Unsigned;
      i_ = static_cast<int64_t>(static_cast<uint64_t>(value));
    }
  }
  KFormatArg(double value) : kind_(Double), d_(value) {}
  KFormatArg(float value) : kind_(Double), d_(value) {}
  KFormatArg(long double value) : kind_(Double), d_(static_cast<double>(value)) {}
  KFormatArg(const char* text) : kind_(NarrowText), s_(text) {}
  KFormatArg(char* text) : kind_(NarrowText), s_(text) {}
  KFormatArg(const char16_t* text) : kind_(WideText), w_(text) {}
  KFormatArg(char16_t* text) : kind_(WideText), w_(text) {}
  KFormatArg(const unsigned char* text) : kind_(NarrowText), s_(reinterpret_cast<const char*>(text)) {}
  KFormatArg(const void* pointer) : kind_(Pointer), p_(pointer) {}
  KFormatArg(std::nullptr_t) : kind_(Pointer), p_(nullptr) {}

  Kind kind() const { return kind_; }
  int64_t asSigned() const;     // integers as they are, doubles truncated, pointers as their address, texts 0
  uint64_t asUnsigned() const;  // the same bits, unsigned
  double asDouble() const;      // integers converted, other kinds 0
  const char* narrow() const { return kind_ == NarrowText ? s_ : nullptr; }
  const char16_t* wide() const { return kind_ == WideText ? w_ : nullptr; }
  const void* pointer() const;  // pointers, the address of a text, integers taken as an address

 private:
  Kind kind_ = None;
  union {
    int64_t i_ = 0;
    double d_;
    const void* p_;
    const char* s_;
    const char16_t* w_;
  };
};

// The arguments of one formatting call: a view of an array.
struct KFormatArgs {
  const KFormatArg* data = nullptr;
  size_t count = 0;
};

// Appends the formatted text to `out`. Never writes past `out`, never reads
// past `args`; a missing argument formats as 0 or the empty string.
void KFormatAppend(std::string& out, const char* format, KFormatArgs args);
void KFormatAppend(std::u16string& out, const char16_t* format, KFormatArgs args);

// The classic up-front length estimate: a size that covers the formatted text
// for the conversions it knows. KString reserves it before formatting, and
// grows past it when the estimate falls short.
int KFormatEstimate(const char* format, KFormatArgs args);
int KFormatEstimate(const char16_t* format, KFormatArgs args);

// Convenience for callers outside KString.
template <class CharT, class... A>
std::basic_string<CharT> KFormatString(const CharT* format, const A&... a) {
  const KFormatArg list[] = {KFormatArg(), KFormatArg(a)...};
  std::basic_string<CharT> out;
  KFormatAppend(out, format, KFormatArgs{list + 1, sizeof...(A)});
  return out;
}
