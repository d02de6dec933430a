/*
 * Builds the settings page for taking screenshots and for watching the desktop's own. Edits are
 * written to AppSettings as they are made, and the callbacks given to onRefresh() carry the stored
 * values back into the controls, so the settings stay the one source of what is shown. Those
 * callbacks must not look like user input, or a refresh would write settings again. Captures, the
 * choice of the save folder and the reset are passed on to the ScreenshotController, and the setup
 * assistant is opened through ShellServices.
 */
#include "Watchers/ScreenshotsPane.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/ShellServices.h"
#include "Settings/ShortcutRecorder.h"
#include "Watchers/FolderMonitoringPane.h"
#include "Watchers/ScreenshotController.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>

#include <array>

namespace pondry {

namespace {

// A path on one line, shortened in the middle when the row is too narrow; the whole path is
// its tooltip.
class PathLabel : public QLabel
{
public:
    PathLabel()
    {
        setTextFormat(Qt::PlainText);
        // The path's length is left out of the layout, so a long one is shortened instead of
        // widening the page. The minimum width keeps a little of it visible.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(60);
    }

    void setPath(const QString &path)
    {
        // The label holds the full text; shortening happens only while painting, so a resize needs
        // no new call.
        setText(path);
        setToolTip(path);
    }

protected:
    // Replaces QLabel's own painting, which would cut off a long text at the edge. The text is
    // fitted to the current width on each paint, so "~/Pictures/Screenshots" may appear as
    // "~/Pict…shots" in a narrow row and in full in a wide one.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(contentsRect(), Qt::AlignRight | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width()));
    }
};

// The path gets the width that title and button leave over. The button may be null for a row that
// only informs; the row takes ownership of what is put into it.
QWidget *pathRow(const QString &title, QLabel *path, QPushButton *button)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    layout->addWidget(path, 1);
    if (button)
        layout->addWidget(button);
    return row;
}

QWidget *leadingButton(QPushButton *button)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    // Without the stretch the button would be spread over the whole width of the row.
    layout->addStretch(1);
    return row;
}

// Pairs each keyboard action with the mode it captures in. The order here is the order of the rows
// on the page, and the array size has to grow with the list.
const std::array<std::pair<KeyboardAction::Value, ScreenshotControllerInterface::Mode>, 3> &captureCommands()
{
    static const std::array<std::pair<KeyboardAction::Value, ScreenshotControllerInterface::Mode>, 3> commands{{
        {KeyboardAction::captureArea, ScreenshotControllerInterface::Mode::area},
        {KeyboardAction::captureWindow, ScreenshotControllerInterface::Mode::window},
        {KeyboardAction::captureScreen, ScreenshotControllerInterface::Mode::screen},
    }};
    return commands;
}

} // namespace

