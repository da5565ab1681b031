// The Unicode properties through ICU.
#include "platform/unicode.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kestrin::platform {
namespace {

std::u32string icu_text_as_utf32(const icu::UnicodeString& text) {
  // ICU stores UTF-16, so the size is counted in code points rather than units: U+1F600 takes two
  // units but one element here.
  std::u32string out(static_cast<size_t>(text.countChar32()), U'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = text.toUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), status);
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace

std::u32string full_case_fold(std::u32string_view code_points) {
  auto text = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(code_points.data()),
                                            static_cast<int32_t>(code_points.size()));
  // Folds the text as a whole, since the result may be longer than the input. The default option
  // leaves out the Turkic mappings, so "I" becomes a dotted "i".
  text.foldCase(U_FOLD_CASE_DEFAULT);
  return icu_text_as_utf32(text);
}

std::u32string canonical_composition(std::u32string_view code_points) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance; it must not be deleted.
  const icu::Normalizer2* composition = icu::Normalizer2::getNFCInstance(status);
  // When the normalizer cannot be had, the input comes back unchanged instead of raising an error.
  if (U_FAILURE(status)) return std::u32string(code_points);
  auto text = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(code_points.data()),
                                            static_cast<int32_t>(code_points.size()));
  icu::UnicodeString composed = composition->normalize(text, status);
  if (U_FAILURE(status)) return std::u32string(code_points);
  return icu_text_as_utf32(composed);
}

bool is_letter(char32_t code_point) { return u_isalpha(static_cast<UChar32>(code_point)); }

bool is_number(char32_t code_point) {
  // The macro gives one bit for the code point's category, and the mask covers Nd, Nl and No, so
  // the Roman numeral U+2167 counts as well as "7".
  return (U_GET_GC_MASK(static_cast<UChar32>(code_point)) & U_GC_N_MASK) != 0;
}

}  // namespace kestrin::platform
