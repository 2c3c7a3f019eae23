#pragma once

#include <QImage>
#include <optional>
#include <string>
#include <string_view>

namespace keelfill::views {

// Brand images that the containing application leaves in the container folder "icons": "<key>.light.png" and
// "<key>.dark.png" per website, the key being the sanitised domain key. Read only, cached for the life of the
// process; a missing image is traced once per key and looked for again on the next call. Main thread only.
namespace AutofillIcons {

// The image for a record's icon domain in the given appearance: dark appearance tries the light variant first,
// light appearance the dark one first. Nothing when the domain is absent or empty, the container is missing or no
// variant can be read and decoded.
std::optional<QImage> image(const std::optional<std::string>& domain, bool dark);

// Whether the image looks like a full-bleed picture with its own background (its opaque corners agree along both
// rows or both columns of a 16 x 16 rendering) rather than a logo on transparency. Remembered per image.
bool hasLikelyBackground(const QImage& image, int threshold = 20);

// The cache key of a domain text: trimmed, lower-cased, without scheme, path, query, fragment, port and a leading
// "www.". May be empty.
std::string domainKey(std::string_view domain);

} // namespace AutofillIcons

} // namespace keelfill::views