// The order of the calls below is the order on the page: what is added after a section starts
// belongs to that section.
ScreenshotsPane::ScreenshotsPane(AppModel &model, ScreenshotController &controller, ShellServices &services,
                                 AlertPresenter &alerts, QWidget *parent)
    : SettingsForm(model, parent)
    , m_controller(controller)
    , m_services(services)
    , m_alerts(alerts)
{
    using S = AppSettings;

    // Screen recording is always allowed on X11, so there is no permission row here.
    addSection();
    addSwitch(tr("Capture screenshots with Pondry"), QStringLiteral("screenshotsEnabled"),
              settingsField(&S::screenshotsEnabled));
    addNote(tr("Each capture lands on a shelf, ready to drag into a message or document."));

    addSection(tr("Capture"));
    ShellServices *shell = &m_services;
    // The hot-key centre is looked up on each call instead of once, so it may be set or replaced
    // after the pane is built. The services have to outlive the recorders.
    const auto hotKeys = [shell]() -> HotKeyCenterInterface * { return shell->hotKeys; };
    for (const auto &[value, mode] : captureCommands()) {
        const KeyboardAction action(value);
        auto *controls = new QWidget;
        auto *layout = new QHBoxLayout(controls);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto *recorder = new ShortcutRecorder(hotKeys);
        recorder->setObjectName(action.rawValue());
        // Stored as typed: the hot-key centre skips what it cannot grab.
        recorder->setOnChange([this, action](const std::optional<KeyCombo> &combo) {
            // A cleared shortcut is stored as a missing entry, not as an empty one; the refresh
            // below reads it back the same way.
            change([&](AppSettings &s) {
                if (combo)
                    s.shortcuts.insert(action.rawValue(), *combo);
                else
                    s.shortcuts.remove(action.rawValue());
            });
        });
        layout->addWidget(recorder);
        auto *capture = new QPushButton(tr("Capture"));
        capture->setObjectName(QStringLiteral("capture:") + action.rawValue());
        // The mode is copied under its own name because a structured binding cannot be captured
        // directly before C++20.
        connect(capture, &QPushButton::clicked, this, [this, mode = mode] { m_controller.capture(mode); });
        layout->addWidget(capture);
        addRow(action.title(), controls);
        // The refresh callback finds the recorders through this map, so a recorder left out of it
        // would not follow the settings.
        m_recorders.insert(action, recorder);
    }
    onRefresh([this] {
        const QMap<QString, KeyCombo> &shortcuts = settingsNow().shortcuts;
        for (auto it = m_recorders.cbegin(); it != m_recorders.cend(); ++it) {
            const auto stored = shortcuts.constFind(it.key().rawValue());
            // Recorders without a stored shortcut are set too, which clears one whose shortcut was
            // removed elsewhere.
            it.value()->setCombo(stored == shortcuts.constEnd() ? std::nullopt : std::optional<KeyCombo>(*stored));
        }
    });
    addSwitch(tr("Add capture commands to the tray menu"), QStringLiteral("screenshotShowInMenu"),
              settingsField(&S::screenshotShowInMenu));

    addSection(tr("Destination"));
    // PathLabel is local to this source file, so the header cannot name it. The refresh callback
    // therefore captures the typed pointer to reach setPath().
    auto *saveLabel = new PathLabel;
    m_saveFolder = saveLabel;
    m_saveFolder->setObjectName(QStringLiteral("saveFolder"));
    auto *choose = new QPushButton(tr("Choose Folder…"));
    choose->setObjectName(QStringLiteral("chooseSaveFolder"));
    connect(choose, &QPushButton::clicked, this, [this] { m_controller.chooseSaveFolder(); });
    addWidget(pathRow(tr("Save to"), m_saveFolder, choose));
    onRefresh([this, saveLabel] { saveLabel->setPath(saveFolderText()); });
    addPicker<S::ScreenshotDistribution>(tr("Put screenshots on"), QStringLiteral("screenshotDistribution"),
                                         settingsField(&S::screenshotDistribution),
                                         {{tr("A new shelf each time"), S::ScreenshotDistribution::newShelf},
                                          {tr("One shared shelf"), S::ScreenshotDistribution::sameShelf}});
    addNote(tr("A shared shelf collects every screenshot until you close it. The next one after that starts a fresh "
               "shelf."));
    addSwitch(tr("Also copy the image"), QStringLiteral("screenshotCopyToClipboard"),
              settingsField(&S::screenshotCopyToClipboard));

    addSection(tr("Options"));
    QList<QPair<QString, S::ScreenshotFormat>> formats;
    // The choices come from the enum itself, so a format added there shows up here without a
    // change. Each is labelled with its stored name in capitals.
    for (S::ScreenshotFormat format : json::allCases<S::ScreenshotFormat>())
        formats.append({json::toString(format).toUpper(), format});
    addPicker<S::ScreenshotFormat>(tr("File format"), QStringLiteral("screenshotFormat"),
                                   settingsField(&S::screenshotFormat), formats);
    addSwitch(tr("Capture windows without their shadow"), QStringLiteral("screenshotExcludeShadows"),
              settingsField(&S::screenshotExcludeShadows));
    m_prefix = new QLineEdit;
    m_prefix->setObjectName(QStringLiteral("screenshotPrefix"));
    m_prefix->setMinimumWidth(220);
    // textEdited is sent for typing but not for setText(), so the refresh below does not store the
    // text again. Each keystroke is stored as it stands, without cleaning.
    connect(m_prefix, &QLineEdit::textEdited, this,
            [this](const QString &text) { change([&](AppSettings &s) { s.screenshotPrefix = text; }); });
    addRow(tr("File name prefix"), m_prefix);
    onRefresh([this] {
        // Setting the same text again would move the cursor of someone typing.
        if (m_prefix->text() != settingsNow().screenshotPrefix)
            m_prefix->setText(settingsNow().screenshotPrefix);
    });
    auto *restore = new QPushButton(tr("Restore Defaults…"));
    restore->setObjectName(QStringLiteral("restoreDefaults"));
    connect(restore, &QPushButton::clicked, this, &ScreenshotsPane::confirmRestoreDefaults);
    addWidget(leadingButton(restore));

    addSection(tr("System Screenshots"));
    m_monitoring = new QCheckBox(tr("Show new screenshots the desktop saves (Print Screen) in a shelf"));
    m_monitoring->setObjectName(QStringLiteral("screenshotMonitoring"));
    // toggled is also sent when the code changes the box, which is why the refresh below blocks
    // its signals.
    connect(m_monitoring, &QCheckBox::toggled, this, &ScreenshotsPane::setMonitoring);
    addWidget(m_monitoring);
    auto *watchingLabel = new PathLabel;
    m_watching = watchingLabel;
    m_watching->setObjectName(QStringLiteral("watching"));
    addWidget(pathRow(tr("Watching"), m_watching, nullptr));
    onRefresh([this, watchingLabel] {
        // Without this, setChecked() would run setMonitoring() during a refresh, which could write
        // settings or open the assistant. The block ends with the callback.
        const QSignalBlocker blocker(m_monitoring);
        m_monitoring->setChecked(settingsNow().screenshotMonitoring);
        watchingLabel->setPath(watchingText());
    });
    auto *setUp = new QPushButton(tr("Set Up Again…"));
    setUp->setObjectName(QStringLiteral("setUpAgain"));
    connect(setUp, &QPushButton::clicked, this, &ScreenshotsPane::presentSetup);
    addWidget(leadingButton(setUp));
}

