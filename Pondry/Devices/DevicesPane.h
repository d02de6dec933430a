#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace pondry {

class AppModel;
class DeviceSync;
class DirectLink;
class NearbyPairRow;

// The Devices settings pane: this computer's name and whether received files become shelves,
// the paired devices with their reach and Forget, and pairing: the code to show another
// computer, with the pairing address as a QR code, and a row per device nearby to type its code.
class DevicesPane : public QWidget
{
    Q_OBJECT

public:
    DevicesPane(AppModel &model, DeviceSync &sync, QWidget *parent = nullptr);

    // The QR code of the text, one pixel a module scaled by eight, with no quiet zone; none when
    // the text cannot be encoded.
    static std::optional<QImage> qrCodeImage(const QString &text);

private:
    void refreshSettings();
    void refreshPaired();
    void refreshCode();
    void refreshNearby();
    void saveName(const QString &name);

    AppModel &m_model;
    DeviceSync &m_sync;
    DirectLink &m_link;
    QLineEdit *m_name = nullptr;
    QCheckBox *m_receive = nullptr;
    QVBoxLayout *m_pairedRows = nullptr;
    QLabel *m_code = nullptr;
    QLabel *m_validUntil = nullptr;
    QWidget *m_qrRow = nullptr;
    class QrCodePlate *m_qr = nullptr;
    QVBoxLayout *m_nearbyRows = nullptr;
    QMap<QString, NearbyPairRow *> m_nearby;
};

} // namespace pondry
