/*
 * Expands printf-style format texts into either 8-bit or UTF-16 output through one set of
 * templates. FormatAny copies plain characters, and for each '%' it fills a Conversion with flags,
 * width, precision and length modifier. It then passes that Conversion and the next argument to
 * AppendInteger, AppendText or AppendCharacter. Each of these builds a prefix and a body and lets
 * AppendAligned place the padding. One ArgumentReader serves the whole call, so '*' widths and
 * precisions take arguments from the same sequence as the values.
 */
#include "platform/base/Format.h"

#include "platform/base/Text.h"

namespace platform {

// Text arguments read as 0. An unsigned value above the int64 range wraps to a negative number,
// and AsUnsigned turns it back bit for bit.
std::int64_t FormatArg::AsSigned() const noexcept {
  switch (kind_) {
    case Kind::Signed:
      return signed_;
    case Kind::Unsigned:
      return static_cast<std::int64_t>(unsigned_);
    case Kind::Wide:
    case Kind::Narrow:
      break;
  }
  return 0;
}

// Because this goes through AsSigned, a signed -1 reads as 0xFFFFFFFFFFFFFFFF, which AppendInteger
// then masks to the conversion's bits.
std::uint64_t FormatArg::AsUnsigned() const noexcept {
  return static_cast<std::uint64_t>(AsSigned());
}

namespace {

struct Conversion {
  bool leftAlign = false;
  bool plusSign = false;
  bool blankSign = false;
  bool zeroPad = false;
  bool alternate = false;
  // A width of 0 means no padding.
  int width = 0;
  // A precision of -1 means none was given.
  int precision = -1;
  // The number of bits that integers are narrowed or masked to: 32 unless a length modifier sets
  // 8, 16 or 64.
  int bits = 32;
  char type = 0;
};

// Reads the arguments in order; a missing one reads as 0.
class ArgumentReader {
 public:
  explicit ArgumentReader(std::span<const FormatArg> args) : args_(args) {}
  const FormatArg& Next() noexcept {
    // One shared zero answers every read past the end. As an integer it is 0. As a text it is
    // neither wide nor narrow, so WidenOrNarrow prints "(null)" for it.
    static const FormatArg missing(0);
    return next_ < args_.size() ? args_[next_++] : missing;
  }

