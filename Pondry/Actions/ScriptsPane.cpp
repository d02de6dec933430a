#include "Actions/ScriptsPane.h"

#include "Common/AppModel.h"
#include "Common/SymbolIcon.h"
#include "actions/ScriptsFolder.h"
#include "platform/Desktop.h"

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace pondry {

ScriptsPane::ScriptsPane(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *section = new QGroupBox(tr("Your Scripts"), this);
    outer->addWidget(section);
    auto *layout = new QVBoxLayout(section);

    m_enabled = new QCheckBox(tr("List your scripts in a shelf's \u22EF menu"), section);
    m_enabled->setChecked(m_model.settings().scriptsEnabled);
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        AppSettings settings = m_model.settings();
        if (settings.scriptsEnabled == on)
            return;
        settings.scriptsEnabled = on;
        m_model.setSettings(settings);
    });
    connect(&m_model, &AppModel::settingsChanged, this,
            [this] { m_enabled->setChecked(m_model.settings().scriptsEnabled); });
    layout->addWidget(m_enabled);

    auto *caption = new QLabel(tr("Shell, Python, Ruby, Perl, JavaScript or Swift scripts. Shelf files are passed as "
                                  "arguments; files written to $PONDRY_OUTPUT_DIR come back onto the shelf."),
                               section);
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    caption->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(caption);

    m_rows = new QVBoxLayout;
    layout->addLayout(m_rows);

    auto *buttons = new QHBoxLayout;
    auto *manageButton = new QPushButton(tr("Manage…"), section);
    auto *reloadButton = new QPushButton(tr("Reload"), section);
    connect(manageButton, &QPushButton::clicked, this, &ScriptsPane::manage);
    connect(reloadButton, &QPushButton::clicked, this, &ScriptsPane::reload);
    buttons->addWidget(manageButton);
    buttons->addWidget(reloadButton);
    buttons->addStretch();
    layout->addLayout(buttons);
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
    ScriptsFolder::installExampleIfNeeded();
    Desktop::shared().open({ScriptsFolder::url()});
}

void ScriptsPane::showScripts()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_scripts.isEmpty()) {
        auto *none = new QLabel(tr("No scripts"), this);
        none->setForegroundRole(QPalette::PlaceholderText);
        none->setObjectName(QStringLiteral("noScripts"));
        m_rows->addWidget(none);
        return;
    }
    for (const CustomScript &script : std::as_const(m_scripts)) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("scriptRow"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        const QString symbol = script.isWorkflow() ? QStringLiteral("gearshape.2") : QStringLiteral("terminal");
        auto *icon = new QLabel(row);
        icon->setPixmap(SymbolIcon::icon(symbol).pixmap(16, 16));
        icon->setProperty("symbol", symbol);
        auto *name = new QLabel(script.displayName(), row);
        name->setTextFormat(Qt::PlainText);
        rowLayout->addWidget(icon);
        rowLayout->addWidget(name, 1);
        m_rows->addWidget(row);
    }
}

} // namespace pondry
