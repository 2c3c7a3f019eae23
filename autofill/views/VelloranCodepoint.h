#pragma once

#include <cstdint>

namespace keelfill::views {

// The named code points of the icon font (private use area). The font built by tools/icon-font maps each of them.
namespace VelloranCodepoint {

inline constexpr std::int64_t credentialsBold = 0xE950;
inline constexpr std::int64_t entryInformationWeb = 0xE9B3;
inline constexpr std::int64_t entryInformationCreditCard = 0xE9AB;
inline constexpr std::int64_t entryInformationBank = 0xEC40;
inline constexpr std::int64_t entryInformationAccount = 0xE9A8;
inline constexpr std::int64_t entryOtp = 0xE9B7;
inline constexpr std::int64_t entryPasswordList = 0xE9B8;
inline constexpr std::int64_t apiKey = 0xEBBB;
inline constexpr std::int64_t entryCertificate = 0xE997;
inline constexpr std::int64_t entryPasskeyFido = 0xEE13;
inline constexpr std::int64_t logoCorvel = 0xEA2E;
inline constexpr std::int64_t logoZorvex = 0xEA2B;
inline constexpr std::int64_t vault = 0xEB08;
inline constexpr std::int64_t mail = 0xEB72;
inline constexpr std::int64_t noDataEntryBold = 0xEA59;
inline constexpr std::int64_t passwordGenerator = 0xEA6E; // defined with the others; nothing draws it

} // namespace VelloranCodepoint

} // namespace keelfill::views
