#pragma once

// Looks into every heap block the process gives back while watching is on, for pieces of given texts. Every block
// is also cleared as it goes back, so that a block handed out again never carries what an earlier owner left in it:
// whatever is found in a block was written there during its own life.
//
// In a plain build this program replaces free, realloc and every form of the global operator delete. Under
// AddressSanitizer, which owns the heap, the sanitizer's free hook does the same: it runs before the block is freed,
// for operator delete, free and the old block of a moving realloc alike.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace keelfill::test::freed {

// The piece length: a block holding this many consecutive bytes of a text counts as holding the text. Pieces are
// compared without regard to ASCII case, and are also looked for in their UTF-16 form.
inline constexpr std::size_t pieceLength = 16;

struct Text {
    std::string name; // said in failure messages instead of the text
    std::string text; // at least pieceLength bytes
};

// A text of its own for a secret, the same for the same tag: letters and digits only (or the given alphabet), which
// pass percent-encoding and JSON unchanged, so that a copy at any stage of reading looks like the text itself. Field
// keys made of them are base64 as they stand when their length is a multiple of 4.
std::string distinctText(std::string_view tag, std::size_t length, std::string_view alphabet = {});

// Sets the texts to look for; call it while not watching.
void lookFor(const std::vector<Text>& texts);

// Starts or stops looking into freed blocks.
void watch(bool on);

struct Finding {
    std::string name;
    int blocks = 0;              // freed blocks that held a piece of the text
    std::size_t largestSize = 0; // the largest of them
};
// The texts found since lookFor(), with how often.
std::vector<Finding> findings();

} // namespace keelfill::test::freed
