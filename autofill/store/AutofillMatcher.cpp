#include "autofill/store/AutofillMatcher.h"

#include <algorithm>
#include <string>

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

std::optional<int> scoreFor(const AutofillRecord& record, const Requested& requested) {
    if (record.host) {
        const std::string_view host = *record.host;
        if (text::equal(host, requested.host))
            return sameHost;
        if (isSubdomainOf(host, requested.host))
            return recordIsSubdomain;
        if (isSubdomainOf(requested.host, host))
            return requestIsSubdomain;
        if (requested.lastTwo) {
            if (const auto recordTwo = lastTwoLabels(host); recordTwo && text::equal(*recordTwo, *requested.lastTwo))
                return sameLastTwoLabels;
        }
    }
    const std::string name = text::lower(record.name);
    if (text::equal(name, requested.host))
        return nameIsHost;
    if (requested.lastTwo && text::equal(name, *requested.lastTwo))
        return nameIsLastTwoLabels;
    return std::nullopt;
}

struct Ranked {
    const AutofillRecord* record;
    int score;
    std::string nameKey;
};

std::string nameKey(const AutofillRecord& record) {
    return text::orderKey(text::lower(record.name));
}

std::vector<AutofillRecord> ordered(std::vector<Ranked>& ranked) {
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.nameKey < b.nameKey;
    });
    std::vector<AutofillRecord> out;
    out.reserve(ranked.size());
    for (const auto& r : ranked)
        out.push_back(*r.record);
    return out;
}

bool holdsEveryToken(std::string_view text, const std::vector<std::string_view>& tokens) {
    return std::all_of(tokens.begin(), tokens.end(),
                       [&](std::string_view token) { return text::contains(text, token); });
}

bool matches(const std::vector<std::string_view>& tokens, const AutofillRecord& record) {
    return holdsEveryToken(text::lower(record.name), tokens) ||
           holdsEveryToken(text::lower(record.host.value_or("")), tokens) ||
           holdsEveryToken(text::lower(record.username.value_or("")), tokens);
}

} // namespace

std::optional<int> score(const AutofillRecord& record, std::string_view host) {
    return scoreFor(record, Requested{host, lastTwoLabels(host)});
}

std::vector<AutofillRecord> rank(const std::vector<AutofillRecord>& records, const AutofillRequest& request) {
    std::vector<Ranked> ranked;
    if (request.keyword) {
        if (const auto trimmed = text::trimWhitespace(*request.keyword); !trimmed.empty()) {
            const std::string lowered = text::lower(trimmed);
            const auto tokens = text::split(lowered, ' ');
            for (const auto& record : records)
                if (matches(tokens, record))
                    ranked.push_back({&record, 0, nameKey(record)});
            return ordered(ranked);
        }
    }
    if (request.host && !request.host->empty()) {
        const Requested requested{*request.host, lastTwoLabels(*request.host)};
        for (const auto& record : records)
            if (const auto s = scoreFor(record, requested))
                ranked.push_back({&record, *s, nameKey(record)});
        return ordered(ranked);
    }
    ranked.reserve(records.size());
    for (const auto& record : records)
        ranked.push_back({&record, 0, nameKey(record)});
    return ordered(ranked);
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
