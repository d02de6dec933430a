/*
 * Builds the settings section that lists the user's scripts and switches whether the shelves'
 * menus offer them. The checkbox and the app model follow each other through two connections. The
 * list flows one way: reload() reads the folder into m_scripts, and showScripts() rebuilds the
 * rows from that. Construction, each show event and the Reload button all go through reload().
 */
#include "Actions/ScriptsPane.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/FormSection.h"
#include "Common/SymbolIcon.h"
#include "Common/TextStyle.h"
#include "actions/ScriptsFolder.h"
#include "platform/Desktop.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace pondry {

ScriptsPane::ScriptsPane(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *outer = new QVBoxLayout(this);
    // Sits under the Actions pane as one more of its sections.
    outer->setContentsMargins(0, FormSection::gap, 0, 0);
    outer->setSpacing(6);
    QVBoxLayout *layout = FormSection::append(outer, tr("Your Scripts"));

    m_enabled = new QCheckBox(tr("List your scripts in a shelf's \u22EF menu"));
    m_enabled->setChecked(m_model.settings().scriptsEnabled);
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        AppSettings settings = m_model.settings();
        // The settingsChanged connection below calls setChecked(), which emits toggled again when
        // the state differs. This comparison stops the two connections from setting each other
        // off.
        if (settings.scriptsEnabled == on)
            return;
        // The whole settings value is written back, so it is copied fresh from the model on each
        // toggle to keep the other settings current.
        settings.scriptsEnabled = on;
        m_model.setSettings(settings);
    });
    connect(&m_model, &AppModel::settingsChanged, this,
            [this] { m_enabled->setChecked(m_model.settings().scriptsEnabled); });
    layout->addWidget(m_enabled);

    QLabel *caption = TextStyle::label(tr("Shell, Python, Ruby, Perl, JavaScript or Swift scripts. Shelf files are "
                                          "passed as arguments; files written to $PONDRY_OUTPUT_DIR come back onto "
                                          "the shelf."),
                                       TextStyle::Style::caption, TextStyle::Tone::secondary);
    caption->setWordWrap(true);
    layout->addWidget(caption);

    m_rows = new QVBoxLayout;
    layout->addLayout(m_rows);

    auto *buttons = new QHBoxLayout;
    auto *manageButton = new QPushButton(tr("Manage…"));
    auto *reloadButton = new QPushButton(tr("Reload"));
    connect(manageButton, &QPushButton::clicked, this, &ScriptsPane::manage);
    connect(reloadButton, &QPushButton::clicked, this, &ScriptsPane::reload);
    buttons->addWidget(manageButton);
    buttons->addWidget(reloadButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    // Has to come after m_rows is created, because showScripts() empties and fills that layout.
    reload();
}

void ScriptsPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reload();
}

void ScriptsPane::reload()
{
    // The pane lists the folder whether or not the shelves offer the scripts.
    m_scripts = CustomScript::list(ScriptsFolder::path());
    showScripts();
}

void ScriptsPane::manage()
{
    // A failure to write the example is only logged, and the folder is opened all the same. An
    // empty string means success.
    if (const QString error = ScriptsFolder::installExampleIfNeeded(); !error.isEmpty())
        std::fprintf(stderr, "Pondry: the example script could not be written: %s\n", qUtf8Printable(error));
    Desktop::shared().open({ScriptsFolder::url()},
                           AlertPresenter::warnOnFailure(tr("The scripts folder couldn't be opened"), [](const QString &error) {
                               // One arg() call fills both places in a single pass, so a “%2”
                               // inside the error text is not replaced by the path.
                               return tr("%1. It is %2.").arg(error, ScriptsFolder::path());
                           }));
}

void ScriptsPane::showScripts()
{
    // takeAt() hands over the layout item, and deleting that does not delete the widget it holds,
    // so both are deleted. The loop ends when takeAt() returns null for an empty layout.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_scripts.isEmpty()) {
        QLabel *none = TextStyle::label(tr("No scripts"), TextStyle::Style::body, TextStyle::Tone::secondary);
        none->setObjectName(QStringLiteral("noScripts"));
        m_rows->addWidget(none);
        return;
    }
    for (const CustomScript &script : std::as_const(m_scripts)) {
        // Parent of the icon, the name and the inner layout, so that the loop above clears a whole
        // row by deleting one widget.
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("scriptRow"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        const QString symbol = script.isWorkflow() ? QStringLiteral("gearshape.2") : QStringLiteral("terminal");
        // Colour and pixel ratio are those of the moment the row is built; the pixmap changes only
        // when the rows are built again.
        auto *icon = new QLabel(row);
        // Inked in the text colour, so the symbol shows in a dark palette too.
        icon->setPixmap(SymbolIcon::pixmap(symbol, 16, palette().color(QPalette::WindowText), devicePixelRatioF()));
        icon->setProperty("symbol", symbol);
        auto *name = new QLabel(script.displayName(), row);
        // Keeps a script name that contains markup from being rendered as rich text.
        name->setTextFormat(Qt::PlainText);
        rowLayout->addWidget(icon);
        rowLayout->addWidget(name, 1);
        m_rows->addWidget(row);
    }
}

} // namespace pondry
