/*
 * Decodes bytes under a charset label into UTF-8 text. `decode_charset` lowers and trims the
 * label, handles the UTF-8, Latin-1 and Windows-1252 names directly, and looks up the others in a
 * label table that names an ICU converter. Decoding is strict: an unknown label, an unsupported
 * encoding or a malformed sequence yields no partial text, but a bracketed note with the bytes in
 * hex. Callers therefore always get a string and have to tell a note from decoded text themselves.
 */
#include "mime/charset.h"

#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utypes.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/text.h"
#include "base/utf8.h"

namespace zelvane::mime {
namespace {

// The WHATWG encodings this decoder reaches through ICU, by their labels. UTF-8, ISO-8859-1 and
// Windows-1252 labels never get here: `decode_charset` handles them first.
struct Encoding {
  const char* icu_name;  // nullptr: the replacement encoding
  // Lets a byte order mark at the start of the data choose the converter in place of the label.
  bool utf16 = false;
};

struct Label {
  // Kept in lower case, because the lookup compares exactly and its callers lower and trim the
  // label first. A new entry with a capital would never match.
  std::string_view label;
  Encoding encoding;
};

// For labels that are recognized but not decoded. The null name sends them to the hex note, and it
// must be tested before a `string_view` is made from it.
constexpr Encoding kReplacement{nullptr};

// Labels from the WHATWG Encoding Standard, for the encodings mail commonly names. Windows-1252
// is decoded by its own table rather than by ICU.
constexpr std::array kLabels = {
    Label{"unicode-1-1-utf-8", {"UTF-8"}},
    Label{"unicode11utf8", {"UTF-8"}},
    Label{"unicode20utf8", {"UTF-8"}},
    Label{"x-unicode20utf8", {"UTF-8"}},
    Label{"ansi_x3.4-1968", {"windows-1252"}},
    Label{"cp819", {"windows-1252"}},
    Label{"csisolatin1", {"windows-1252"}},
    Label{"ibm819", {"windows-1252"}},
    Label{"iso-ir-100", {"windows-1252"}},
    Label{"iso88591", {"windows-1252"}},
    Label{"iso_8859-1", {"windows-1252"}},
    Label{"iso_8859-1:1987", {"windows-1252"}},
    Label{"l1", {"windows-1252"}},
    Label{"us-ascii", {"windows-1252"}},
    Label{"x-cp1252", {"windows-1252"}},
    Label{"866", {"ibm-866_P100-1995"}},
    Label{"cp866", {"ibm-866_P100-1995"}},
    Label{"csibm866", {"ibm-866_P100-1995"}},
    Label{"ibm866", {"ibm-866_P100-1995"}},
    Label{"csisolatin2", {"ISO-8859-2"}},
    Label{"iso-8859-2", {"ISO-8859-2"}},
    Label{"iso-ir-101", {"ISO-8859-2"}},
    Label{"iso8859-2", {"ISO-8859-2"}},
    Label{"iso88592", {"ISO-8859-2"}},
    Label{"iso_8859-2", {"ISO-8859-2"}},
    Label{"l2", {"ISO-8859-2"}},
    Label{"latin2", {"ISO-8859-2"}},
    Label{"iso-8859-3", {"ISO-8859-3"}},
    Label{"latin3", {"ISO-8859-3"}},
    Label{"iso-8859-4", {"ISO-8859-4"}},
    Label{"latin4", {"ISO-8859-4"}},
    Label{"cyrillic", {"ISO-8859-5"}},
    Label{"iso-8859-5", {"ISO-8859-5"}},
    Label{"iso8859-5", {"ISO-8859-5"}},
    Label{"arabic", {"ISO-8859-6"}},
    Label{"iso-8859-6", {"ISO-8859-6"}},
    Label{"greek", {"ISO-8859-7"}},
    Label{"iso-8859-7", {"ISO-8859-7"}},
    Label{"iso8859-7", {"ISO-8859-7"}},
    Label{"hebrew", {"ISO-8859-8"}},
    Label{"iso-8859-8", {"ISO-8859-8"}},
    Label{"iso-8859-10", {"ISO-8859-10"}},
    Label{"latin6", {"ISO-8859-10"}},
    Label{"iso-8859-13", {"ISO-8859-13"}},
    Label{"iso-8859-14", {"ISO-8859-14"}},
    Label{"iso-8859-15", {"ISO-8859-15"}},
    Label{"iso8859-15", {"ISO-8859-15"}},
    Label{"iso_8859-15", {"ISO-8859-15"}},
    Label{"l9", {"ISO-8859-15"}},
    Label{"latin9", {"ISO-8859-15"}},
    Label{"koi", {"KOI8-R"}},
    Label{"koi8", {"KOI8-R"}},
    Label{"koi8-r", {"KOI8-R"}},
    Label{"koi8_r", {"KOI8-R"}},
    Label{"koi8-u", {"KOI8-U"}},
    Label{"koi8-ru", {"KOI8-U"}},
    Label{"macintosh", {"macos-0_2-10.2"}},
    Label{"mac", {"macos-0_2-10.2"}},
    Label{"x-mac-roman", {"macos-0_2-10.2"}},
    Label{"windows-874", {"windows-874-2000"}},
    Label{"tis-620", {"windows-874-2000"}},
    Label{"cp1250", {"windows-1250"}},
    Label{"windows-1250", {"windows-1250"}},
    Label{"x-cp1250", {"windows-1250"}},
    Label{"cp1251", {"windows-1251"}},
    Label{"windows-1251", {"windows-1251"}},
    Label{"x-cp1251", {"windows-1251"}},
    Label{"cp1253", {"windows-1253"}},
    Label{"windows-1253", {"windows-1253"}},
    Label{"cp1254", {"windows-1254"}},
    Label{"iso-8859-9", {"windows-1254"}},
    Label{"latin5", {"windows-1254"}},
    Label{"windows-1254", {"windows-1254"}},
    Label{"cp1255", {"windows-1255"}},
    Label{"windows-1255", {"windows-1255"}},
    Label{"cp1256", {"windows-1256"}},
    Label{"windows-1256", {"windows-1256"}},
    Label{"cp1257", {"windows-1257"}},
    Label{"windows-1257", {"windows-1257"}},
    Label{"cp1258", {"windows-1258"}},
    Label{"windows-1258", {"windows-1258"}},
    Label{"gb2312", {"GB18030"}},
    Label{"gbk", {"GB18030"}},
    Label{"x-gbk", {"GB18030"}},
    Label{"chinese", {"GB18030"}},
    Label{"gb18030", {"GB18030"}},
    Label{"big5", {"windows-950-2000"}},
    Label{"big5-hkscs", {"windows-950-2000"}},
    Label{"cn-big5", {"windows-950-2000"}},
    Label{"x-x-big5", {"windows-950-2000"}},
    Label{"euc-jp", {"EUC-JP"}},
    Label{"x-euc-jp", {"EUC-JP"}},
    Label{"csiso2022jp", {"ISO-2022-JP"}},
    Label{"iso-2022-jp", {"ISO-2022-JP"}},
    Label{"shift_jis", {"ibm-943_P15A-2003"}},
    Label{"shift-jis", {"ibm-943_P15A-2003"}},
    Label{"sjis", {"ibm-943_P15A-2003"}},
    Label{"ms_kanji", {"ibm-943_P15A-2003"}},
    Label{"windows-31j", {"ibm-943_P15A-2003"}},
    Label{"x-sjis", {"ibm-943_P15A-2003"}},
    Label{"euc-kr", {"windows-949-2000"}},
    Label{"ks_c_5601-1987", {"windows-949-2000"}},
    Label{"korean", {"windows-949-2000"}},
    Label{"windows-949", {"windows-949-2000"}},
    Label{"csiso2022kr", kReplacement},
    Label{"hz-gb-2312", kReplacement},
    Label{"iso-2022-cn", kReplacement},
    Label{"iso-2022-cn-ext", kReplacement},
    Label{"iso-2022-kr", kReplacement},
    Label{"replacement", kReplacement},
    Label{"unicodefffe", {"UTF-16BE", true}},
    Label{"utf-16be", {"UTF-16BE", true}},
    Label{"csunicode", {"UTF-16LE", true}},
    Label{"iso-10646-ucs-2", {"UTF-16LE", true}},
    Label{"ucs-2", {"UTF-16LE", true}},
    Label{"unicode", {"UTF-16LE", true}},
    Label{"unicodefeff", {"UTF-16LE", true}},
    Label{"utf-16", {"UTF-16LE", true}},
    Label{"utf-16le", {"UTF-16LE", true}},
    Label{"x-user-defined", kReplacement},
};

// An empty result means an unknown label, while an entry with a null name means a known one
// without a converter. `decode_charset` treats both alike.
std::optional<Encoding> encoding_for(std::string_view label) {
  for (const Label& entry : kLabels)
    if (entry.label == label) return entry.encoding;
  return std::nullopt;
}

// Keeps the data recoverable as two hex digits per byte: the label "x" with bytes E9 0A gives "[x
// bytes: e90a]". The cast matters where `char` is signed, since E9 would otherwise be formatted as
// a negative number.
std::string fallback_text(std::string_view label, std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes)
    fmt::format_to(std::back_inserter(hex), "{:02x}", static_cast<unsigned char>(c));
  return fmt::format("[{} bytes: {}]", label, hex);
}

// Lets `unique_ptr` close the converter on each of the early returns in `decode_strict`.
struct ConverterClose {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// `bytes` decoded by the ICU converter `name`; none when a sequence is malformed or the
// converter cannot be opened.
std::optional<std::string> decode_strict(const char* name, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return std::nullopt;
  // By default ICU replaces malformed input with a substitute character and goes on. The stop
  // callback makes it report an error instead, which is what lets this function return none.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // The added 16 keeps the buffer from being empty when there is no input. The size is no hard
  // limit, as the loop below goes round again when the buffer is full.
  std::vector<UChar> units(bytes.size() * 2 + 16);
  const char* source = bytes.data();
  const char* source_end = bytes.data() + bytes.size();
  std::string out;
  for (;;) {
    UChar* target = units.data();
    // ICU calls do nothing when handed a failed status, so an overflow from the round before has
    // to be cleared first.
    status = U_ZERO_ERROR;
    // `source` is moved forward by the call and carries over to the next round, while `target`
    // starts again at the front. The flush flag is true because all the input is present, so a
    // sequence cut off at the end counts as an error.
    ucnv_toUnicode(converter.get(), &target, units.data() + units.size(), &source, source_end,
                   nullptr, true, &status);
    // The units are taken over before the status is looked at, since a round that ends in overflow
    // has still delivered a full buffer.
    for (const UChar* unit = units.data(); unit < target; ++unit) {
      char32_t c = *unit;
      // Joins a surrogate pair into one code point, so D83D DE00 becomes U+1F600 and is written as
      // a single UTF-8 sequence. The bound on `unit + 1` keeps the look ahead within the units
      // delivered in this round.
      if (U16_IS_LEAD(c) && unit + 1 < target && U16_IS_TRAIL(unit[1])) {
        c = U16_GET_SUPPLEMENTARY(c, unit[1]);
        ++unit;
      } else if (U16_IS_SURROGATE(c)) {
        // A surrogate without its partner has no valid UTF-8 form, so the whole text is given up.
        return std::nullopt;
      }
      append_utf8(out, c);
    }
    // Has to come before the failure test, because ICU counts an overflow among its failures.
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return std::nullopt;
    return out;
  }
}

// Code points for the bytes 0x80 to 0x9F, indexed by the byte minus 0x80: 0x85 is entry 5, U+2026.
// Bytes without a character of their own, such as 0x81, map to the control code of the same value,
// so the decoding cannot fail.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

// In Latin-1 the byte is the code point, so ASCII is copied and the rest takes two UTF-8 bytes.
// For E9, 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9. No input is refused.
std::string latin1_to_string(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// Appends to `out` without clearing it. Outside 0x80 to 0x9F the byte is its own code point;
// inside that range the table decides.
void decode_windows_1252(std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 && b <= 0x9F)
      append_utf8(out, kWindows1252High[b - 0x80]);
    else
      append_utf8(out, b);
  }
}

// Tests the encoding found rather than the spelling, so "csISO2022JP" with spaces around it also
// counts. The null check comes first because a `string_view` must not be built from a null
// pointer.
bool is_iso_2022_jp_label(std::string_view label) {
  const std::optional<Encoding> encoding = encoding_for(ascii_lower(trim(label)));
  return encoding && encoding->icu_name && std::string_view(encoding->icu_name) == "ISO-2022-JP";
}

std::string decode_charset(std::string_view bytes, std::string_view label) {
  const std::string name = ascii_lower(trim(label));
  // ASCII labels are read as UTF-8, so mislabelled UTF-8 text still comes through unchanged. If
  // the bytes are not valid, the note says "utf-8" whichever of these labels was given.
  if (name == "utf8" || name == "utf-8" || name == "ascii" || name == "us-ascii") {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return fallback_text("utf-8", bytes);
  }
  // These spellings keep 0x80 to 0x9F as control codes: 0x80 becomes U+0080 here and U+20AC under
  // Windows-1252. Aliases such as "l1" or "cp819" are not listed here and reach the Windows-1252
  // table through the label lookup.
  if (name == "latin1" || name == "latin-1" || name == "iso8859-1" || name == "iso-8859-1")
    return latin1_to_string(bytes);
  if (name == "cp1252" || name == "windows-1252") {
    std::string out;
    decode_windows_1252(bytes, out);
    return out;
  }
  const std::optional<Encoding> encoding = encoding_for(name);
  if (!encoding || encoding->icu_name == nullptr) return fallback_text(name, bytes);
  const char* icu_name = encoding->icu_name;
  // Label entries for Windows-1252 share the table used above, so an alias decodes exactly like
  // the main name.
  if (std::string_view(icu_name) == "windows-1252") {
    std::string out;
    decode_windows_1252(bytes, out);
    return out;
  }
  std::string_view body = bytes;
  // The mark outranks the label: FF FE 41 00 labelled "utf-16be" is read as little-endian and
  // gives "A". It is cut off so that it does not show up in the text. Without a mark the label
  // decides, and plain "utf-16" means little-endian. Fewer than two bytes cannot hold a mark.
  if (encoding->utf16 && bytes.size() >= 2) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (first == 0xFF && second == 0xFE) {
      icu_name = "UTF-16LE";
      body.remove_prefix(2);
    } else if (first == 0xFE && second == 0xFF) {
      icu_name = "UTF-16BE";
      body.remove_prefix(2);
    }
  }
  if (std::optional<std::string> text = decode_strict(icu_name, body)) return *std::move(text);
  // Uses `bytes` rather than `body`, so the note also shows a byte order mark that was cut off for
  // decoding.
  return fallback_text(name, bytes);
}

}  // namespace zelvane::mime
