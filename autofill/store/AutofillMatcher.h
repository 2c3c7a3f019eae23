#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "autofill/store/AutofillRecord.h"
#include "autofill/store/AutofillRequest.h"

namespace keelfill {

// Which records belong to a request, and in which order the picker shows them.
namespace AutofillMatcher {

// Scores of the host rules: higher is better.
inline constexpr int sameHost = 100;
inline constexpr int recordIsSubdomain = 90;
inline constexpr int requestIsSubdomain = 85;
inline constexpr int sameLastTwoLabels = 80;
inline constexpr int nameIsHost = 70;
inline constexpr int nameIsLastTwoLabels = 60;

// Keyword mode when the request has a keyword that is not blank (records holding every word in their name, host or
// user name, by name); else host mode when it has a host (scored records, best first, then by name); else every
// record by name. Ties keep the input order.
std::vector<AutofillRecord> rank(const std::vector<AutofillRecord>& records, const AutofillRequest& request);

// The score of one record for a host, or nothing when no host rule holds. The host is compared as given.
std::optional<int> score(const AutofillRecord& record, std::string_view host);

// The one record whose host equals the given host exactly and whose password is in the projection and not empty;
// nothing when there is none or more than one.
std::optional<AutofillRecord> selectForSilentFill(const std::vector<AutofillRecord>& records,
                                                  std::optional<std::string_view> host);

} // namespace AutofillMatcher

} // namespace keelfill
