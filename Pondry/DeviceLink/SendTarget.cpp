/*
 * Gives a device's nearby state as translated text and orders a list of devices for display.
 * Sorting builds a comparison key for each name once, sorts pairs of key and device, then writes
 * the devices back into the caller's list.
 */
#include "Pondry/DeviceLink/SendTarget.h"

#include <QCoreApplication>

#include <algorithm>
#include <string>

namespace pondry {

QString SendTarget::statusLabel() const
{
    return nearby ? QCoreApplication::translate("SendTarget", "Nearby")
                  : QCoreApplication::translate("SendTarget", "Not nearby");
}

void sortSendTargets(QList<SendTarget> &targets)
{
    // QString compares UTF-16 code units, which puts characters above the surrogates
    // (U+E000–U+FFFF) after those beyond U+FFFF; scalar order needs UTF-32.
    auto key = [](const QString &name) {
        const QList<uint> scalars = name.normalized(QString::NormalizationForm_C).toUcs4();
        return std::u32string(scalars.begin(), scalars.end());
    };
    QList<std::pair<std::u32string, SendTarget>> keyed;
    keyed.reserve(targets.size());
    for (const SendTarget &target : std::as_const(targets))
        keyed.append({key(target.name), target});
    // The stable sort keeps devices with equal keys in their given order. By scalar value U+FF21
    // comes before U+1F600, whereas in UTF-16 the latter's first unit, 0xD83D, would put it ahead.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.second.nearby != b.second.nearby)
            return a.second.nearby;
        return a.first < b.first;
    });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        targets[i] = keyed[i].second;
}

} // namespace pondry
