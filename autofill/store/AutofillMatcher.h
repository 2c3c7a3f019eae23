#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// What ranking reads of each record of one list, worked out once per list rather than on every ranking (a long
// list on a few threads): the lower-cased name, host and user name, the order key of the lower-cased name, and the
// last two labels of the host.
class SearchIndex {
public:
    explicit SearchIndex(const std::vector<AutofillRecord>& records);

    struct Keys {
        std::string name;                       // lower-cased
        std::string host;                       // lower-cased; empty when absent
        std::string username;                   // lower-cased; empty when absent
        std::string nameOrder;                  // the order key of `name`, kept only where it differs from `name`
        std::optional<std::string> hostLastTwo; // of the record's host as it stands
        const std::string& order() const { return nameOrder.empty() ? name : nameOrder; }
    };
    const Keys& operator[](std::size_t position) const { return keys_[position]; }
    std::size_t size() const { return keys_.size(); }
    // Every position by lower-cased name, ties in list order. Sorted on first use.
    const std::vector<std::uint32_t>& byName() const;

private:
    std::vector<Keys> keys_;
    mutable std::optional<std::vector<std::uint32_t>> byName_;
};

// Keyword mode when the request has a keyword that is not blank (records holding every word in their name, host or
// user name, by name); else host mode when it has a host (scored records, best first, then by name); else every
// record by name. Ties keep the input order.
std::vector<AutofillRecord> rank(const std::vector<AutofillRecord>& records, const AutofillRequest& request);
// The same over an index of the records, as positions into them.
std::vector<std::uint32_t> rankPositions(const std::vector<AutofillRecord>& records, const SearchIndex& index,
                                         const AutofillRequest& request);
// Whether the request ranks in keyword mode (its keyword is present and not blank).
bool usesKeyword(const AutofillRequest& request);

// The score of one record for a host, or nothing when no host rule holds. The host is compared as given.
std::optional<int> score(const AutofillRecord& record, std::string_view host);

// The one record whose host equals the given host exactly and whose password is in the projection and not empty;
// nothing when there is none or more than one.
std::optional<AutofillRecord> selectForSilentFill(const std::vector<AutofillRecord>& records,
                                                  std::optional<std::string_view> host);

} // namespace AutofillMatcher

} // namespace keelfill