 private:
  std::span<const FormatArg> args_;
  std::size_t next_ = 0;
};

template <class CharT>
std::basic_string<CharT> WidenOrNarrow(const FormatArg& arg) {
  if constexpr (std::is_same_v<CharT, char16_t>) {
    if (arg.kind() == FormatArg::Kind::Narrow) {
      return arg.AsNarrow() == nullptr ? u"(null)" : FromAnsi(arg.AsNarrow());
    }
    return arg.AsWide() == nullptr ? u"(null)" : std::u16string(arg.AsWide());
  } else {
    if (arg.kind() == FormatArg::Kind::Wide) {
      return arg.AsWide() == nullptr ? "(null)" : ToAnsi(arg.AsWide());
    }
    return arg.AsNarrow() == nullptr ? "(null)" : std::string(arg.AsNarrow());
  }
}

template <class CharT>
void Pad(std::basic_string<CharT>& out, int count, CharT fill) {
  if (count > 0) {
    out.append(static_cast<std::size_t>(count), fill);
  }
}

template <class CharT>
void AppendAligned(std::basic_string<CharT>& out, const Conversion& conversion,
                   std::basic_string_view<CharT> prefix, std::basic_string_view<CharT> body,
                   bool zeroPadAllowed) {
  const int length = static_cast<int>(prefix.size() + body.size());
  // When the text is longer than the width the padding is negative. Pad then adds nothing, and
  // nothing is cut.
  const int padding = conversion.width - length;
  if (conversion.leftAlign) {
    out.append(prefix);
    out.append(body);
    Pad(out, padding, CharT(' '));
  } else if (conversion.zeroPad && zeroPadAllowed) {
    out.append(prefix);
    Pad(out, padding, CharT('0'));
    out.append(body);
  } else {
    Pad(out, padding, CharT(' '));
    out.append(prefix);
    out.append(body);
  }
}

template <class CharT>
void AppendInteger(std::basic_string<CharT>& out, const Conversion& conversion,
                   const FormatArg& arg) {
  const bool isSigned = conversion.type == 'd' || conversion.type == 'i';
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (isSigned) {
    std::int64_t value = arg.AsSigned();
    // Signed values are first narrowed to the conversion's bits. So %d of the unsigned 0xFFFFFFFF
    // prints -1, and %hd of 70000 prints 4464.
    if (conversion.bits == 32) {
      value = static_cast<std::int32_t>(value);
    } else if (conversion.bits == 16) {
      value = static_cast<std::int16_t>(value);
    } else if (conversion.bits == 8) {
      value = static_cast<std::int8_t>(value);
    }
    negative = value < 0;
    // Negating in unsigned arithmetic keeps INT64_MIN representable, because its magnitude 2^63
    // fits in uint64.
    magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  } else {
    magnitude = arg.AsUnsigned();
    if (conversion.bits < 64) {
      // Masking keeps the low bits: %x of -1 gives ffffffff and %hhx of -1 gives ff.
      magnitude &= (std::uint64_t{1} << conversion.bits) - 1;
    }
  }

  const unsigned base = conversion.type == 'x' || conversion.type == 'X' ? 16
                        : conversion.type == 'o'                         ? 8
                                                                         : 10;
  const char* digits = conversion.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::basic_string<CharT> body;
  // Digits come out least significant first and are inserted at the front. A zero magnitude yields
  // no digits here and gets its "0" from the minimum below.
  for (std::uint64_t rest = magnitude; rest != 0; rest /= base) {
    body.insert(body.begin(), CharT(digits[rest % base]));
  }
  // With no precision at least one digit is printed. %.5d of 42 gives "00042".
  const int minimumDigits = conversion.precision < 0 ? 1 : conversion.precision;
  if (static_cast<int>(body.size()) < minimumDigits) {
    body.insert(0, static_cast<std::size_t>(minimumDigits) - body.size(), CharT('0'));
  }

  std::basic_string<CharT> prefix;
  if (negative) {
    prefix.push_back(CharT('-'));
  } else if (isSigned && conversion.plusSign) {
    prefix.push_back(CharT('+'));
  } else if (isSigned && conversion.blankSign) {
    prefix.push_back(CharT(' '));
  }
  // '#' adds "0x" or "0X", in the conversion's case, only for a nonzero hex value. For octal it
  // adds a leading 0 to the body unless the digits already start with one.
  if (conversion.alternate && magnitude != 0 && base == 16) {
    prefix.push_back(CharT('0'));
    prefix.push_back(CharT(conversion.type));
  } else if (conversion.alternate && base == 8 && body.front() != CharT('0')) {
    body.insert(body.begin(), CharT('0'));
  }
  // A precision turns the 0 flag off, as printf does.
  AppendAligned<CharT>(out, conversion, prefix, body, conversion.precision < 0);
}

template <class CharT>
void AppendText(std::basic_string<CharT>& out, const Conversion& conversion, const FormatArg& arg) {
  std::basic_string<CharT> text = WidenOrNarrow<CharT>(arg);
  // The precision caps the length in code units of the output width.
  if (conversion.precision >= 0 && static_cast<std::size_t>(conversion.precision) < text.size()) {
    text.resize(static_cast<std::size_t>(conversion.precision));
  }
  // Texts never take zero padding, so a '0' flag has no effect on them.
  AppendAligned<CharT>(out, conversion, {}, text, false);
}

template <class CharT>
void AppendCharacter(std::basic_string<CharT>& out, const Conversion& conversion,
                     const FormatArg& arg) {
  const auto code = arg.AsUnsigned();
  // 'C' takes a character of the other width and converts it through the ANSI code page. Only the
  // first unit of the result is kept, and an empty result gives a zero character. 'c' simply cuts
  // the code to the output width.
  const bool otherWidth = conversion.type == 'C';
  CharT character{};
  if constexpr (std::is_same_v<CharT, char16_t>) {
    if (otherWidth) {
      const char narrow[2] = {static_cast<char>(code), 0};
      const std::u16string wide = FromAnsi(narrow);
      character = wide.empty() ? u'\0' : wide.front();
    } else {
      character = static_cast<char16_t>(code);
    }
  } else {
    if (otherWidth) {
      const char16_t wide[2] = {static_cast<char16_t>(code), 0};
      const std::string narrow = ToAnsi(wide);
      character = narrow.empty() ? '\0' : narrow.front();
    } else {
      character = static_cast<char>(code);
    }
  }
  const CharT body[1] = {character};
  AppendAligned<CharT>(out, conversion, {}, std::basic_string_view<CharT>(body, 1), false);
}

template <class CharT>
int ReadNumber(std::basic_string_view<CharT> format, std::size_t& index) {
  // Reads a run of decimal digits and returns 0 when there are none, so "%d" has width 0 and "%.d"
  // has precision 0.
  int value = 0;
  while (index < format.size() && format[index] >= CharT('0') && format[index] <= CharT('9')) {
    value = value * 10 + static_cast<int>(format[index] - CharT('0'));
    ++index;
  }
  return value;
}

template <class CharT>
bool Matches(std::basic_string_view<CharT> format, std::size_t index, std::string_view word) {
  // The bounds check comes first, so a modifier near the end of the format never reads past it.
  if (index + word.size() > format.size()) {
    return false;
  }
  for (std::size_t offset = 0; offset < word.size(); ++offset) {
    if (format[index + offset] != CharT(word[offset])) {
      return false;
    }
  }
  return true;
}

template <class CharT>
std::basic_string<CharT> FormatAny(std::basic_string_view<CharT> format,
                                   std::span<const FormatArg> args) {
  std::basic_string<CharT> out;
  ArgumentReader reader(args);
  std::size_t index = 0;
  while (index < format.size()) {
    const CharT current = format[index++];
    if (current != CharT('%')) {
      out.push_back(current);
      continue;
    }
    const std::size_t start = index - 1;
    Conversion conversion;
    // Flags may repeat and come in any order. The `continue` skips the increment, so the first
    // non-flag character is left for the width.
    for (bool flag = true; flag && index < format.size();) {
      switch (static_cast<char>(format[index])) {
        case '-':
          conversion.leftAlign = true;
          break;
        case '+':
          conversion.plusSign = true;
          break;
        case ' ':
          conversion.blankSign = true;
          break;
        case '0':
          conversion.zeroPad = true;
          break;
        case '#':
          conversion.alternate = true;
          break;
        default:
          flag = false;
          continue;
      }
      ++index;
    }
    if (index < format.size() && format[index] == CharT('*')) {
      ++index;
      conversion.width = static_cast<int>(reader.Next().AsSigned());
      // A negative '*' width means left alignment with its absolute value, as in printf: -6 works
      // like "-6".
      if (conversion.width < 0) {
        conversion.leftAlign = true;
        conversion.width = -conversion.width;
      }
    } else {
      conversion.width = ReadNumber(format, index);
    }
    if (index < format.size() && format[index] == CharT('.')) {
      ++index;
      if (index < format.size() && format[index] == CharT('*')) {
        ++index;
        const auto precision = static_cast<int>(reader.Next().AsSigned());
        // A negative '*' precision counts as none given.
        conversion.precision = precision < 0 ? -1 : precision;
      } else {
        conversion.precision = ReadNumber(format, index);
      }
    }
    // "I64" and "ll" are tested before 'h' and 'l', so that "hh" is not read as a single 'h'.
    // "I32" and 'l' only skip themselves, because 32 bits is already the default.
    if (Matches(format, index, "I64") || Matches(format, index, "ll")) {
      conversion.bits = 64;
      // Matches is run again to tell the two apart: "ll" is 2 characters and "I64" is 3.
      index += Matches(format, index, "ll") ? 2u : 3u;
    } else if (Matches(format, index, "I32")) {
      index += 3;
    } else if (Matches(format, index, "hh")) {
      conversion.bits = 8;
      index += 2;
    } else if (index < format.size()) {
      switch (static_cast<char>(format[index])) {
        case 'h':
          conversion.bits = 16;
          ++index;
          break;
        case 'l':
          ++index;
          break;
        case 'z':
        case 'j':
        case 't':
          conversion.bits = 64;
          ++index;
          break;
        default:
          break;
      }
    }
    // If the format ends before the type letter, as in "%5", everything from the '%' is copied
    // unchanged.
    if (index >= format.size()) {
      out.append(format.substr(start));  // a cut-off conversion stands as written
      break;
    }
    conversion.type = static_cast<char>(format[index++]);
    switch (conversion.type) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        AppendInteger(out, conversion, reader.Next());
        break;
      case 's':
      case 'S':
        AppendText(out, conversion, reader.Next());
        break;
      case 'c':
      case 'C':
        AppendCharacter(out, conversion, reader.Next());
        break;
      // "%%" takes no argument, and any flags or width written inside it are dropped, so "%5%"
      // prints "%".
      case '%':
        out.push_back(CharT('%'));
        break;
      default:
        // An unknown letter takes no argument of its own, but any '*' values it read stay
        // consumed.
        out.append(format.substr(start, index - start));  // unknown conversions stand as written
        break;
    }
  }
  return out;
}

}  // namespace

// Each overload instantiates FormatAny for its character width.
std::u16string FormatText(std::u16string_view format, std::span<const FormatArg> args) {
  return FormatAny(format, args);
}

std::string FormatText(std::string_view format, std::span<const FormatArg> args) {
  return FormatAny(format, args);
}

}  // namespace platform
