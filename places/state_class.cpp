#include "places/state_class.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace rollshear {
namespace {

// The state names and codes, in twelve lists. A trailing blank belongs to
// its list: it separates that list's last word from the next list's first.
constexpr std::string_view kStateList1 =
    "AL. AK. AZ. AR. CA. CO. CT. DE. FL. GA. HI. ID. IL. IN. IA. KS. KY. LA. DC.";
constexpr std::string_view kStateList2 =
    "ME. MD. MA. MI. MN. MS. MO. MT. NE. NV. NH. NJ. NM. NY. NC. ND. OH. OK. OR. PA.";
constexpr std::string_view kStateList3 = "RI. SC. SD. TN. TX. UT. VT. VA. WA. WV. WI. WY. ALABAMA ALASKA ARIZONA ";
constexpr std::string_view kStateList4 = "ARKANSAS CALIFORNIA COLORADO CONNECTICUT DELAWARE FLORIDA GEORGIA";
constexpr std::string_view kStateList5 = "HAWAII IDAHO ILLINOIS INDIANA IOWA KANSAS KENTUCKY LOUISIANA MAINE";
constexpr std::string_view kStateList6 = "MARYLAND MASSACHUSETTS MICHIGAN MINNESOTA MISSISSIPPI MISSOURI";
constexpr std::string_view kStateList7 = "MONTANA NEBRASKA NEVADA NEW HAMPSHIRE NEW JERSEY NEW MEXICO NEW YORK";
constexpr std::string_view kStateList8 = "NORTH CAROLINA NORTH DAKOTA OHIO OKLAHOMA OREGON PENNSYLVANIA RHODE ISLAND";
constexpr std::string_view kStateList9 = "SOUTH CAROLINA SOUTH DAKOTA TENNESSEE TEXAS UTAH VERMONT VIRGINIA ";
constexpr std::string_view kStateList10 = "WASHINGTON WEST VIRGINIA WISCONSIN WYOMING PENNA FLA CT. ME.";
constexpr std::string_view kStateList11 =
    "S.D. S. DAK W.V. W. VA D.C. N.H. N.J. N.M. N. MEX N.Y. N.C. N.D. N. DAK PENNA R.I. S.C. ";
constexpr std::string_view kStateList12 =
    "PR. VI. GU. C.Z. P.R. V.I. PUERTO RICO VIRGIN ISLANDS GUAM DISTRICT OF COLU ";

// Lists joined with nothing between them, so that a match may run across
// the seam of two lists inside one search text.
template <const std::string_view&... Lists>
struct JoinedLists {
  static constexpr std::size_t kSize = (Lists.size() + ...);
  static constexpr std::array<char, kSize> kChars = [] {
    std::array<char, kSize> chars{};
    std::size_t at = 0;
    for (std::string_view list : {Lists...}) {
      for (char c : list) chars[at++] = c;
    }
    return chars;
  }();
  static constexpr std::string_view kText{kChars.data(), kSize};
};

constexpr std::array<std::string_view, 4> kStateSearchTexts = {
    JoinedLists<kStateList1, kStateList2, kStateList3>::kText,
    JoinedLists<kStateList4, kStateList5, kStateList6>::kText,
    JoinedLists<kStateList7, kStateList8, kStateList9>::kText,
    JoinedLists<kStateList10, kStateList11, kStateList12>::kText,
};
static_assert(kStateSearchTexts[0].size() == 225 && kStateSearchTexts[1].size() == 193 &&
              kStateSearchTexts[2].size() == 208 && kStateSearchTexts[3].size() == 224);

// Canadian provinces and the last words of state names that, standing
// alone, name no state. Matched as whole words or runs of words.
constexpr std::array<std::string_view, 3> kExclusionTexts = {
    " HAMSHIRE JERSEY YORK MEXICO ONTARIO ",
    " AB PE ON NT SK SASKATCHEWAN ALBERTA ",
    " NOVA SCOTIA NS PRINCE EDWARD IS ",
};

// How a county-work rule recognises its state or territory in the copy.
struct CountyWorkRule {
  std::string_view nameInCopy;  // holds when found in the copy ("" = never)
  std::string_view exactCode;   // holds when the copy is exactly this code ("" = never)
  bool copyInsideName;          // holds when the copy is found in nameInCopy
  StateClass result;
};

// Applied in order, a later rule overriding an earlier one. Alaska, Guam,
// the District, Puerto Rico and the Virgin Islands have no counties.
constexpr std::array<CountyWorkRule, 9> kCountyWorkRules = {{
    {"LOUISIANA", "LA", false, kStateWithParishes},
    {"GUAM", "", false, kNotAState},
    {"GUAM", "", true, kNotAState},
    {"", "GU", false, kNotAState},
    {"DISTRICT OF COLU", "", false, kNotAState},
    {"", "DC", false, kNotAState},
    {"PUERTO RICO", "PR", false, kNotAState},
    {"VIRGIN ISLANDS", "VI", false, kNotAState},
    {"ALASKA", "AK", false, kNotAState},
}};

constexpr std::size_t kSearchedPositions = kNameTextSize;
constexpr std::size_t kCodeEndPosition = 3;

// The positions that the classification looks at; a position past the end
// of a shorter text reads NUL.
std::string_view SearchedField(const NameText& text) {
  return std::string_view(text).substr(0, std::min(text.size(), kSearchedPositions));
}

// The upper-cased text before its first NUL, without trailing blanks. A
// field filled to its last position holds no NUL and gives an empty copy.
std::string UpperCasedCopy(const NameText& text) {
  std::string_view field = SearchedField(text);
  bool hasNul = field.find('\0') != std::string_view::npos || field.size() < kSearchedPositions;
  std::string copy = hasNul ? UpperCased(BeforeFirstNul(field)) : std::string();
  copy.erase(copy.find_last_not_of(' ') + 1);
  return copy;
}

bool FoundInAny(std::string_view needle, const std::array<std::string_view, 4>& haystacks) {
  return std::any_of(haystacks.begin(), haystacks.end(),
                     [needle](std::string_view haystack) { return FindText(needle, haystack) != 0; });
}

// The code must be in the copy and the text must end at its third position.
bool IsExactCode(std::string_view code, const std::string& copy, const NameText& text) {
  return !code.empty() && FindText(code, copy) != 0 && CharAt(text, kCodeEndPosition) == '\0';
}

bool RuleHolds(const CountyWorkRule& rule, const std::string& copy, const NameText& text) {
  if (rule.copyInsideName) return FindText(copy, rule.nameInCopy) != 0;
  bool nameFound = !rule.nameInCopy.empty() && FindText(rule.nameInCopy, copy) != 0;
  return nameFound || IsExactCode(rule.exactCode, copy, text);
}

bool IsExcluded(const std::string& copy) {
  std::string wrapped = " " + copy + " ";
  return std::any_of(kExclusionTexts.begin(), kExclusionTexts.end(),
                     [&wrapped](std::string_view exclusion) { return FindText(wrapped, exclusion) != 0; });
}

}  // namespace

StateClass ClassifyStateLevel(ClassMode mode, const NameText* oldText) {
  // With no text read, the copy is empty and "USA" cannot be found.
  const NameText read = oldText ? *oldText : NameText();
  const std::string copy = oldText ? UpperCasedCopy(read) : std::string();

  StateClass result = kNotAState;
  if (oldText && FoundInAny(copy, kStateSearchTexts)) result = kStateWithCounties;
  if (result == kNotAState && (!oldText || FindText("USA", SearchedField(read)) != 0)) result = kMaybeUsa;

  if (mode == kCountyMode) {
    for (const CountyWorkRule& rule : kCountyWorkRules) {
      if (RuleHolds(rule, copy, read)) result = rule.result;
    }
  }
  if (IsExcluded(copy)) result = kNotAState;
  return result;
}

}  // namespace rollshear
