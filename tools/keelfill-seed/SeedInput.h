#pragma once

// Reading the seed's input description. Every reader of the projection reads an integer as a signed 64-bit one, so a
// number of the input that stands for an integer outside that range, or one that is written with a fraction or an
// exponent and would not read back as the integer it stands for, cannot be written as it is: the seed refuses such
// input before it writes anything.

#include <optional>
#include <string>
#include <string_view>

#include "autofill/support/Json.h"

namespace keelfill::seed {

struct ParsedInput {
    // The description, or nothing when the text is not JSON. A number the projection cannot hold stands in it as a
    // mark (a binary value holding the number's text), which integerPastRange() reports with its place.
    std::optional<json::Value> description;
    // Set when a number the projection cannot hold was found (whether or not the text was read to its end).
    std::optional<std::string> pastRange;
};

// Parses the input text as json::parse does.
ParsedInput parseInput(std::string_view text);

// Why the projection cannot hold the number of this text (a JSON number) as the integer it stands for, said of the
// place `where`: "vaults[0].entries[0].type: 1e20 is larger than the projection can hold (9223372036854775807)".
std::string numberPastRange(std::string_view where, std::string_view numberText);

} // namespace keelfill::seed
