// The UIDs kept for stored events by their ids: the program's own as bytes, any other as text.
#include "icalendar/keptuidtable.h"

#include <algorithm>
#include <optional>

namespace {

// What the program's own UIDs start with; 32 lowercase hexadecimal digits follow.
constexpr QByteArrayView OwnStart = "velmorin-";

int digitValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    return digit >= 'a' && digit <= 'f' ? digit - 'a' + 10 : -1;
}

// The 16 bytes of a UID of the program's own shape, which give it back exactly; none for any other.
std::optional<std::array<quint8, 16>> ownDigits(const QByteArray &uid)
{
    if (uid.size() != OwnStart.size() + 32 || !uid.startsWith(OwnStart))
        return std::nullopt;
    std::array<quint8, 16> digits{};
    for (std::size_t n = 0; n < digits.size(); ++n) {
        const int high = digitValue(uid[OwnStart.size() + 2 * qsizetype(n)]);
        const int low = digitValue(uid[OwnStart.size() + 2 * qsizetype(n) + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        digits[n] = quint8(high << 4 | low);
    }
    return digits;
}

} // namespace

void KeptUids::keep(int id, const QByteArray &uid)
{
    if (const std::optional<std::array<quint8, 16>> digits = ownDigits(uid))
        own_.push_back({id, *digits});
    else
        others_.emplace_back(id, uid);
}

void KeptUids::sortById()
{
    std::sort(own_.begin(), own_.end(), [](const OwnUid &a, const OwnUid &b) { return a.id < b.id; });
    std::sort(others_.begin(), others_.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
}

QByteArray KeptUids::uidOf(int id) const
{
    const auto own = std::lower_bound(own_.cbegin(), own_.cend(), id,
                                      [](const OwnUid &kept, int wanted) { return kept.id < wanted; });
    if (own != own_.cend() && own->id == id) {
        const QByteArrayView digits(reinterpret_cast<const char *>(own->digits.data()), qsizetype(own->digits.size()));
        return OwnStart.toByteArray() + digits.toByteArray().toHex();
    }
    const auto other = std::lower_bound(others_.cbegin(), others_.cend(), id,
                                        [](const auto &kept, int wanted) { return kept.first < wanted; });
    return other != others_.cend() && other->first == id ? other->second : QByteArray();
}
