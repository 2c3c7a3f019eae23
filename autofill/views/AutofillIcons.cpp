/*
 * Finds per-website brand images on disk and judges whether an image carries its own background.
 * image() reduces a domain with domainKey, answers from a process-wide cache keyed by that key
 * plus the appearance, and otherwise reads and decodes the two PNG variants in order; only a
 * success is cached, so a miss is looked for again on every call but traced once per key.
 * hasLikelyBackground memoises compute() by the image's cacheKey, which the copies handed out from
 * the image cache share.
 */
#include "autofill/views/AutofillIcons.h"

#include <QPainter>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "autofill/store/AutofillPaths.h"
#include "autofill/store/ExtensionTrace.h"
#include "autofill/support/Text.h"
#include "platform/AtomicFile.h"

namespace keelfill::views::AutofillIcons {

namespace {

std::unordered_map<std::string, QImage>& cache() {
    static std::unordered_map<std::string, QImage> images;
    return images;
}

std::unordered_set<std::string>& missesTraced() {
    static std::unordered_set<std::string> keys;
    return keys;
}

// Keyed by the image's data (QImage::cacheKey), which every copy of a cached image shares.
std::unordered_map<qint64, bool>& backgroundCache() {
    static std::unordered_map<qint64, bool> answers;
    return answers;
}

// The first non-empty piece of a split on the separator, or the empty text.
std::string firstPiece(const std::string& text, char separator) {
    const auto pieces = text::split(text, separator);
    return pieces.empty() ? std::string() : std::string(pieces.front());
}

// Only a regular file: a folder or a FIFO in an image's place is unreadable at once, never waited on or thrown on.
std::optional<QByteArray> readFile(const std::filesystem::path& path) {
    const auto bytes = platform::readWholeFile(path);
    if (!bytes)
        return std::nullopt;
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

bool compute(const QImage& image, int threshold) {
    if (image.isNull())
        return false;
    QImage sample(16, 16, QImage::Format_RGBA8888_Premultiplied);
    if (sample.isNull())
        return false;
    sample.fill(Qt::transparent);
    {
        // The painter must end before the pixels are read, so it lives in its own scope.
        QPainter painter(&sample);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(0, 0, 16, 16), image);
    }
    struct Pixel {
        int r, g, b, a;
    };
    // This format stores red, green, blue and alpha as four bytes per pixel in that order.
    const auto at = [&](int x, int y) {
        const uchar* p = sample.constScanLine(y) + x * 4;
        return Pixel{p[0], p[1], p[2], p[3]};
    };
    const Pixel topLeft = at(0, 0), topRight = at(15, 0), bottomLeft = at(0, 15), bottomRight = at(15, 15);
    // A corner with alpha below 200 lets transparency show, so the image counts as a logo.
    for (const auto& corner : {topLeft, topRight, bottomLeft, bottomRight})
        if (corner.a < 200)
            return false;
    const auto close = [threshold](const Pixel& a, const Pixel& b) {
        return std::abs(a.r - b.r) < threshold && std::abs(a.g - b.g) < threshold && std::abs(a.b - b.b) < threshold;
    };
    // With threshold 20, corners of (250,250,250) and (235,240,245) differ by at most 15 per
    // channel and are close; the image qualifies when both row pairs or both column pairs are
    // close.
    const bool rows = close(topLeft, topRight) && close(bottomLeft, bottomRight);
    const bool columns = close(topLeft, bottomLeft) && close(topRight, bottomRight);
    return rows || columns;
}

} // namespace

std::string domainKey(std::string_view domain) {
    std::string key = text::lower(text::trimWhitespace(domain));
    if (const auto scheme = key.find("://"); scheme != std::string::npos)
        key = key.substr(scheme + 3);
    for (const char separator : {'/', '?', '#'})
        if (key.find(separator) != std::string::npos)
            key = firstPiece(key, separator);
    if (const auto port = key.find(':'); port != std::string::npos)
        key = key.substr(0, port);
    if (key.starts_with("www."))
        key = key.substr(4);
    return key;
}

std::optional<QImage> image(const std::optional<std::string>& domain, bool dark) {
    if (!domain || domain->empty())
        return std::nullopt;
    const auto& root = AutofillPaths::root();
    if (!root)
        return std::nullopt;
    const std::string key = domainKey(*domain);
    if (key.empty())
        return std::nullopt;
    // The appearance belongs in the key because the variant order, and so the image found, differs
    // between them.
    const std::string cacheKey = key + (dark ? "|true" : "|false");
    if (const auto hit = cache().find(cacheKey); hit != cache().end())
        return hit->second;

    // The file name is one sanitised path component, whatever the domain holds.
    const std::string fileStem = AutofillPaths::sanitize(key);
    // The other appearance's variant is tried first.
    const std::array<const char*, 2> variants =
        dark ? std::array<const char*, 2>{"light", "dark"} : std::array<const char*, 2>{"dark", "light"};
    for (const char* variant : variants) {
        const auto bytes = readFile(*root / "icons" / (fileStem + "." + variant + ".png"));
        if (!bytes)
            continue;
        QImage decoded = QImage::fromData(*bytes);
        if (decoded.isNull())
            continue;
        cache().emplace(cacheKey, decoded);
        return decoded;
    }
    // insert reports true only for a key not seen before, which limits the trace to one per key.
    if (missesTraced().insert(key).second)
        ExtensionTrace::Step("icon miss: " + fileStem + ".{light,dark}.png (from " + *domain + ")");
    return std::nullopt;
}

bool hasLikelyBackground(const QImage& image, int threshold) {
    const qint64 id = image.cacheKey();
    if (const auto known = backgroundCache().find(id); known != backgroundCache().end())
        return known->second;
    const bool answer = compute(image, threshold);
    // The answer is stored per image whatever threshold later calls pass.
    backgroundCache().emplace(id, answer);
    return answer;
}

} // namespace keelfill::views::AutofillIcons
