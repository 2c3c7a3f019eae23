/*
 * Looks into heap blocks as they are freed for 16-byte pieces of given texts, then zeroes each
 * block. lookFor fills a hash multimap with every piece of each text and of its UTF-16 form, keyed
 * by a hash that ignores ASCII case. Every free reaches goingBack, either through the sanitizer's
 * free hook or through the replaced free, realloc and operator delete. While watch has turned
 * watching on, scan counts, for each text, the freed blocks that held one of its pieces and the
 * largest such block; findings reports these counts. lookFor rebuilds the map that scan reads, so
 * it runs while watching is off.
 */
#include "tests/support/FreedBlocks.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <unordered_map>

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Set under AddressSanitizer, found by clang's feature check here and by GCC's macro below; both
// set the same name.
#define KEEL_FREED_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KEEL_FREED_UNDER_ASAN 1
#endif

#ifdef KEEL_FREED_UNDER_ASAN
#include <sanitizer/allocator_interface.h>
#else
// glibc's own free, so the replacement free below can give the block back without calling itself.
extern "C" void __libc_free(void* block) noexcept;
#endif

namespace keelfill::test::freed {

namespace {

// At most this many texts are looked for: lookFor drops the rest, and the counters and scan's seen
// array are sized by it.
constexpr int maxTexts = 64;

// One piece to look for: the index of its text in names and its bytes as given; comparisons fold
// both sides.
struct Piece {
    int text;
    unsigned char bytes[pieceLength];
};

// Sets bit 0x20 on A to Z only, so 'Q' (0x51) becomes 'q' (0x71), while zero bytes, digits and
// other bytes stay as they are.
unsigned char folded(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}

// Folds each byte before mixing it in, so pieces that differ only in ASCII case land in the same
// bucket; pieceLength bytes must be readable at the pointer.
std::uint64_t hashOf(const unsigned char* bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < pieceLength; ++i) {
        h ^= folded(bytes[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// Confirms a hash match byte by byte, because different pieces can share a hash.
bool samePiece(const unsigned char* bytes, const Piece& piece) {
    for (std::size_t i = 0; i < pieceLength; ++i)
        if (folded(bytes[i]) != folded(piece.bytes[i]))
            return false;
    return true;
}

// Built while not watching and never destroyed: blocks are freed until the process ends, after static destruction.
std::unordered_multimap<std::uint64_t, Piece>* pieces = nullptr;
std::vector<std::string>* names = nullptr;
// Read on every free, on whatever thread frees; the release store in watch pairs with the acquire
// load in goingBack.
std::atomic<bool> watching{false};
// Per text: freed blocks that held at least one of its pieces; a block counts once per text,
// however many pieces it holds.
std::atomic<int> blocks[maxTexts];
std::atomic<std::size_t> largest[maxTexts];

// Adds a piece at every step-th offset where a whole piece fits. A 20-character text gives 5
// pieces with step 1, and its 40-byte UTF-16 form gives 13 with step 2 (offsets 0 to 24), so
// pieces stay aligned to code units.
void addPieces(const std::string& form, std::size_t step, int text) {
    for (std::size_t at = 0; at + pieceLength <= form.size(); at += step) {
        Piece piece{text, {}};
        std::memcpy(piece.bytes, form.data() + at, pieceLength);
        pieces->emplace(hashOf(piece.bytes), piece);
    }
}

// Slides a pieceLength window over every byte offset and marks each text that has a confirmed
// match. A block shorter than one piece is skipped. Marked texts then get one count each and may
// raise their largest size.
void scan(const unsigned char* block, std::size_t size) {
    if (size < pieceLength)
        return;
    bool seen[maxTexts] = {};
    for (std::size_t at = 0; at + pieceLength <= size; ++at) {
        const auto [first, last] = pieces->equal_range(hashOf(block + at));
        for (auto it = first; it != last; ++it)
            if (!seen[it->second.text] && samePiece(block + at, it->second))
                seen[it->second.text] = true;
    }
    for (int i = 0; i < maxTexts; ++i) {
        if (!seen[i])
            continue;
        blocks[i].fetch_add(1);
        std::size_t known = largest[i].load();
        // On failure, compare_exchange_weak reloads known, so the loop ends once the stored size
        // is at least size or the store succeeds.
        while (known < size && !largest[i].compare_exchange_weak(known, size)) {
        }
    }
}

// Every block that goes back: looked into while watching, then cleared.
void goingBack(void* block, std::size_t size) noexcept {
    if (watching.load(std::memory_order_acquire))
        scan(static_cast<const unsigned char*>(block), size);
    // explicit_bzero, unlike memset, is not dropped by the compiler before the block is freed;
    // clearing happens even when not watching.
    explicit_bzero(block, size);
}

} // namespace

// Seeds a Mersenne Twister with the hash of tag, so the same tag gives the same text under the
// same standard library. Each character is the draw modulo the alphabet size; an empty alphabet
// means letters and digits.
std::string distinctText(std::string_view tag, std::size_t length, std::string_view alphabet) {
    static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string_view from = alphabet.empty() ? letters : alphabet;
    std::mt19937 random(static_cast<std::uint32_t>(std::hash<std::string_view>{}(tag)));
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text.push_back(from[random() % from.size()]);
    return text;
}

// Allocates the map and names on the first call and keeps them, then clears them and zeroes every
// counter. The UTF-16 form follows each byte with a zero byte, which matches little-endian UTF-16
// for ASCII text.
void lookFor(const std::vector<Text>& texts) {
    if (!pieces) {
        pieces = new std::unordered_multimap<std::uint64_t, Piece>();
        names = new std::vector<std::string>();
    }
    pieces->clear();
    names->clear();
    for (int i = 0; i < maxTexts; ++i) {
        blocks[i] = 0;
        largest[i] = 0;
    }
    for (std::size_t i = 0; i < texts.size() && i < static_cast<std::size_t>(maxTexts); ++i) {
        const int index = static_cast<int>(i);
        names->push_back(texts[i].name);
        addPieces(texts[i].text, 1, index);
        std::string utf16;
        for (const char c : texts[i].text)
            utf16.append({c, '\0'});
        addPieces(utf16, 2, index);
    }
}

void watch(bool on) {
    watching.store(on, std::memory_order_release);
}

// Only texts with at least one block, in lookFor order; before any lookFor, names is null and the
// result is empty.
std::vector<Finding> findings() {
    std::vector<Finding> out;
    for (std::size_t i = 0; names && i < names->size(); ++i)
        if (const int n = blocks[i].load(); n > 0)
            out.push_back({(*names)[i], n, largest[i].load()});
    return out;
}

} // namespace keelfill::test::freed

using keelfill::test::freed::goingBack;

#ifdef KEEL_FREED_UNDER_ASAN

namespace {

void onMalloc(const volatile void*, std::size_t) {}
// Runs before the sanitizer frees a block; the size is the sanitizer's allocated size for that
// block.
void onFree(const volatile void* block) {
    if (!block)
        return;
    void* const bytes = const_cast<void*>(block);
    goingBack(bytes, __sanitizer_get_allocated_size(bytes));
}
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);

} // namespace

#else

// Scans and zeroes the whole usable size, which can be more than was asked for, then gives the
// block to glibc.
extern "C" void free(void* block) noexcept {
    if (!block)
        return;
    goingBack(block, malloc_usable_size(block));
    __libc_free(block);
}

// Always moves, so that the old block goes back through free and is looked into like any other.
extern "C" void* realloc(void* block, std::size_t size) noexcept {
    if (!block)
        return std::malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    void* moved = std::malloc(size);
    if (!moved)
        return nullptr;
    const std::size_t old = malloc_usable_size(block);
    std::memcpy(moved, block, old < size ? old : size);
    free(block);
    return moved;
}

// Every form of global operator delete goes to free, so each C++ deallocation is scanned and
// zeroed; size, alignment and nothrow arguments are not used.
void operator delete(void* block) noexcept {
    free(block);
}
void operator delete[](void* block) noexcept {
    free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    free(block);
}

#endif
