#pragma once

#include <QList>
#include <QString>

namespace pondry {

// A trusted device as the Send to Device menus and the Devices pane list it.
struct SendTarget
{
    QString id;
    QString name;
    QString kind;
    bool nearby = false;

    QString statusLabel() const; // "Nearby" / "Not nearby"
    friend bool operator==(const SendTarget &, const SendTarget &) = default;
};

// Reachable devices first, then by name (Unicode scalar order after canonical normalisation,
// case-sensitive); equal names keep their order.
void sortSendTargets(QList<SendTarget> &targets);

} // namespace pondry
