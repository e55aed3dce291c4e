// Places typed as users type them, for the tests of the level evidence:
// the county at level 2 and the state at 3 with "USA" at 4; a township at
// 2, the county at 3 and the state at 4; and places abroad.
#pragma once

#include <vector>

#include "tests/support/record_builder.h"

namespace rollshear::testing {

inline const std::vector<TypedPlace> kCountyStateUsa = {
    {"Springfield", "Sangamon", "Illinois", "USA"}, {"Chicago", "Cook Co.", "Illinois", "USA"},
    {"Austin", "Travis County", "Texas", "USA"},    {"Columbus", "Franklin", "Ohio", "USA"},
    {"Reading", "Berks", "Pennsylvania", "USA"},    {"Lafayette", "Lafayette Parish", "Louisiana", "USA"},
};

inline const std::vector<TypedPlace> kTownshipCountyState = {
    {"Ardmore", "Lower Merion", "Montgomery", "Pennsylvania"}, {"Lisle", "Lisle Twp", "DuPage", "Illinois"},
    {"Milford", "Milford Twp", "Butler Co.", "Ohio"},          {"Troy", "Troy Twp", "Miami", "Ohio"},
    {"Dalton", "Green Twp", "Wayne County", "Indiana"},        {"Elgin", "Elgin Twp", "Kane", "Illinois"},
};

inline const std::vector<TypedPlace> kAbroad = {
    {"London", "Middlesex", "England", ""}, {"Paris", "Seine", "France", ""}, {"Leeds", "", "Yorkshire", "England"}};

// Half of each of the first two.
inline std::vector<TypedPlace> HalfAndHalf() {
  std::vector<TypedPlace> places(kCountyStateUsa.begin(), kCountyStateUsa.begin() + 3);
  places.insert(places.end(), kTownshipCountyState.begin(), kTownshipCountyState.begin() + 3);
  return places;
}

// One individual per place of |births|, born and dying there, christened at
// the place of |christenings| and buried at that of |burials| in turn, and
// one marriage per place of |marriages|.
inline TypedPlaces PlacesOf(const std::vector<TypedPlace>& births, const std::vector<TypedPlace>& christenings,
                            const std::vector<TypedPlace>& burials, const std::vector<TypedPlace>& marriages) {
  TypedPlaces places;
  for (std::size_t i = 0; i < births.size(); ++i) {
    places.Individual({births[i], christenings[i % christenings.size()], births[i], burials[i % burials.size()]});
  }
  for (const TypedPlace& place : marriages) places.Marriage(place);
  return places;
}

inline TypedPlaces AllTypedAs(const std::vector<TypedPlace>& typed) { return PlacesOf(typed, typed, typed, typed); }

}  // namespace rollshear::testing
