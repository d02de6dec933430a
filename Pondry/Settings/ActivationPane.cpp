/*
 * Builds the settings pane for the ways a shelf can be opened during a drag, and for the list of
 * applications in which shaking is ignored. Most controls are bound to a settings field as they
 * are created. The application list is handled by hand: adding and removing change the stored
 * window classes, and the refresh handler rebuilds the rows when that list differs from the one
 * shown. Readable names arrive later from a background read of the catalogue and cause one more
 * rebuild.
 */
#include "Settings/ActivationPane.h"

#include "Common/AppModel.h"
#include "Common/SymbolIcon.h"
#include "Common/WaylandSession.h"
#include "Settings/ApplicationPicker.h"

#include <QComboBox>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace pondry {

ActivationPane::ActivationPane(const SettingsEnvironment &environment, QWidget *parent)
    : SettingsForm(*environment.model, parent)
    , m_environment(environment)
{
    using S = AppSettings;

    // Added only in a Wayland session, and decided once when the pane is built.
    if (WaylandSession::detected()) {
        addSection();
        addNote(WaylandSession::triggersNote())->setObjectName(QStringLiteral("waylandNote"));
    }
    addSection();
    addSwitch(tr("Shake to open a shelf"), QStringLiteral("shakeEnabled"), settingsField(&S::shakeEnabled));
    addNote(tr("While you drag a file, wiggle the pointer quickly from side to side."));
    QSlider *sensitivity = addSlider(tr("Sensitivity"), QStringLiteral("shakeSensitivity"),
                                     settingsField(&S::shakeSensitivity));
    // Ties the slider to the shake switch, as the later enableWhile() calls tie each picker to the
    // switch of its own section.
    enableWhile(sensitivity, settingsField(&S::shakeEnabled));

    addSection();
    addSwitch(tr("Open at the screen edge"), QStringLiteral("edgeTriggerEnabled"),
              settingsField(&S::edgeTriggerEnabled));
    QComboBox *edge = addPicker<EdgeTrigger::Edge>(tr("Edge"), QStringLiteral("edgeTriggerEdge"),
                                                   settingsField(&S::edgeTriggerEdge),
                                                   {{tr("Right edge"), EdgeTrigger::Edge::right},
                                                    {tr("Left edge"), EdgeTrigger::Edge::left}});
    enableWhile(edge, settingsField(&S::edgeTriggerEnabled));
    addNote(tr("Hold a dragged file against the edge for a moment and a shelf slides out there. Easier than "
               "shaking on a touchpad."));

    addSection();
    addSwitch(tr("Open with a held key"), QStringLiteral("modifierActivation"), settingsField(&S::modifierActivation));
    QComboBox *key = addPicker<S::ModifierKey>(tr("Modifier key"), QStringLiteral("modifierKey"),
                                               settingsField(&S::modifierKey),
                                               {{tr("Alt"), S::ModifierKey::option},
                                                {tr("Ctrl"), S::ModifierKey::control},
                                                {tr("Super"), S::ModifierKey::command},
                                                {tr("Shift"), S::ModifierKey::shift}});
    enableWhile(key, settingsField(&S::modifierActivation));
    addNote(tr("Press the key during a drag and a shelf opens under the pointer."));

    addSection();
    addSwitch(tr("Notch drop zone"), QStringLiteral("notchDrop"), settingsField(&S::notchDrop));
    QComboBox *glow = addPicker<S::NotchHighlight>(tr("Notch glow"), QStringLiteral("notchHighlight"),
                                                   settingsField(&S::notchHighlight),
                                                   {{tr("During every drag"), S::NotchHighlight::always},
                                                    {tr("When the pointer reaches the notch"), S::NotchHighlight::hover},
                                                    {tr("Never"), S::NotchHighlight::never}});
    enableWhile(glow, settingsField(&S::notchDrop));
    addNote(tr("On a screen with a notch, drop files on it and they open in a new shelf. On screens without a "
               "notch this has no effect."));

    addSection(tr("Not in these apps"));
    addNote(tr("Shaking does nothing while one of these apps is in front."));
    // A container of its own lets rebuildApplications() replace the rows, or hide them all,
    // without disturbing the rest of the form.
    m_applications = new QWidget;
    m_applications->setObjectName(QStringLiteral("ignoredApps"));
    m_applicationRows = new QVBoxLayout(m_applications);
    m_applicationRows->setContentsMargins(0, 0, 0, 0);
    m_applicationRows->setSpacing(4);
    addWidget(m_applications);
    auto *add = new QPushButton(tr("Add Application…"));
    add->setObjectName(QStringLiteral("addApplication"));
    add->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    addWidget(add);
    connect(add, &QPushButton::clicked, this, [this] { addApplication(); });
    // Comparing first avoids replacing the rows when some other setting changed.
    onRefresh([this] {
        if (settingsNow().ignoredApps != m_shownApplications)
            rebuildApplications();
    });

    // Names come from the catalogue, read off the GUI thread; until then rows show the class.
    if (ApplicationCatalog *catalog = m_environment.applications) {
        // The watcher is a child of the pane, so if the pane goes first the handler does not run.
        // The worker holds the catalogue as a plain pointer, which therefore has to outlive the
        // read.
        auto *watcher = new QFutureWatcher<QList<ApplicationInfo>>(this);
        // Connected before setFuture(), so that a read that finishes quickly is not missed.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            for (const ApplicationInfo &app : watcher->result())
                m_names.insert(app.windowClass, app.name);
            watcher->deleteLater();
            // Called directly because only the names changed: the stored list is the same, and the
            // refresh handler would see nothing to do.
            rebuildApplications();
        });
        watcher->setFuture(QtConcurrent::run([catalog] { return catalog->applications(); }));
    }
}

