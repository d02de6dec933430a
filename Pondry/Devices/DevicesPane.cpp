/*
 * Builds the pane once and then lets signals keep it current. Controls write to the shared
 * settings or ask the sync and the link to act, and what they change comes back through a signal
 * to one of four refresh methods, which read the model, the sync or the link afresh. Paired rows
 * are rebuilt from nothing at each refresh, while nearby rows are reused by device id because the
 * user may be typing in them. Object names given to the controls and rows are how code outside the
 * pane finds them.
 */
#include "Devices/DevicesPane.h"

#include "Common/AppModel.h"
#include "Common/ButtonStyle.h"
#include "Common/FormSection.h"
#include "Common/Palette.h"
#include "Common/SymbolIcon.h"
#include "Common/TextStyle.h"
#include "DeviceLink/DirectLink.h"
#include "Devices/DeviceSync.h"
#include "Devices/NearbyPairRow.h"
#include "Devices/PeerNameLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <qrencode.h>

#include <memory>

namespace pondry {

namespace {

constexpr int iconSize = 16;
constexpr int qrSide = 132;
constexpr int qrPadding = 6;
constexpr qreal qrCornerRadius = 8;

} // namespace

// The QR code on a white rounded plate, drawn without smoothing so modules stay sharp at any
// scale of the screen.
class QrCodePlate : public QWidget
{
public:
    explicit QrCodePlate(QWidget *parent)
        : QWidget(parent)
    {
        // The padding lies on both sides, so the plate is 132 + 2 * 6 = 144 units square. The
        // image carries no margin of its own, and this white rim is what sets it off from the
        // pane.
        setFixedSize(qrSide + 2 * qrPadding, qrSide + 2 * qrPadding);
    }
    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Antialiasing is for the plate's round corners. The image below is scaled to 132 units
        // whatever its module count, and smoothing there would blur the module edges into grey.
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), qrCornerRadius, qrCornerRadius);
        painter.fillPath(plate, Qt::white);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(qrPadding, qrPadding, qrSide, qrSide), m_image);
    }

private:
    QImage m_image;
};