QString ScreenshotsPane::saveFolderText() const
{
    return abbreviatedPath(m_controller.saveFolder(), QDir::homePath());
}

QString ScreenshotsPane::watchingText() const
{
    return abbreviatedPath(m_controller.monitoredFolder(), QDir::homePath());
}

void ScreenshotsPane::setMonitoring(bool on)
{
    // Watching cannot be switched on before a folder has been set up. With an empty path the click
    // stores nothing: refresh() puts the box back to the stored "off" and the assistant opens.
    // Switching off, or on with a path stored, goes straight to the settings.
    if (on && settingsNow().screenshotMonitorPath.isEmpty()) {
        // The switch stays off until the assistant turns watching on.
        refresh();
        presentSetup();
        return;
    }
    change([on](AppSettings &s) { s.screenshotMonitoring = on; });
}

void ScreenshotsPane::confirmRestoreDefaults()
{
    Alert alert;
    alert.message = tr("Reset screenshot settings?");
    alert.informativeText = tr("Every option on this page, including the save folder, goes back to its original value.");
    alert.buttons = {tr("Restore Defaults"), tr("Cancel")};
    // The first button has index 0; any other answer leaves the settings untouched.
    if (m_alerts.run(alert) == 0)
        m_controller.restoreDefaults();
}

void ScreenshotsPane::presentSetup()
{
    // The callback is optional, and without it the request does nothing. The window is asked for
    // by name, so this pane neither creates nor owns the assistant.
    if (m_services.presentWindow)
        m_services.presentWindow(QStringLiteral("screenshot-setup"));
}

} // namespace pondry
