/*
 * Builds a column of labels, buttons and a check box once, in the constructor, and afterwards
 * changes just the check box. The log switch goes both ways: a toggle writes the model's settings,
 * and the model's settingsChanged signal sets the box again. The version text is composed from the
 * model's version and a build number fixed at compile time.
 */
#include "Shell/AboutView.h"

#include "Common/AppModel.h"
#include "Shell/Feedback.h"
#include "Shell/SoftwareUpdate.h"
#include "Shell/StatusItemIcon.h"
#include "Common/TextStyle.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef PONDRY_BUILD_NUMBER
// Has to expand to a string literal, since buildNumber() puts it into QStringLiteral; the empty
// one here makes that method answer "1".
#define PONDRY_BUILD_NUMBER ""
#endif

namespace pondry {

using TextStyle::Style;
using TextStyle::Tone;

AboutView::AboutView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , sendFeedback([] { Feedback::send(); })
    , checkForUpdates([] { SoftwareUpdate::checkForUpdates(); })
    , m_model(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    auto *icon = new QLabel(this);
    icon->setPixmap(StatusItemIcon::applicationIcon(96, devicePixelRatioF()));
    icon->setFixedSize(96, 96);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    layout->addWidget(TextStyle::label(QStringLiteral("Pondry"), Style::largeTitle, Tone::primary, true, this), 0,
                      Qt::AlignHCenter);

    m_version = TextStyle::label(versionLine(), Style::body, Tone::secondary, false, this);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_version, 0, Qt::AlignHCenter);

    layout->addWidget(TextStyle::label(tr("A place to park what you're dragging."), Style::body, Tone::secondary,
                                       false, this),
                      0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *copy = new QPushButton(tr("Copy Version"), this);
    auto *feedback = new QPushButton(tr("Feedback…"), this);
    auto *updates = new QPushButton(tr("Check for Updates…"), this);
    // Without this, a dialog around the view could let Enter press one of these buttons.
    for (QPushButton *button : {copy, feedback, updates}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    connect(copy, &QPushButton::clicked, this, &AboutView::copyVersion);
    // The function is looked up at the click, so one assigned after construction is used, and an
    // empty one makes the button do nothing.
    connect(feedback, &QPushButton::clicked, this, [this] {
        if (sendFeedback)
            sendFeedback();
    });
    connect(updates, &QPushButton::clicked, this, [this] {
        if (checkForUpdates)
            checkForUpdates();
    });
    layout->addLayout(buttons);
    // A layout's alignment can be set only once it has been added, hence after addLayout().
    layout->setAlignment(buttons, Qt::AlignHCenter);

    m_log = new QCheckBox(tr("Write a diagnostic log"), this);
    connect(m_log, &QCheckBox::toggled, this, [this](bool on) {
        // Starts from the model's current settings and changes one field, so that the other
        // settings are written back as they are.
        AppSettings settings = m_model.settings();
        settings.fileLogging = on;
        m_model.setSettings(settings);
    });
    layout->addWidget(m_log, 0, Qt::AlignHCenter);

    auto *thanks = new QGroupBox(tr("Acknowledgements"), this);
    auto *thanksLayout = new QVBoxLayout(thanks);
    QLabel *credits = TextStyle::label(
        tr("Pondry is built with the Qt toolkit (GNU LGPL version 3). Its icons come from your "
           "desktop's icon theme, or else from the Adwaita icon theme of the GNOME Project "
           "(CC BY-SA 3.0). Updates come with your distribution's packages."),
        Style::caption, Tone::secondary, false, thanks);
    credits->setWordWrap(true);
    credits->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    thanksLayout->addWidget(credits);
    layout->addWidget(thanks);
    layout->addStretch(1);

    syncFromSettings();
    connect(&m_model, &AppModel::settingsChanged, this, &AboutView::syncFromSettings);
}

QString AboutView::buildNumber()
{
    const QString build = QStringLiteral(PONDRY_BUILD_NUMBER);
    return build.isEmpty() ? QStringLiteral("1") : build;
}

QString AboutView::versionLine() const
{
    return tr("Version %1 (%2)").arg(m_model.version(), buildNumber());
}

void AboutView::copyVersion()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QStringLiteral("Pondry ") + m_model.version());
}

void AboutView::syncFromSettings()
{
    // Without the blocker, setChecked() would emit toggled, and the handler in the constructor
    // would write the settings again in answer to a settings change.
    const QSignalBlocker quiet(m_log);
    m_log->setChecked(m_model.settings().fileLogging);
}

} // namespace pondry
