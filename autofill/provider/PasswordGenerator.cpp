/*
 * Builds random passwords and passphrases, and rates any password. generate picks each enabled
 * class's minimum or a share of the length, tops up to the length from the pooled alphabets
 * without excluded characters, shuffles, may regroup by class, and scores the result.
 * generatePassphrase draws words from a list that words() reads from the bundle. Each random
 * choice goes through uniform(), which draws from OpenSSL's RAND_bytes. Excluded characters are
 * compared in NFC form.
 */
#include "autofill/provider/PasswordGenerator.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include <openssl/rand.h>

#include "autofill/support/Text.h"
#include "autofill/support/Utf8.h"
#include "platform/AtomicFile.h"
#include "platform/bundle/Bundle.h"

namespace keelfill::PasswordGenerator {

namespace {

std::uint64_t draw() {
    std::uint64_t value = 0;
    // Without its random source the process cannot make anything secret; there is no sound way to go on.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
        std::abort();
    return value;
}

// An index in [0, n): the high half of draw * n, drawing again while the low half falls in the biased zone.
std::size_t uniform(std::size_t n) {
    const auto count = static_cast<std::uint64_t>(n);
    // Example: n = 10 gives 2^64 mod 10 = 6, so a draw is rejected when the low 64 bits of draw *
    // 10 are below 6, and each index keeps the same number of accepted draws.
    const std::uint64_t threshold = (0 - count) % count; // 2^64 mod n
    while (true) {
        const auto product = static_cast<unsigned __int128>(draw()) * count;
        if (static_cast<std::uint64_t>(product) >= threshold)
            return static_cast<std::size_t>(product >> 64);
    }
}

using Characters = std::vector<std::string_view>;

Characters pick(int count, const Characters& alphabet) {
    Characters out;
    // A non-positive count or an empty alphabet yields no characters, so uniform is never asked
    // for an index in an empty range.
    if (count <= 0 || alphabet.empty())
        return out;
    for (int i = 0; i < count; ++i)
        out.push_back(alphabet[uniform(alphabet.size())]);
    return out;
}

std::unordered_set<std::string> characterSet(std::string_view text) {
    std::unordered_set<std::string> set;
    for (const auto character : text::characters(text))
        set.insert(text::nfc(character));
    return set;
}

// The characters of the text that are not excluded, in order, repeats kept.
Characters withoutExcluded(std::string_view text, const std::unordered_set<std::string>& excluded) {
    Characters out;
    for (const auto character : text::characters(text))
        if (!excluded.contains(text::nfc(character)))
            out.push_back(character);
    return out;
}

bool isOther(std::string_view character) {
    return !text::isLetter(character) && !text::isNumber(character);
}

SecretString regrouped(std::string_view password) {
    std::array<SecretString, 4> groups; // lower case, upper case, numbers, other
    for (const auto character : text::characters(password)) {
        if (text::isLowercase(character))
            groups[0] += character;
        if (text::isUppercase(character))
            groups[1] += character;
        if (text::isNumber(character))
            groups[2] += character;
        if (isOther(character))
            groups[3] += character;
    }
    // Each class appears once in each order, and the order is drawn uniformly. Inside a group, the
    // characters keep their shuffled order.
    static constexpr std::array<std::array<int, 4>, 4> orders{{
        {1, 0, 2, 3}, // upper, lower, numbers, other
        {2, 1, 3, 0}, // numbers, upper, other, lower
        {3, 2, 0, 1}, // other, numbers, lower, upper
        {0, 3, 1, 2}, // lower, other, upper, numbers
    }};
    SecretString out;
    for (const int group : orders[uniform(orders.size())])
        out += groups[static_cast<std::size_t>(group)];
    return out;
}

} // namespace

Result scored(std::string_view password) {
    if (password.empty())
        return {};
    bool lower = false, upper = false, number = false, other = false;
    std::size_t count = 0;
    for (const auto character : text::characters(password)) {
        ++count;
        lower = lower || text::isLowercase(character);
        upper = upper || text::isUppercase(character);
        number = number || text::isNumber(character);
        other = other || isOther(character);
    }
    // When no class is seen the pool is 0 and becomes 2, which counts one bit per character.
    int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (number ? 10 : 0) + (other ? 33 : 0);
    if (pool < 3)
        pool = 2;
    const double bits = std::log2(static_cast<double>(pool)) * static_cast<double>(count);
    static constexpr std::array<std::string_view, 5> labels{"Very Weak", "Weak", "Good", "Strong", "Very Strong"};
    // Example: 12 characters of lower case and digits give log2(36) * 12 ≈ 62 bits, which is level
    // 3, Strong. 8 lower-case letters give ≈ 37.6 bits, which is level 2, Good.
    const int level = bits < 28 ? 0 : bits < 36 ? 1 : bits < 60 ? 2 : bits < 128 ? 3 : 4;
    return Result{SecretString(password), std::string(labels[static_cast<std::size_t>(level)]), level};
}

Result generate(const Template& t) {
    const int length = t.length;
    // The three shares sum to length; for a length of 10 they are 3, 2 and 5.
    const int lowerShare = length / 3;
    const int upperShare = length / 2 - length / 3;
    const int numberShare = length - length / 2;
    const auto excluded = characterSet(t.excludedCharacters);

    Characters chosen;
    auto add = [&](const Characters& more) { chosen.insert(chosen.end(), more.begin(), more.end()); };
    // A minimum of at least 1 replaces the share. Symbols and custom characters have no share, so
    // with a zero minimum they come only from the filler.
    if (t.lowercaseEnabled)
        add(pick(t.lowercaseMinimum >= 1 ? t.lowercaseMinimum : lowerShare, text::characters(lowercaseLetters)));
    if (t.uppercaseEnabled)
        add(pick(t.uppercaseMinimum >= 1 ? t.uppercaseMinimum : upperShare, text::characters(uppercaseLetters)));
    if (t.numbersEnabled)
        add(pick(t.numbersMinimum >= 1 ? t.numbersMinimum : numberShare, text::characters(digits)));
    if (t.symbolsEnabled)
        add(pick(t.symbolsMinimum, text::characters(symbols)));
    if (t.customEnabled)
        add(pick(t.customMinimum, withoutExcluded(t.customCharacters, excluded)));

    // The filler pool's characters point into `pooled`, which lives until the password is joined.
    SecretString pooled;
    // When the minimums already reach or pass length, nothing is added and the password keeps all
    // of them.
    if (std::ssize(chosen) < length) {
        if (t.lowercaseEnabled)
            pooled += lowercaseLetters;
        if (t.uppercaseEnabled)
            pooled += uppercaseLetters;
        if (t.numbersEnabled)
            pooled += digits;
        if (t.symbolsEnabled)
            pooled += symbols;
        if (t.customEnabled)
            pooled += t.customCharacters;
        const auto pool = withoutExcluded(pooled, excluded);
        // Stops short of length when the pool is empty, which happens when nothing is enabled or
        // all of it is excluded.
        while (std::ssize(chosen) < length && !pool.empty())
            chosen.push_back(pool[uniform(pool.size())]);
    }

    // A forward Fisher–Yates shuffle, so characters picked class by class end up in uniformly
    // random positions.
    for (std::size_t j = 0; j + 1 < chosen.size(); ++j)
        std::swap(chosen[j], chosen[j + uniform(chosen.size() - j)]);
    SecretString joined;
    for (const auto character : chosen)
        joined += character;
    // regrouped() returns a temporary, and its view is consumed by scored(), which copies the text
    // before that temporary ends.
    return scored(t.regroup ? regrouped(joined.view()).view() : joined.view());
}

Result generatePassphrase(const Template& t, const std::vector<std::string>& list) {
    if (list.empty())
        return {};
    // A word count below 1 still yields one word.
    const auto count = static_cast<std::size_t>(std::max(t.wordCount, 1));
    std::vector<SecretString> chosen;
    for (std::size_t i = 0; i < count; ++i)
        chosen.emplace_back(list[uniform(list.size())]);
    if (t.appendNumber) {
        // Each round adds one digit to a randomly drawn word, so a single word can get several
        // digits.
        for (int i = 0; i < std::max(t.appendNumberFrequency, 1); ++i) {
            auto& word = chosen[uniform(chosen.size())];
            word.push_back(static_cast<char>('0' + uniform(10)));
        }
    }
    if (t.capitalizeFirstLetter) {
        for (auto& word : chosen) {
            // Only the first character is upper-cased, through a plain string that is wiped once
            // the secret copy is built.
            const auto characters = text::characters(word.view());
            if (characters.empty())
                continue;
            const auto first = characters.front();
            std::string upper = text::upper(first);
            SecretString capitalised(upper);
            capitalised.append(word.view().substr(first.size()));
            wipe(upper);
            word = std::move(capitalised);
        }
    }
    SecretString joined;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (i)
            joined += t.wordSeparator;
        joined += chosen[i];
    }
    return scored(joined.view());
}

std::vector<std::string> words(bool french) {
    const auto path = platform::Bundle::resourcePath(french ? "password_wordlist_fr" : "password_wordlist_en", "txt");
    // A missing resource, an unreadable file or invalid UTF-8 each give an empty list, which
    // generatePassphrase turns into an empty result.
    if (!path)
        return {};
    const auto contents = platform::readWholeFile(*path);
    if (!contents)
        return {};
    if (!utf8::isValid(*contents))
        return {};
    // Each listed line break ends a word, CR LF included, and empty lines are skipped.
    static const std::unordered_set<std::string_view> newlines{"\n", "\r",     "\r\n",   "\v",
                                                               "\f", "\u0085", "\u2028", "\u2029"};
    std::vector<std::string> out;
    std::string line;
    for (const auto character : text::characters(*contents)) {
        if (!newlines.contains(character)) {
            line += character;
        } else if (!line.empty()) {
            out.push_back(std::move(line));
            line.clear();
        }
    }
    if (!line.empty())
        out.push_back(std::move(line));
    return out;
}

} // namespace keelfill::PasswordGenerator
