/*
 * Builds lists of shared records and removes from one list every record whose identity appears in
 * another. The constructors place the records under a shared pointer with positions 0 to n-1.
 * withoutIdentitiesOf walks those positions and returns a new list over the same vector.
 */
#include "autofill/store/RecordList.h"

#include <numeric>
#include <unordered_map>

namespace keelfill {

RecordList::RecordList(std::vector<AutofillRecord> records)
    : RecordList(std::make_shared<const std::vector<AutofillRecord>>(std::move(records))) {}

RecordList::RecordList(std::shared_ptr<const std::vector<AutofillRecord>> all)
    : all_(std::move(all)), positions_(all_->size()) {
    std::iota(positions_.begin(), positions_.end(), std::uint32_t{0});
}

RecordList RecordList::withoutIdentitiesOf(const RecordList& shown) const {
    // With either list empty nothing can be removed, so a copy sharing the same records is
    // returned.
    if (shown.empty() || empty())
        return *this;
    // A record at a position that `shown` lists is the same record.
    std::vector<bool> listed;
    // Positions are comparable only when both lists index the same vector; otherwise listed stays
    // empty and every record goes through sameAsShown.
    if (all_ == shown.all_) {
        listed.assign(all_->size(), false);
        for (const auto position : shown.positions_)
            listed[position] = true;
    }
    // Equal identities have equal lengths and equal hashes: the texts are compared only after both agree.
    std::vector<bool> lengths;
    std::unordered_multimap<std::uint64_t, const AutofillRecord*> byHash;
    const auto sameAsShown = [&](const AutofillRecord& record) {
        // lengths and byHash are built on first use, so records skipped by position never pay for
        // them. lengths acts as a bitmap: shown lengths 3 and 7 give eight entries, true at 3 and
        // 7.
        if (lengths.empty()) {
            for (const auto& other : shown) {
                const std::size_t length = other.identityLength();
                if (length >= lengths.size())
                    lengths.resize(length + 1, false);
                lengths[length] = true;
            }
        }
        const std::size_t length = record.identityLength();
        if (length >= lengths.size() || !lengths[length])
            return false;
        if (byHash.empty())
            for (const auto& other : shown)
                byHash.emplace(other.identityHash(), &other);
        const auto [first, last] = byHash.equal_range(record.identityHash());
        if (first == last)
            return false;
        // Distinct identities can share a hash, so full texts decide among the hash matches.
        const std::string identity = record.identity();
        for (auto it = first; it != last; ++it)
            if (it->second->identity() == identity)
                return true;
        return false;
    };
    std::vector<std::uint32_t> kept;
    kept.reserve(positions_.size());
    for (const auto position : positions_) {
        if (!listed.empty() && listed[position])
            continue;
        if (!sameAsShown((*all_)[position]))
            kept.push_back(position);
    }
    // The result shares all_ with this list, so only the kept positions are new.
    return RecordList(all_, std::move(kept));
}

} // namespace keelfill
