/*
 * Turns numbers and dates into display text; sizes are scaled first, then grouped, and the unit
 * goes through the translation last.
 */
#include "app/SizeText.h"

#include "app/LangFiles.h"

namespace kvarn {

QString GroupDigits(std::uint64_t n) {
    QString digits = QString::number(n);
    // Goes from right to left so an insertion never shifts a position still to come: 1234567 gets
    // commas at 4, then at 1.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return digits;
}

QString SizeText(std::uint64_t n) {
    static const char *const units[] = {"", " KB", " MB", " GB"};
    int shifts = 0;
    while (n > 50000 && shifts < 3) {
        n >>= 10;
        ++shifts;
    }
    const QString text = GroupDigits(n);
    return shifts == 0 ? text : text + TranslateText(QString::fromLatin1(units[shifts]));
}

int RatioPercent(std::uint64_t packed, std::uint64_t unpacked) {
    if (unpacked == 0) return 0;
    // Sizes of 4 GB and more would overflow packed * 100: scale them down first.
    while (packed > (UINT64_MAX - unpacked) / 200) {
        packed >>= 1;
        unpacked >>= 1;
    }
    if (unpacked == 0) return 0;
    // Adding half the divisor rounds to nearest: 2 of 3 gives (400 + 3) / 6 = 67.
    return static_cast<int>((packed * 200 + unpacked) / (2 * unpacked));
}

QString ListDateText(TDateTime dt) {
    int y, mo, d, h, mi, s;
    DecodeDateTime(dt, y, mo, d, h, mi, s);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", y, mo, d, h, mi);
}

} // namespace kvarn
