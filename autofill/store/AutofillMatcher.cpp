#include "autofill/store/AutofillMatcher.h"

#include <algorithm>
#include <string>

#include "autofill/support/Parallel.h"
#include "autofill/support/Text.h"

namespace keelfill::AutofillMatcher {

namespace {

// The last two labels of a text split on ".", joined with "."; nothing with fewer than two labels.
std::optional<std::string> lastTwoLabels(std::string_view text) {
    const auto labels = text::split(text, '.');
    if (labels.size() < 2)
        return std::nullopt;
    std::string joined(labels[labels.size() - 2]);
    joined.push_back('.');
    joined.append(labels.back());
    return joined;
}

// Whether `longer` ends with `shorter`, is at least two characters longer, and has "." just before that ending.
bool isSubdomainOf(std::string_view longer, std::string_view shorter) {
    if (!text::hasSuffix(longer, shorter))
        return false;
    const auto characters = text::characters(longer);
    const auto tail = text::characterCount(shorter);
    if (characters.size() < tail + 2)
        return false;
    return characters[characters.size() - tail - 1] == ".";
}

struct Requested {
    std::string_view host;
    std::optional<std::string> lastTwo;
};

// The host rules over the record's host as it stands and its lower-cased name.
std::optional<int> scoreFor(const AutofillRecord& record, const std::string& loweredName,
                            const std::optional<std::string>& hostLastTwo, const Requested& requested) {
    if (record.host) {
        const std::string_view host = *record.host;
        if (text::equal(host, requested.host))
            return sameHost;
        if (isSubdomainOf(host, requested.host))
            return recordIsSubdomain;
        if (isSubdomainOf(requested.host, host))
            return requestIsSubdomain;
        if (requested.lastTwo && hostLastTwo && text::equal(*hostLastTwo, *requested.lastTwo))
            return sameLastTwoLabels;
    }
    if (text::equal(loweredName, requested.host))
        return nameIsHost;
    if (requested.lastTwo && text::equal(loweredName, *requested.lastTwo))
        return nameIsLastTwoLabels;
    return std::nullopt;
}

// The scored positions, best score first, then by name; ties keep the input order, which is by position. The
// index's order of every record (by name, then by position) holds both later keys already: the positions are taken
// from it score by score, so a ranking that keeps most of a long list costs a pass over it rather than a sort.
std::vector<std::uint32_t> ordered(const std::vector<std::optional<int>>& scores, const SearchIndex& index) {
    std::vector<std::pair<int, std::vector<std::uint32_t>>> byScore; // a handful of scores at most
    for (const auto position : index.byName()) {
        const auto score = scores[position];
        if (!score)
            continue;
        auto bucket = std::find_if(byScore.begin(), byScore.end(), [&](const auto& b) { return b.first == *score; });
        if (bucket == byScore.end())
            bucket = byScore.insert(byScore.end(), {*score, {}});
        bucket->second.push_back(position);
    }
    std::sort(byScore.begin(), byScore.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::uint32_t> out;
    for (const auto& bucket : byScore)
        out.insert(out.end(), bucket.second.begin(), bucket.second.end());
    return out;
}

bool holdsEveryToken(std::string_view text, const std::vector<std::string_view>& tokens) {
    return std::all_of(tokens.begin(), tokens.end(),
                       [&](std::string_view token) { return text::contains(text, token); });
}

bool matches(const std::vector<std::string_view>& tokens, const SearchIndex::Keys& keys) {
    return holdsEveryToken(keys.name, tokens) || holdsEveryToken(keys.host, tokens) ||
           holdsEveryToken(keys.username, tokens);
}

} // namespace

SearchIndex::SearchIndex(const std::vector<AutofillRecord>& records) : keys_(records.size()) {
    // Each record's keys need nothing of the others: a long list is worked out in slices side by side.
    constexpr std::size_t slice = 1024;
    parallel::forEach((records.size() + slice - 1) / slice, [&](std::size_t s) {
        for (std::size_t i = s * slice; i < std::min(records.size(), (s + 1) * slice); ++i) {
            const auto& record = records[i];
            auto& keys = keys_[i];
            keys.name = text::lower(record.name);
            keys.host = text::lower(record.host.value_or(""));
            keys.username = text::lower(record.username.value_or(""));
            if (record.host)
                keys.hostLastTwo = lastTwoLabels(*record.host);
            if (auto order = text::orderKey(keys.name); order != keys.name)
                keys.nameOrder = std::move(order);
        }
    });
}

const std::vector<std::uint32_t>& SearchIndex::byName() const {
    if (!byName_) {
        std::vector<std::uint32_t> positions(keys_.size());
        for (std::uint32_t i = 0; i < positions.size(); ++i)
            positions[i] = i;
        // Names that sort the same keep their position order.
        std::sort(positions.begin(), positions.end(), [this](std::uint32_t a, std::uint32_t b) {
            const int byName = keys_[a].order().compare(keys_[b].order());
            return byName != 0 ? byName < 0 : a < b;
        });
        byName_ = std::move(positions);
    }
    return *byName_;
}

std::optional<int> score(const AutofillRecord& record, std::string_view host) {
    return scoreFor(record, text::lower(record.name), record.host ? lastTwoLabels(*record.host) : std::nullopt,
                    Requested{host, lastTwoLabels(host)});
}

bool usesKeyword(const AutofillRequest& request) {
    return request.keyword && !text::trimWhitespace(*request.keyword).empty();
}

std::vector<std::uint32_t> rankPositions(const std::vector<AutofillRecord>& records, const SearchIndex& index,
                                         const AutofillRequest& request) {
    if (usesKeyword(request)) {
        const std::string lowered = text::lower(text::trimWhitespace(*request.keyword));
        const auto tokens = text::split(lowered, ' ');
        // Every match scores the same: the name order is the ranking.
        std::vector<bool> matched(records.size());
        for (std::uint32_t i = 0; i < records.size(); ++i)
            matched[i] = matches(tokens, index[i]);
        std::vector<std::uint32_t> out;
        for (const auto position : index.byName())
            if (matched[position])
                out.push_back(position);
        return out;
    }
    if (request.host && !request.host->empty()) {
        const Requested requested{*request.host, lastTwoLabels(*request.host)};
        std::vector<std::optional<int>> scores(records.size());
        for (std::uint32_t i = 0; i < records.size(); ++i)
            scores[i] = scoreFor(records[i], index[i].name, index[i].hostLastTwo, requested);
        return ordered(scores, index);
    }
    return index.byName();
}

std::vector<AutofillRecord> rank(const std::vector<AutofillRecord>& records, const AutofillRequest& request) {
    const SearchIndex index(records);
    std::vector<AutofillRecord> out;
    for (const auto position : rankPositions(records, index, request))
        out.push_back(records[position]);
    return out;
}

std::optional<AutofillRecord> selectForSilentFill(const std::vector<AutofillRecord>& records,
                                                  std::optional<std::string_view> host) {
    if (!host || host->empty())
        return std::nullopt;
    const AutofillRecord* found = nullptr;
    for (const auto& record : records) {
        if (!record.host || record.requiresServer || !record.password || record.password->empty())
            continue;
        if (!text::equal(*record.host, *host))
            continue;
        if (found)
            return std::nullopt;
        found = &record;
    }
    if (!found)
        return std::nullopt;
    return *found;
}

} // namespace keelfill::AutofillMatcher