// Encodes the UTF-8 bytes of the text. Version 0 lets libqrencode pick the smallest symbol that
// fits at error correction level M, so a longer text gives more modules and a larger image. The
// library returns null when it cannot encode the input, and the unique_ptr frees the symbol on
// each way out.
std::optional<QImage> DevicesPane::qrCodeImage(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    const int width = code->width;
    QImage modules(width, width, QImage::Format_Mono);
    modules.setColor(0, qRgb(255, 255, 255));
    modules.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < width; ++y) {
        // The library stores one byte a module, row after row, and the lowest bit says whether the
        // module is dark; the other bits describe its role and must be masked off. With a width of
        // 25, the module at x 3, y 2 is byte 2 * 25 + 3 = 53.
        for (int x = 0; x < width; ++x)
            modules.setPixel(x, y, (code->data[y * width + x] & 1) ? 1 : 0);
    }
    // Fast transformation repeats pixels instead of blending them, so modules stay pure black or
    // white. A symbol 21 modules wide becomes 168 pixels wide.
    return modules.scaled(width * 8, width * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Lays out the three sections from top to bottom, connects the signals, then fills in the
// contents. The refresh methods use the member widgets without checking them, so those must exist
// before the first refresh runs.
DevicesPane::DevicesPane(AppModel &model, DeviceSync &sync, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_sync(sync)
    , m_link(sync.link())
{
    auto *outer = new QVBoxLayout(this);

    // The grouped style of the other panes; widgets made below move onto each section's plate
    // when they are laid out there.
    QWidget *thisComputer = this;
    QVBoxLayout *thisLayout = FormSection::append(outer, tr("This Computer"));
    auto *nameRow = new QHBoxLayout;
    auto *nameLabel = new QLabel(tr("Name"), thisComputer);
    m_name = new QLineEdit(thisComputer);
    m_name->setObjectName(QStringLiteral("deviceName"));
    nameLabel->setBuddy(m_name);
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(m_name, 1);
    thisLayout->addLayout(nameRow);
    // Typing saves the name; only Return announces it, by starting the link again.
    connect(m_name, &QLineEdit::textEdited, this, &DevicesPane::saveName);
    // The link takes its name from the settings when it starts, so the text is saved before
    // start() is called.
    connect(m_name, &QLineEdit::returnPressed, this, [this] {
        saveName(m_name->text());
        m_sync.start();
    });
    m_receive = new QCheckBox(tr("Receive files from my other devices"), thisComputer);
    m_receive->setObjectName(QStringLiteral("receiveFromDevices"));
    // This signal also fires when code changes the box, which is why refreshSettings blocks it.
    // The whole settings value is copied and one field changed, so the other settings are kept
    // when it is written back.
    connect(m_receive, &QCheckBox::toggled, this, [this](bool on) {
        AppSettings settings = m_model.settings();
        settings.receiveFromDevices = on;
        m_model.setSettings(settings);
    });
    thisLayout->addWidget(m_receive);

    // refreshPaired deletes whatever this layout holds, so nothing permanent may be added to it.
    m_pairedRows = FormSection::append(outer, tr("My Devices"));

    QWidget *pairing = this;
    QVBoxLayout *pairingLayout = FormSection::append(outer, tr("Pair another computer"));
    auto *codeRow = new QHBoxLayout;
    auto *show = new QPushButton(tr("Show Pairing Code"), pairing);
    show->setObjectName(QStringLiteral("showPairingCode"));
    // The click yields no code here. The sync announces it with pairCodeChanged, and refreshCode
    // then reads it.
    connect(show, &QPushButton::clicked, &m_sync, &DeviceSync::showPairingCode);
    m_code = TextStyle::label({}, TextStyle::Style::title2, TextStyle::Tone::primary, true, pairing);
    m_code->setObjectName(QStringLiteral("pairCode"));
    QFont mono = m_code->font();
    mono.setFamily(QStringLiteral("monospace"));
    // The hint and the fixed pitch steer Qt to another fixed-width font where no family has the
    // name asked for.
    mono.setStyleHint(QFont::Monospace);
    mono.setFixedPitch(true);
    m_code->setFont(mono);
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_validUntil = TextStyle::label({}, TextStyle::Style::caption, TextStyle::Tone::secondary, false, pairing);
    m_validUntil->setObjectName(QStringLiteral("validUntil"));
    codeRow->addWidget(show);
    codeRow->addSpacing(8);
    codeRow->addWidget(m_code);
    codeRow->addWidget(m_validUntil, 0, Qt::AlignBaseline);
    codeRow->addStretch();
    pairingLayout->addLayout(codeRow);

    // The plate and its texts share one parent widget so that refreshCode can show or hide them
    // together.
    m_qrRow = new QWidget(pairing);
    m_qrRow->setObjectName(QStringLiteral("qrRow"));
    auto *qrLayout = new QHBoxLayout(m_qrRow);
    qrLayout->setContentsMargins(0, 4, 0, 4);
    qrLayout->setSpacing(14);
    m_qr = new QrCodePlate(m_qrRow);
    m_qr->setObjectName(QStringLiteral("qrCode"));
    qrLayout->addWidget(m_qr, 0, Qt::AlignTop);
    auto *qrTexts = new QVBoxLayout;
    qrTexts->setSpacing(6);
    qrTexts->addWidget(TextStyle::label(tr("Another Computer"), TextStyle::Style::headline, TextStyle::Tone::primary,
                                        false, m_qrRow));
    for (const QString &text :
         {tr("Open Pondry Settings \u203a My Devices there, pick this computer under Nearby and type the code."),
          tr("The QR code holds the pairing address: this code and this computer's identity.")}) {
        QLabel *label = TextStyle::label(text, TextStyle::Style::callout, TextStyle::Tone::secondary, false, m_qrRow);
        label->setWordWrap(true);
        qrTexts->addWidget(label);
    }
    qrTexts->addStretch();
    qrLayout->addLayout(qrTexts, 1);
    pairingLayout->addWidget(m_qrRow);

    // A layout of its own lets refreshNearby empty and refill the rows without touching the code
    // above or the note below.
    m_nearbyRows = new QVBoxLayout;
    pairingLayout->addLayout(m_nearbyRows);
    QLabel *note = TextStyle::label(tr("Files go straight from computer to computer over your local network, "
                                       "encrypted, without any server. Both computers need Pondry open on the "
                                       "same network."),
                                    TextStyle::Style::caption, TextStyle::Tone::secondary, false, pairing);
    note->setWordWrap(true);
    pairingLayout->addWidget(note);
    outer->addStretch();

    connect(&m_model, &AppModel::settingsChanged, this, &DevicesPane::refreshSettings);
    // One loop can serve the three signals because they have the same member function type, which
    // the braced list needs.
    for (auto signal : {&DirectLink::trustedChanged, &DirectLink::connectedChanged, &DirectLink::discoveredChanged})
        connect(&m_link, signal, this, &DevicesPane::refreshPaired);
    connect(&m_link, &DirectLink::nearbyChanged, this, &DevicesPane::refreshNearby);
    connect(&m_sync, &DeviceSync::pairCodeChanged, this, &DevicesPane::refreshCode);
    // Signals report later changes, not the present state, so each part is read once here.
    refreshSettings();
    refreshPaired();
    refreshCode();
    refreshNearby();
}

// Stores the text as it stands, without trimming or checking it, and leaves the other settings as
// they were. The running link is not restarted from here.
void DevicesPane::saveName(const QString &name)
{
    AppSettings settings = m_model.settings();
    settings.deviceName = name;
    m_model.setSettings(settings);
}

void DevicesPane::refreshSettings()
{
    const AppSettings &settings = m_model.settings();
    // While the user types, saveName has already stored the same text, so the field is left alone.
    // Setting it again would move the cursor to the end in the middle of a word.
    if (m_name->text() != settings.deviceName) {
        const QSignalBlocker blocker(m_name);
        m_name->setText(settings.deviceName);
    }
    // Without the blocker, setChecked would emit toggled and write the settings again from within
    // their own change.
    const QSignalBlocker blocker(m_receive);
    m_receive->setChecked(settings.receiveFromDevices);
}

// Throws the old rows away and builds new ones from the link's current targets. That is affordable
// because a paired row holds no input from the user. With no targets, a single label takes the
// place of the rows.
void DevicesPane::refreshPaired()
{
    // takeAt hands over the layout item but not its widget, so both are deleted here. Deleting the
    // item alone would leave the old row on the pane.
    while (QLayoutItem *item = m_pairedRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QList<SendTarget> targets = m_link.sendTargets();
    sortSendTargets(targets);
    if (targets.isEmpty()) {
        QLabel *empty = TextStyle::label(tr("No paired devices yet."), TextStyle::Style::body,
                                         TextStyle::Tone::secondary, false);
        empty->setObjectName(QStringLiteral("noPairedDevices"));
        m_pairedRows->addWidget(empty);
        return;
    }
    for (const SendTarget &target : std::as_const(targets)) {
        // The row needs no parent yet; addWidget below gives it one.
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("paired:") + target.id);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *icon = new QLabel(row);
        icon->setFixedSize(iconSize, iconSize);
        icon->setPixmap(SymbolIcon::pixmap(DeviceSync::symbolForKind(target.kind), iconSize,
                                           palette().color(QPalette::WindowText), devicePixelRatioF()));
        auto *name = new PeerNameLabel(row);
        name->setName(target.name);
        name->setObjectName(QStringLiteral("name"));
        QLabel *status = TextStyle::label(target.statusLabel(), TextStyle::Style::caption,
                                          target.nearby ? TextStyle::Tone::primary : TextStyle::Tone::secondary,
                                          false, row);
        status->setObjectName(QStringLiteral("status"));
        if (target.nearby) {
            // Changing one colour in a copy of the label's palette keeps the rest of its look. The
            // green is resolved against that same palette.
            QPalette statusPalette = status->palette();
            statusPalette.setColor(QPalette::WindowText, Palette::green().resolve(statusPalette));
            status->setPalette(statusPalette);
        }
        auto *forget = new QPushButton(tr("Forget"), row);
        forget->setObjectName(QStringLiteral("forget"));
        ButtonStyle::link(forget);
        const QString id = target.id;
        connect(forget, &QPushButton::clicked, this, [this, id] { m_link.forget(id); });
        layout->addWidget(icon);
        layout->addSpacing(2);
        layout->addWidget(name, 1);
        layout->addWidget(status);
        layout->addWidget(forget);
        m_pairedRows->addWidget(row);
    }
}

// Shows the sync's last code and its expiry in local time, or hides both when no code was made. An
// expired code is still shown, since the sync keeps it.
void DevicesPane::refreshCode()
{
    const std::optional<DirectLink::PairCode> &code = m_sync.pairCode();
    m_code->setVisible(code.has_value());
    m_validUntil->setVisible(code.has_value());
    // The QR row starts hidden and is shown at the very end, so a missing address or a failed
    // encoding leaves the code readable alone instead of beside an old QR image.
    m_qrRow->setVisible(false);
    if (!code)
        return;
    m_code->setText(code->code);
    m_validUntil->setText(
        tr("valid until %1").arg(QLocale().toString(code->expires.toLocalTime().time(), QLocale::ShortFormat)));
    const std::optional<QUrl> address = m_sync.pairingURL(code->code);
    if (!address)
        return;
    const std::optional<QImage> image = qrCodeImage(address->toString(QUrl::FullyEncoded));
    if (!image)
        return;
    m_qr->setImage(*image);
    m_qrRow->setVisible(true);
}

// Matches the devices now nearby with the existing rows by id. With rows for B and C and the link
// listing A, B, A, the row of B is reused with its typed code, A gets a new row, the second A is
// skipped, C is deleted, and the layout ends up as A, B.
void DevicesPane::refreshNearby()
{
    const QList<DirectLink::Nearby> devices = m_link.nearby();
    QMap<QString, NearbyPairRow *> kept;
    for (const DirectLink::Nearby &device : devices) {
        if (kept.contains(device.id))
            continue;
        // Taking the row out of the old map leaves there just the rows whose devices are gone,
        // which are deleted below.
        NearbyPairRow *row = m_nearby.take(device.id);
        if (row)
            row->setNearby(device);
        else
            row = new NearbyPairRow(m_link, device);
        row->setObjectName(QStringLiteral("nearby:") + device.id);
        kept.insert(device.id, row);
    }
    // Rows of devices that left go with their typed codes.
    qDeleteAll(m_nearby);
    m_nearby = kept;
    // Unlike in refreshPaired, only the layout items are deleted; the widgets are the kept rows
    // and go back in below.
    while (QLayoutItem *item = m_nearbyRows->takeAt(0))
        delete item;
    for (const DirectLink::Nearby &device : devices) {
        NearbyPairRow *row = m_nearby.value(device.id);
        // The map is sorted by id, so the link's list is walked again to get its order. The
        // indexOf check keeps a device listed twice from being added twice.
        if (row && m_nearbyRows->indexOf(row) < 0)
            m_nearbyRows->addWidget(row);
    }
}

} // namespace pondry
