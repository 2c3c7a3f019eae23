#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "autofill/support/SecretBytes.h"

namespace keelfill {

// Random passwords from character classes, word passphrases, and a strength rating of what was made. Every choice
// is drawn from the system's secure random source without bias. A character is a user-perceived character.
namespace PasswordGenerator {

struct Template {
    int length = 12;
    bool lowercaseEnabled = true;
    int lowercaseMinimum = 0; // 0 or less: the default share, length / 3
    bool uppercaseEnabled = true;
    int uppercaseMinimum = 0; // 0 or less: length / 2 - length / 3
    bool numbersEnabled = true;
    int numbersMinimum = 0; // 0 or less: length - length / 2
    bool symbolsEnabled = false;
    int symbolsMinimum = 0; // exactly this many; there is no default share
    bool customEnabled = false;
    std::string customCharacters{};
    int customMinimum = 0;
    std::string excludedCharacters{}; // kept out of the custom characters and the filler pool
    bool regroup = false;             // reorder into blocks of one class each
    int wordCount = 5;
    std::string wordSeparator = "-";
    bool capitalizeFirstLetter = false;
    bool appendNumber = false;
    int appendNumberFrequency = 1;
};

struct Result {
    SecretString password;
    std::string strength; // "Very Weak" ... "Very Strong"; empty for an empty password
    int score = 0;        // 0 to 4
};

inline constexpr std::string_view lowercaseLetters = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view uppercaseLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view digits = "0123456789";
inline constexpr std::string_view symbols = "!#$%&'()*+,-./:;<=>?[]^_{|}~";

Result generate(const Template& settings);
Result generatePassphrase(const Template& settings, const std::vector<std::string>& words);
// The bundle's word list "password_wordlist_en" (or "_fr"): one word per line, empty lines dropped, file order
// and repeats kept; empty when the resource is missing or unreadable.
std::vector<std::string> words(bool french);

// The rating: log2 of the pool the password draws from (26 lower-case, 26 upper-case, 10 numbers, 33 others;
// below 3 counted as 2) times its length.
Result scored(std::string_view password);

} // namespace PasswordGenerator

} // namespace keelfill
