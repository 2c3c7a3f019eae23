/*
 * Turns one strict internet date-time into epoch milliseconds. A Cursor walks the text left to
 * right, and each field is read as fixed-width digits and range-checked, with the day checked
 * against its month and leap year. The civil date then becomes a day count and the zone offset is
 * taken away. Any deviation, trailing text included, gives nothing rather than a partial value.
 */
#include "autofill/connectivity/InternetDateTime.h"

namespace keelfill::InternetDateTime {

namespace {

struct Cursor {
    std::string_view text;
    std::size_t at = 0;

    bool done() const { return at == text.size(); }
    // Advances only on a match, so a failed take leaves the cursor where it was.
    bool take(char c) {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // Exactly n ASCII digits.
    std::optional<int> digits(int n) {
        // A short or non-digit run returns nothing; the cursor may already have moved, but parse
        // gives up in that case anyway.
        int value = 0;
        for (int i = 0; i < n; ++i) {
            if (at >= text.size() || text[at] < '0' || text[at] > '9')
                return std::nullopt;
            value = value * 10 + (text[at++] - '0');
        }
        return value;
    }
};

bool isLeap(int year) {
    // Divisible by 4 but not by 100, unless also by 400: 1900 is not leap, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysIn(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March so the leap day falls at a year's end; era splits time into
    // 400-year cycles of 146097 days, and subtracting 719468 makes 1970-01-01 day 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

std::optional<std::int64_t> parse(std::string_view text) {
    Cursor c{text};
    const auto year = c.digits(4);
    if (!year || !c.take('-'))
        return std::nullopt;
    const auto month = c.digits(2);
    if (!month || *month < 1 || *month > 12 || !c.take('-'))
        return std::nullopt;
    const auto day = c.digits(2);
    if (!day || *day < 1 || *day > daysIn(*year, *month) || !c.take('T'))
        return std::nullopt;
    const auto hour = c.digits(2);
    if (!hour || *hour > 23 || !c.take(':'))
        return std::nullopt;
    const auto minute = c.digits(2);
    if (!minute || *minute > 59 || !c.take(':'))
        return std::nullopt;
    const auto second = c.digits(2);
    // 60 is rejected, so a leap second fails to parse.
    if (!second || *second > 59)
        return std::nullopt;

    int millis = 0;
    if (c.take('.')) {
        // The first digit weighs 100 ms, then 10, then 1; after three digits scale is 0, so ".250"
        // gives 250 and ".2509" also gives 250.
        int scale = 100;
        int count = 0;
        while (!c.done() && text[c.at] >= '0' && text[c.at] <= '9') {
            millis += (text[c.at] - '0') * scale;
            scale /= 10;
            ++c.at;
            ++count;
        }
        if (count == 0)
            return std::nullopt;
    }

    int offsetMinutes = 0;
    // "Z" leaves the offset at zero.
    if (c.take('Z')) {
    } else if (!c.done() && (text[c.at] == '+' || text[c.at] == '-')) {
        const int sign = text[c.at++] == '-' ? -1 : 1;
        const auto offsetHours = c.digits(2);
        if (!offsetHours || *offsetHours > 23 || !c.take(':'))
            return std::nullopt;
        const auto offsetMins = c.digits(2);
        if (!offsetMins || *offsetMins > 59)
            return std::nullopt;
        // The sign applies to the whole offset: "+01:00" gives 60 and "-05:30" gives -330.
        offsetMinutes = sign * (*offsetHours * 60 + *offsetMins);
    } else {
        return std::nullopt;
    }
    if (!c.done())
        return std::nullopt;

    // Local time minus the offset is UTC: 01:00:00 at "+01:00" on day 0 gives 3600 - 3600 = 0,
    // then 0 ms.
    const std::int64_t seconds = daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second -
                                 static_cast<std::int64_t>(offsetMinutes) * 60;
    return seconds * 1000 + millis;
}

} // namespace keelfill::InternetDateTime
