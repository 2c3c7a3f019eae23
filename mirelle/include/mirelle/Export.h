/* What the library exports. It is built with hidden visibility; the declarations of its public interface, C and
 * C++, carry MIRELLE_API, and nothing else of it is visible to programs that link the shared library. */
#ifndef MIRELLE_EXPORT_H
#define MIRELLE_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define MIRELLE_API __attribute__((visibility("default")))
#else
#define MIRELLE_API
#endif

#endif /* MIRELLE_EXPORT_H */