// Falls back to the window class itself, both before the catalogue is read and for an application
// it does not list.
QString ActivationPane::applicationName(const QString &windowClass) const
{
    return m_names.value(windowClass, windowClass);
}

void ActivationPane::rebuildApplications()
{
    // Later: a row's own remove button is what got us here.
    while (QLayoutItem *item = m_applicationRows->takeAt(0)) {
        // The layout item and its row are separate objects. Hiding the row takes it off the screen
        // now, while its deletion waits until control is back in the event loop.
        if (QWidget *row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    // The copy is what the refresh handler compares against, so it has to be updated on each
    // rebuild.
    m_shownApplications = settingsNow().ignoredApps;
    for (const QString &windowClass : std::as_const(m_shownApplications)) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *name = new QLabel(applicationName(windowClass));
        // Names come from outside the program, so they are shown literally and not as rich text.
        name->setTextFormat(Qt::PlainText);
        // The class is what is stored and matched, so it stays visible even when a friendlier name
        // is shown.
        name->setToolTip(windowClass);
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("remove:") + windowClass);
        remove->setAutoRaise(true);
        remove->setIcon(tintedSymbol(QStringLiteral("minus.circle"), palette().color(QPalette::ButtonText)));
        if (remove->icon().isNull())
            remove->setText(QStringLiteral("−"));
        remove->setToolTip(tr("Remove"));
        // Captures the class and not the row's position, so the button removes the right entry
        // whatever the order.
        connect(remove, &QToolButton::clicked, this, [this, windowClass] { removeApplication(windowClass); });
        layout->addWidget(name, 1);
        layout->addWidget(remove);
        m_applicationRows->addWidget(row);
    }
    // An empty list is hidden so that it takes no space in the form.
    m_applications->setVisible(!m_shownApplications.isEmpty());
}

void ActivationPane::addApplication()
{
    if (!m_environment.applications)
        return;
    // Only one picker is open at a time; another click brings the existing one to the front.
    if (m_picker) {
        m_picker->raise();
        return;
    }
    auto *picker = new ApplicationPicker(*m_environment.applications, this);
    m_picker = picker;
    // finished is emitted for accepting and cancelling alike, so the clean-up happens either way
    // and only an accepted choice is stored.
    connect(picker, &QDialog::finished, this, [this, picker](int result) {
        // Cleared first, so the next click makes a new picker. Reading chosenClass() after
        // deleteLater() works because the dialog is deleted only once the event loop runs again.
        m_picker = nullptr;
        picker->deleteLater();
        if (result == QDialog::Accepted)
            addApplication(picker->chosenClass());
    });
    // open() returns at once, and the result arrives through the handler above.
    picker->open();
}

void ActivationPane::addApplication(const QString &windowClass)
{
    // An empty class means nothing was chosen, and a class already listed is not added twice.
    if (windowClass.isEmpty() || settingsNow().ignoredApps.contains(windowClass))
        return;
    change([&](AppSettings &s) { s.ignoredApps.append(windowClass); });
}

void ActivationPane::removeApplication(const QString &windowClass)
{
    // Takes out every copy of the class, should the stored list hold repeats.
    change([&](AppSettings &s) { s.ignoredApps.removeAll(windowClass); });
}

} // namespace pondry
