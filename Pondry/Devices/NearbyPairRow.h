#pragma once

#include "DeviceLink/DirectLink.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pondry {

// One device that is nearby and not paired: its name, a field for the code it shows, "Pair",
// and under them why the last pairing failed. The typed code and the message live as long as
// the row.
class NearbyPairRow : public QWidget
{
    Q_OBJECT

public:
    NearbyPairRow(DirectLink &link, const DirectLink::Nearby &nearby, QWidget *parent = nullptr);

    const DirectLink::Nearby &nearby() const { return m_nearby; }
    // The name may change while the row is shown; the typed code stays.
    void setNearby(const DirectLink::Nearby &nearby);

    // "Pair" is offered once the text holds exactly six number characters, whatever else it holds.
    static bool canPair(const QString &code);
    // What is sent: the code without the spaces and tabs around it, inner characters as typed.
    static QString trimmedCode(const QString &code);
    // The symbol for a nearby device of a kind: unlike the paired list, an unknown kind is a phone.
    static QString symbolForKind(const QString &kind);

private:
    void pair();

    DirectLink &m_link;
    DirectLink::Nearby m_nearby;
    QLabel *m_icon = nullptr;
    class PeerNameLabel *m_name = nullptr;
    QLineEdit *m_code = nullptr;
    QPushButton *m_pair = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace pondry
