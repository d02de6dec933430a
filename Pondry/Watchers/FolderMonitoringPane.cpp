/*
 * Builds the settings pane for watched folders: a list on the left and, on the right, an editor
 * for the folder selected in it. The monitor holds the data; a control changes a copy of its
 * folder list and hands the whole copy back through setFolders(). The monitor's foldersChanged and
 * issuesChanged signals lead to showFolders(), which redraws the list and then lets showDetail()
 * refresh, replace or drop the editor. Folders and rules are tracked by id, since rows and
 * references do not outlast a change. Code that fills controls from the data blocks their signals
 * where filling would otherwise count as an edit.
 */
#include "Watchers/FolderMonitoringPane.h"

#include "Common/AlertPresenter.h"
#include "Common/FormSection.h"
#include "Common/SymbolIcon.h"
#include "Common/TextStyle.h"
#include "Settings/SettingsForm.h"
#include "Watchers/FolderMonitor.h"
#include "model/FileKind.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace pondry {

namespace {

// Decimal megabytes, so one byte is exactly the sixth decimal place. byteCountOf() depends on
// this: changing the unit means changing how it builds the count as well.
constexpr double bytesPerMegabyte = 1'000'000.0;
// Megabytes whose byte count still fits a signed 64-bit integer.
constexpr double largestMegabytes = 9'000'000'000'000.0;

QLabel *caption(const QString &text)
{
    auto *label = TextStyle::label(text, TextStyle::Style::caption, TextStyle::Tone::secondary);
    label->setWordWrap(true);
    return label;
}

// Turns a rule's stored byte count into the number the field shows: "1500000" gives 1.5. Text that
// is empty, not a number or not finite gives 0 rather than an error.
double megabytesOf(const QString &value)
{
    bool ok = false;
    const double bytes = QLocale::c().toDouble(value.trimmed(), &ok);
    return ok && std::isfinite(bytes) ? bytes / bytesPerMegabyte : 0.0;
}

// The field keeps six decimals, so its text in the C locale holds the exact byte count; going
// through the text avoids a product like 0.000001 × 1e6 landing just under 1.
QString byteCountOf(double megabytes)
{
    // Dropping the point from six decimals multiplies by a million: 1.5 becomes "1.500000", then
    // "1500000"; 0.0042 becomes "0.004200", then "0004200", which the conversion reads as 4200.
    // The field's upper limit gives 9 followed by 18 zeros, just within qint64.
    QString text = QString::number(megabytes, 'f', 6);
    text.remove(QLatin1Char('.'));
    return QString::number(text.toLongLong());
}

// The kinds a rule can pick, in the order the picker lists them. A stored kind that is not among
// them leaves the picker blank, because findData() then returns -1.
const QList<FileKind> &kindChoices()
{
    static const QList<FileKind> kinds{FileKind::folder, FileKind::application, FileKind::image,
                                       FileKind::video,  FileKind::audio,       FileKind::pdf,
                                       FileKind::text,   FileKind::document,    FileKind::presentation,
                                       FileKind::archive};
    return kinds;
}

// A path shortened in the middle to the width the pane gives it, so a deep folder does not
// widen the pane past the window; the whole path is its tooltip.
class PathLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // The elided text is set here as well as on a resize, because a new path can leave the width
    // as it was and then no resize event comes.
    void setPath(const QString &path)
    {
        m_path = path;
        setToolTip(path);
        updateGeometry();
        showFitting();
    }
    // Measured from the whole path, not from the text on show: a hint taken from the shortened
    // text would keep the label short even after the pane grew wider.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_path), QLabel::sizeHint().height()}; }
    // A minimum width of zero is what lets the layout squeeze the label below its path's length.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        showFitting();
    }

private:
    // Replaces the label's text with what fits now. Neither width hint reads that text, so setting
    // it does not change the width the label asks for.
    void showFitting() { setText(fontMetrics().elidedText(m_path, Qt::ElideMiddle, width())); }

    // The whole path; text() holds only the shortened form and cannot be used to get it back.
    QString m_path;
};

// Megabytes as people write them: the six decimals a byte count needs, without the zeros that
// end them ("0.0042", not "0.004200").
class MegabytesField : public QDoubleSpinBox
{
public:
    using QDoubleSpinBox::QDoubleSpinBox;

    // Cuts the zeros from the end, then a point left bare: "0.004200" becomes "0.0042", and
    // "5.000000" becomes "5." and then "5". Only the text is changed, not the value.
    QString textFromValue(double value) const override
    {
        QString text = QDoubleSpinBox::textFromValue(value);
        // Without a decimal point the zeros at the end belong to the whole number, and cutting
        // them would turn "100" into "1".
        const QString point = locale().decimalPoint();
        if (!text.contains(point))
            return text;
        // The locale's own zero, which need not be "0" and may take more than one QChar, hence the
        // cut by its size.
        const QString zero = locale().zeroDigit();
        while (text.endsWith(zero))
            text.chop(zero.size());
        if (text.endsWith(point))
            text.chop(point.size());
        return text;
    }
};

// A rule's picker at its usual width, which may give way to a few characters less where the
// editor is narrow (a larger desktop font, a smaller window), rather than be cut off.
void fitPicker(QComboBox *picker, int width)
{
    // Sizes the picker by a number of characters instead of its longest entry, so a long entry
    // cannot force the row wider.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(8);
    // Expanding up to the maximum below: the picker fills its usual width when there is room and
    // shrinks towards eight characters when there is not.
    picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    picker->setMaximumWidth(width);
}

// Adds a check box and returns it for the caller to connect. The object name is an identifier, not
// shown to the user, so it stays untranslated.
QCheckBox *addSwitch(QVBoxLayout *layout, const QString &text, const QString &name)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(name);
    layout->addWidget(box);
    return box;
}

} // namespace

// Shortens a path for display only. With the home "/home/me", "/home/me/Pictures" gives
// "~/Pictures" and "/home/me" gives "~", while "/home/meadow" comes back whole.
QString abbreviatedPath(const QString &path, const QString &home)
{
    // Cleaning takes off a slash at the end of the home, so that the part cut out below leaves the
    // path's own slash after the "~".
    const QString base = QDir::cleanPath(home);
    // An empty home would match every absolute path and turn "/usr" into "~/usr"; a home of "/"
    // would turn the root itself into "~".
    if (base.isEmpty() || base == QLatin1String("/"))
        return path;
    if (path == base)
        return QStringLiteral("~");
    // The slash is part of the test so that a sibling folder whose name merely begins like the
    // home is not taken for something inside it.
    if (path.startsWith(base + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(base.size());
    return path;
}

// ---- FolderDetail

FolderDetail::FolderDetail(FolderMonitor &monitor, const QUuid &id, QWidget *parent)
    : QWidget(parent)
    , m_monitor(monitor)
    , m_id(id)
{
    // The fixed controls are made and connected once here, without values; refresh() at the end
    // fills them. Rule rows are not made here but in rebuildRules(), as their number and form
    // change.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);

    QVBoxLayout *generalLayout = FormSection::append(outer);
    m_enabled = addSwitch(generalLayout, tr("Enabled"), QStringLiteral("enabled"));
    // toggled fires for changes made by code too, which is why refresh() blocks it while setting
    // the boxes.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) { edit([on](WatchedFolder &f) { f.enabled = on; }); });
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(TextStyle::label(tr("Folder"), TextStyle::Style::body));
    pathRow->addSpacing(16);
    // Must stay a PathLabel: refresh() casts m_path back to that type without a check.
    m_path = new PathLabel;
    // A folder's name may contain what looks like markup; as plain text it is shown letter for
    // letter.
    m_path->setTextFormat(Qt::PlainText);
    m_path->setFont(TextStyle::font(TextStyle::Style::body));
    TextStyle::setTone(m_path, TextStyle::Tone::secondary);
    m_path->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_path->setObjectName(QStringLiteral("path"));
    pathRow->addWidget(m_path, 1);
    generalLayout->addLayout(pathRow);

    QVBoxLayout *rulesLayout = FormSection::append(outer, tr("Rules"));
    m_noRules = caption(tr("With no rules, every new file goes on a shelf. Add rules to catch only the files you "
                           "care about."));
    rulesLayout->addWidget(m_noRules);
    auto *matchRow = new QHBoxLayout;
    matchRow->addWidget(TextStyle::label(tr("Match"), TextStyle::Style::body));
    m_match = new QComboBox;
    m_match->setObjectName(QStringLiteral("matchAll"));
    m_match->addItem(tr("All rules (And)"));
    m_match->addItem(tr("Any rule (Or)"));
    // activated comes only from a choice by the user. The order of the two entries matters: index
    // 0 means all rules must match, here and in refresh().
    connect(m_match, &QComboBox::activated, this,
            [this](int index) { edit([index](WatchedFolder &f) { f.matchAll = index == 0; }); });
    matchRow->addWidget(m_match);
    matchRow->addStretch();
    rulesLayout->addLayout(matchRow);
    m_rules = new QVBoxLayout;
    m_rules->setSpacing(10);
    rulesLayout->addLayout(m_rules);
    auto *addRule = new QToolButton;
    addRule->setObjectName(QStringLiteral("addRule"));
    addRule->setText(tr("Add Rule"));
    // The fresh id is what later edits and the row's name find the rule by. A new rule starts with
    // an empty value, and its row appears when the editor is next refreshed.
    connect(addRule, &QToolButton::clicked, this, [this] {
        edit([](WatchedFolder &f) {
            f.rules.append(FolderRule(QUuid::createUuid(), FolderRule::Criterion::fileExtension,
                                      FolderRule::Comparison::equals, QString()));
        });
    });
    rulesLayout->addWidget(addRule, 0, Qt::AlignLeft);
    m_caseSensitive = addSwitch(rulesLayout, tr("Match upper and lower case exactly"), QStringLiteral("caseSensitive"));
    connect(m_caseSensitive, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](WatchedFolder &f) { f.caseSensitive = on; }); });

    QVBoxLayout *optionsLayout = FormSection::append(outer, tr("Options"));
    m_delay = addSwitch(optionsLayout, tr("Wait until files stop arriving"), QStringLiteral("delayProcessing"));
    connect(m_delay, &QCheckBox::toggled, this, [this](bool on) { edit([on](WatchedFolder &f) { f.delayProcessing = on; }); });
    // The 3 seconds in this text repeat FolderMonitor::settleSeconds and have to be changed
    // together with it.
    optionsLayout->addWidget(
        caption(tr("New files are held back until 3 seconds pass with nothing new, then shown together.")));
    m_perFile = addSwitch(optionsLayout, tr("One shelf per file"), QStringLiteral("newShelfPerFile"));
    connect(m_perFile, &QCheckBox::toggled, this, [this](bool on) { edit([on](WatchedFolder &f) { f.newShelfPerFile = on; }); });
    m_subfolders = addSwitch(optionsLayout, tr("Also watch the folders inside it"), QStringLiteral("includeSubfolders"));
    connect(m_subfolders, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](WatchedFolder &f) { f.includeSubfolders = on; }); });
    m_subfolderWarning = caption(tr("Watching every subfolder of a big folder can slow things down."));
    m_subfolderWarning->setObjectName(QStringLiteral("subfolderWarning"));
    optionsLayout->addWidget(m_subfolderWarning);
    outer->addStretch();

    // Comes last, since it touches every control made above.
    refresh();
}

// Finds this editor's record, or null once the folder is gone from the list. The pointer leads
// into the monitor's own list, so it must not be kept across a call to setFolders().
const WatchedFolder *FolderDetail::record() const
{
    for (const WatchedFolder &folder : m_monitor.folders()) {
        if (folder.id == m_id)
            return &folder;
    }
    return nullptr;
}

// Applies a change to a copy of the whole list and passes that on. When the folder is no longer
// listed nothing happens, so a late signal from an editor about to be deleted does no harm.
void FolderDetail::edit(const std::function<void(WatchedFolder &)> &change)
{
    QList<WatchedFolder> folders = m_monitor.folders();
    for (WatchedFolder &folder : folders) {
        if (folder.id == m_id) {
            // Kept for comparison: an edit that changes nothing must not store the list and
            // restart the watching.
            const WatchedFolder before = folder;
            change(folder);
            if (folder == before)
                return;
            // The list is moved away here, so the loop and its reference into that list cannot be
            // used afterwards; hence the return at once.
            m_monitor.setFolders(std::move(folders));
            return;
        }
    }
}

// Changes one rule through edit(). If the rule has been deleted meanwhile, none matches, the
// folder compares equal to its earlier state and nothing is stored.
void FolderDetail::editRule(const QUuid &ruleID, const std::function<void(FolderRule &)> &change)
{
    edit([&](WatchedFolder &folder) {
        for (FolderRule &rule : folder.rules) {
            if (rule.id == ruleID)
                change(rule);
        }
    });
}

// Brings the controls in line with the monitor's record. It can run while one of these same
// controls is still sending its signal, so it updates them in place where it can.
void FolderDetail::refresh()
{
    const WatchedFolder *folder = record();
    // The folder was removed. The controls keep their last values, and showDetail() takes the
    // editor away.
    if (!folder)
        return;
    // Without the blocker each box set here would send toggled and come back as an edit, in the
    // middle of the refresh.
    const auto set = [](QCheckBox *box, bool on) {
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    };
    set(m_enabled, folder->enabled);
    set(m_caseSensitive, folder->caseSensitive);
    set(m_delay, folder->delayProcessing);
    set(m_perFile, folder->newShelfPerFile);
    set(m_subfolders, folder->includeSubfolders);
    m_subfolderWarning->setVisible(folder->includeSubfolders);
    static_cast<PathLabel *>(m_path)->setPath(abbreviatedPath(folder->path, QDir::homePath()));
    {
        const QSignalBlocker blocker(m_match);
        m_match->setCurrentIndex(folder->matchAll ? 0 : 1);
    }
    m_noRules->setVisible(folder->rules.isEmpty());
    rebuildRules(*folder);
}

// Either updates the rows in place or builds all of them anew, depending on whether the rules
// still call for the same rows.
void FolderDetail::rebuildRules(const WatchedFolder &folder)
{
    // What a row looks like depends on its criterion, and which rule it edits on the id. A changed
    // value or comparison leaves this list equal; adding, removing or reordering rules, or
    // choosing another criterion, does not.
    QList<QPair<QUuid, FolderRule::Criterion>> shape;
    for (const FolderRule &rule : folder.rules)
        shape.append({rule.id, rule.criterion});
    if (shape == m_shownRules) {
        // Same rows: bring their values up to date without taking a field's focus away.
        for (int i = 0; i < folder.rules.size(); ++i) {
            const FolderRule &rule = folder.rules.at(i);
            // Row i belongs to rule i, because equal shapes mean equal order and the layout holds
            // nothing but rows.
            QWidget *row = m_rules->itemAt(i)->widget();
            if (auto *comparison = row->findChild<QComboBox *>(QStringLiteral("comparison"))) {
                const QSignalBlocker blocker(comparison);
                comparison->setCurrentIndex(int(FolderRule::comparisons(rule.criterion).indexOf(rule.comparison)));
            }
            // The value field has the same object name in every row, so the widget type in
            // findChild() tells which sort it is. Setting equal text again would move the cursor
            // to the end while the user types.
            if (auto *text = row->findChild<QLineEdit *>(QStringLiteral("value")); text && text->text() != rule.value) {
                const QSignalBlocker blocker(text);
                text->setText(rule.value);
            }
            if (auto *kind = row->findChild<QComboBox *>(QStringLiteral("value"))) {
                const QSignalBlocker blocker(kind);
                kind->setCurrentIndex(kind->findData(rule.value));
            }
            // Only a value that differs from what the field already says, so typing is not undone.
            if (auto *size = row->findChild<QDoubleSpinBox *>(QStringLiteral("value"));
                size && byteCountOf(size->value()) != rule.value) {
                // valueChanged fires for setValue() as well and would be stored as an edit. A
                // field at 1.5 gives "1500000"; with that same count in the rule this step is
                // skipped.
                const QSignalBlocker blocker(size);
                size->setValue(megabytesOf(rule.value));
            }
        }
        return;
    }
    m_shownRules = shape;
    // The change usually comes from a control of one of these rows, whose signal is still
    // running: the old rows go once it has returned. The control being used keeps the focus in
    // the row that replaces its own.
    QString focusedRule;
    // Control names such as "value" repeat from row to row, so the rule's name is needed along
    // with the control's to find the place again.
    QString focusedControl;
    // The window's own focus widget: while a picker's list is open, the list has the focus.
    QWidget *focused = window()->focusWidget();
    // Empties the layout from the front until takeAt() returns null. The focus widget was read
    // before this loop because hiding a row moves the focus.
    while (QLayoutItem *item = m_rules->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            if (focused && row->isAncestorOf(focused)) {
                focusedRule = row->objectName();
                focusedControl = focused->objectName();
            }
            // deleteLater() acts only once control is back in the event loop, so the old row is
            // hidden now or it would show beside its replacement.
            row->hide();
            // Detached from the editor, the old row can no longer be found by a findChild() on it.
            row->setParent(nullptr);
            row->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it does not delete the widget it held.
        delete item;
    }
    for (const FolderRule &rule : folder.rules) {
        QWidget *row = ruleRow(rule);
        m_rules->addWidget(row);
        // After a choice in the "criterion" picker, for example, the new row has the same rule
        // name and its own "criterion" picker gets the focus. If the focused rule was deleted, no
        // row matches and the focus is left alone.
        if (!focusedRule.isEmpty() && row->objectName() == focusedRule) {
            row->show(); // a hidden control cannot take the focus
            if (auto *control = row->findChild<QWidget *>(focusedControl))
                control->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Makes the row for one rule with its current values. The row has no parent until rebuildRules()
// adds it to the layout.
QWidget *FolderDetail::ruleRow(const FolderRule &rule)
{
    auto *row = new QWidget;
    // rebuildRules() compares this name to carry the focus from an old row to the new one for the
    // same rule.
    row->setObjectName(QStringLiteral("rule:") + rule.id.toString(QUuid::WithoutBraces));
    // Two lines: the pickers, then the value with the delete button. Beside the folder list the
    // editor is too narrow at the settings window's size for all of them on one line.
    auto *lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    auto *pickers = new QHBoxLayout;
    auto *layout = new QHBoxLayout;
    lines->addLayout(pickers);
    lines->addLayout(layout);
    // The handlers capture this copy, not the rule: the reference leads into the monitor's list,
    // which the first edit replaces.
    const QUuid ruleID = rule.id;

    auto *criterion = new QComboBox(row);
    criterion->setObjectName(QStringLiteral("criterion"));
    fitPicker(criterion, 120);
    // The picker shows these in this order, and the handler turns an index back into a criterion
    // with its own copy of the list.
    const QList<FolderRule::Criterion> criteria{FolderRule::Criterion::fileName, FolderRule::Criterion::fileExtension,
                                                FolderRule::Criterion::fileSize, FolderRule::Criterion::kind};
    for (FolderRule::Criterion c : criteria)
        criterion->addItem(FolderRule::label(c));
    criterion->setCurrentIndex(int(criteria.indexOf(rule.criterion)));
    connect(criterion, &QComboBox::activated, this, [this, ruleID, criteria](int index) {
        if (index < 0 || index >= criteria.size())
            return;
        const FolderRule::Criterion chosen = criteria.at(index);
        editRule(ruleID, [chosen](FolderRule &r) {
            // Choosing the current criterion again must not clear the value the user has entered.
            if (r.criterion == chosen)
                return;
            r.criterion = chosen;
            // The comparison is kept when the new criterion offers it too; otherwise the first one
            // offered is taken, which requires that list not to be empty.
            const QList<FolderRule::Comparison> offered = FolderRule::comparisons(chosen);
            if (!offered.contains(r.comparison))
                r.comparison = offered.first();
            // A value entered for one criterion means nothing to another, so it is dropped. The
            // kind picker has no blank entry and therefore starts with a kind already set.
            r.value = chosen == FolderRule::Criterion::kind ? QStringLiteral("image") : QString();
        });
    });
    pickers->addWidget(criterion);

    auto *comparison = new QComboBox(row);
    comparison->setObjectName(QStringLiteral("comparison"));
    fitPicker(comparison, 130);
    // The choices depend on the criterion, one reason why changing it calls for a new row.
    const QList<FolderRule::Comparison> comparisons = FolderRule::comparisons(rule.criterion);
    for (FolderRule::Comparison c : comparisons)
        comparison->addItem(FolderRule::label(c));
    comparison->setCurrentIndex(int(comparisons.indexOf(rule.comparison)));
    connect(comparison, &QComboBox::activated, this, [this, ruleID, comparisons](int index) {
        if (index >= 0 && index < comparisons.size())
            editRule(ruleID, [c = comparisons.at(index)](FolderRule &r) { r.comparison = c; });
    });
    pickers->addWidget(comparison);

    // Each branch makes a different field but gives it the name "value". rebuildRules() has an
    // update step for each of these widget types, so a new type of field needs one there too.
    switch (rule.criterion) {
    case FolderRule::Criterion::fileSize: {
        auto *size = new MegabytesField(row);
        size->setObjectName(QStringLiteral("value"));
        size->setFixedWidth(90);
        // Set before the range and the value, because the spin box rounds to its decimals: at the
        // default two, 0.0042 would become 0.00.
        size->setDecimals(6);
        // The field refuses what would not fit a byte count, rather than storing it.
        size->setRange(0, largestMegabytes);
        size->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // Set before the connection below, so that building the row does not store an edit. An
        // empty value shows as 0 and stays empty until the user changes it.
        size->setValue(megabytesOf(rule.value));
        connect(size, &QDoubleSpinBox::valueChanged, this, [this, ruleID](double megabytes) {
            editRule(ruleID, [megabytes](FolderRule &r) { r.value = byteCountOf(megabytes); });
        });
        layout->addWidget(size);
        layout->addWidget(TextStyle::label(QStringLiteral("MB"), TextStyle::Style::body));
        layout->addStretch();
        break;
    }
    case FolderRule::Criterion::kind: {
        auto *kind = new QComboBox(row);
        kind->setObjectName(QStringLiteral("value"));
        for (FileKind k : kindChoices()) {
            // The entry shows the name with a capital, while the untouched name is kept as item
            // data; rules store and compare the latter.
            const QString raw = json::toString(k);
            kind->addItem(raw.left(1).toUpper() + raw.mid(1), raw);
        }
        kind->setCurrentIndex(kind->findData(rule.value));
        connect(kind, &QComboBox::activated, this, [this, ruleID, kind](int index) {
            const QString raw = kind->itemData(index).toString();
            editRule(ruleID, [raw](FolderRule &r) { r.value = raw; });
        });
        layout->addWidget(kind);
        layout->addStretch();
        break;
    }
    case FolderRule::Criterion::fileName:
    case FolderRule::Criterion::fileExtension: {
        auto *text = new QLineEdit(rule.value, row);
        text->setObjectName(QStringLiteral("value"));
        text->setPlaceholderText(tr("Value"));
        // textEdited comes from typing only, not from setText(), and fires for each change, so the
        // rule follows the field letter by letter.
        connect(text, &QLineEdit::textEdited, this, [this, ruleID](const QString &value) {
            editRule(ruleID, [value](FolderRule &r) { r.value = value; });
        });
        layout->addWidget(text);
        break;
    }
    }

    auto *remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("deleteRule"));
    remove->setAutoRaise(true);
    // The theme's icon is drawn for light backgrounds: inked in the text colour, it shows in a
    // dark palette too.
    remove->setIcon(tintedSymbol(QStringLiteral("minus.circle"), palette().color(QPalette::WindowText)));
    // A tool button shows just its icon by default; the minus sign appears if the icon cannot be
    // found.
    remove->setText(QStringLiteral("\u2212"));
    remove->setAccessibleName(tr("Delete Rule"));
    // This button sits in the row that its own click removes, one of the cases for which
    // rebuildRules() delays the deletion.
    connect(remove, &QToolButton::clicked, this, [this, ruleID] {
        edit([ruleID](WatchedFolder &f) { f.rules.removeIf([ruleID](const FolderRule &r) { return r.id == ruleID; }); });
    });
    layout->addWidget(remove);
    return row;
}

// ---- FolderMonitoringPane

FolderMonitoringPane::FolderMonitoringPane(FolderMonitor &monitor, AlertPresenter &alerts, FolderChooser chooser,
                                           QWidget *parent)
    : QWidget(parent)
    , m_monitor(monitor)
    , m_alerts(alerts)
    , m_chooser(std::move(chooser))
{
    // A caller may pass its own way of picking a folder; with none given, the file dialog is used.
    if (!m_chooser)
        m_chooser = [this](bool screenshot) { return chooseFolder(this, screenshot); };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);
    QLabel *intro = TextStyle::label(
        tr("Pondry keeps an eye on these folders and puts new files on a shelf as they arrive."),
        TextStyle::Style::body, TextStyle::Tone::secondary);
    // Wrapped, so that a larger desktop font does not widen the pane past the window.
    intro->setWordWrap(true);
    outer->addWidget(intro);

    auto *columns = new QHBoxLayout;
    columns->setSpacing(16);
    auto *left = new QVBoxLayout;
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("folders"));
    m_list->setFixedSize(230, 280);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Turns the row into a folder id, as the row number may mean another folder after the list
    // changes. Row -1, for no selection, clears the id, disables the remove button and brings back
    // the placeholder.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        const QList<WatchedFolder> &folders = m_monitor.folders();
        m_selected = row >= 0 && row < folders.size() ? std::optional<QUuid>(folders.at(row).id) : std::nullopt;
        m_remove->setEnabled(m_selected.has_value());
        showDetail();
    });
    m_empty = TextStyle::label(tr("No folders yet"), TextStyle::Style::body, TextStyle::Tone::secondary, false, m_list);
    m_empty->setObjectName(QStringLiteral("noFolders"));
    m_empty->setAlignment(Qt::AlignCenter);
    // The notice lies over the list as its child, outside any layout, so its size has to match the
    // fixed size given to the list above.
    m_empty->setGeometry(0, 0, 230, 280);
    left->addWidget(m_list);

    auto *buttons = new QHBoxLayout;
    auto *add = new QToolButton(this);
    add->setObjectName(QStringLiteral("add"));
    add->setText(tr("Add\u2026"));
    add->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(add);
    // Inside this constructor the plain name "add" is the button, hence this-> to reach the
    // method.
    menu->addAction(tr("Any Folder (all new files)\u2026"), this, [this] { this->add(false); });
    menu->addAction(tr("Screenshot Folder (new images only)\u2026"), this, [this] { this->add(true); });
    add->setMenu(menu);
    m_remove = new QToolButton(this);
    m_remove->setObjectName(QStringLiteral("remove"));
    m_remove->setIcon(SymbolIcon::icon(QStringLiteral("minus")));
    m_remove->setText(QStringLiteral("\u2212"));
    m_remove->setAccessibleName(tr("Remove Folder"));
    m_remove->setEnabled(false);
    connect(m_remove, &QToolButton::clicked, this, &FolderMonitoringPane::removeSelected);
    buttons->addWidget(add);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    left->addLayout(buttons);
    left->addStretch();
    columns->addLayout(left);

    m_right = new QStackedWidget(this);
    m_placeholder = TextStyle::label(tr("Select a folder to edit its rules."), TextStyle::Style::body,
                                     TextStyle::Tone::secondary);
    m_placeholder->setObjectName(QStringLiteral("placeholder"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_right->addWidget(m_placeholder);
    columns->addWidget(m_right, 1);
    outer->addLayout(columns, 1);

    connect(&m_monitor, &FolderMonitor::foldersChanged, this, &FolderMonitoringPane::showFolders);
    connect(&m_monitor, &FolderMonitor::issuesChanged, this, &FolderMonitoringPane::showFolders);
    // Folders already on record send no signal, so the first display is asked for here, after
    // every widget it uses exists.
    showFolders();
}

// Rebuilds the whole list from the monitor and restores the selection by id, then brings the
// editor up to date.
void FolderMonitoringPane::showFolders()
{
    const QList<WatchedFolder> &folders = m_monitor.folders();
    {
        // clear() reports that the current row is gone; unblocked, that would reset m_selected
        // before the loop could look for it.
        const QSignalBlocker blocker(m_list);
        m_list->clear();
        int selectedRow = -1;
        for (int i = 0; i < folders.size(); ++i) {
            const WatchedFolder &folder = folders.at(i);
            // Given the list as its parent, the item adds itself at the end, so rows and folders
            // keep the same order. The selection handler relies on that.
            auto *item = new QListWidgetItem(m_list);
            auto *row = new QWidget;
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(4, 2, 4, 2);
            auto *icon = new QLabel(row);
            icon->setPixmap(SymbolIcon::pixmap(
                folder.isScreenshotFolder ? QStringLiteral("camera.viewfinder") : QStringLiteral("folder"), 16,
                palette().color(QPalette::Text), devicePixelRatioF()));
            layout->addWidget(icon);
            layout->addWidget(TextStyle::label(folder.displayName(), TextStyle::Style::body, TextStyle::Tone::primary,
                                               false, row));
            layout->addStretch();
            QLabel *state = nullptr;
            // A problem takes the place of the "Active" or "Off" text. Its wording is in the
            // tooltip, and in the accessible name for those who cannot see the icon.
            if (const auto issue = m_monitor.issues().constFind(folder.id); issue != m_monitor.issues().cend()) {
                state = new QLabel(row);
                state->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 16,
                                                    QColor(255, 149, 0), devicePixelRatioF()));
                state->setToolTip(*issue);
                state->setAccessibleName(*issue);
            } else {
                state = TextStyle::label(folder.enabled ? tr("Active") : tr("Off"), TextStyle::Style::caption,
                                         TextStyle::Tone::secondary, false, row);
            }
            state->setObjectName(QStringLiteral("state"));
            layout->addWidget(state);
            // The list does not measure a widget placed on an item, so the item needs the size
            // told to it, once the row has all its contents.
            item->setSizeHint(row->sizeHint());
            m_list->setItemWidget(item, row);
            if (m_selected && folder.id == *m_selected)
                selectedRow = i;
        }
        // Still -1 when nothing was selected or the selected folder is gone, which leaves no row
        // current.
        m_list->setCurrentRow(selectedRow);
    }
    m_empty->setVisible(folders.isEmpty());
    m_remove->setEnabled(m_selected.has_value());
    // Called directly because the blocked list sent no row change.
    showDetail();
}

// Settles what the right side shows: the placeholder without a listed selection, the present
// editor refreshed for the same folder, or a new editor for another one.
void FolderMonitoringPane::showDetail()
{
    bool exists = false;
    for (const WatchedFolder &folder : m_monitor.folders())
        exists = exists || (m_selected && folder.id == *m_selected);
    if (!exists) {
        if (m_detail) {
            m_right->removeWidget(m_detail);
            // The call may come from a control inside this editor, through edit() and the
            // monitor's signal, so it cannot be deleted on the spot.
            m_detail->deleteLater();
            m_detail = nullptr;
        }
        m_right->setCurrentWidget(m_placeholder);
        return;
    }
    // Keeping the editor for the same folder preserves the focus and the text being typed, since
    // each edit comes back through here.
    if (m_detail && m_detail->id() == *m_selected) {
        m_detail->refresh();
        return;
    }
    if (m_detail) {
        m_right->removeWidget(m_detail);
        m_detail->deleteLater();
    }
    // Made without a parent; the stack takes ownership when the page is added.
    m_detail = new FolderDetail(m_monitor, *m_selected);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_right->addWidget(m_detail);
    m_right->setCurrentWidget(m_detail);
}

void FolderMonitoringPane::add(bool screenshot)
{
    // An empty path means the user cancelled, so nothing is added and no alert appears.
    const QString path = m_chooser(screenshot);
    if (path.isEmpty())
        return;
    // Cleaned first, so that "/data/in/" and "/data/in" count as the same path when the monitor
    // looks for an existing record.
    if (!m_monitor.addFolder(QDir::cleanPath(path), screenshot)) {
        Alert alert;
        alert.message = tr("You're already watching this folder.");
        alert.buttons = {tr("OK")};
        m_alerts.show(alert, [](int) {});
    }
}

void FolderMonitoringPane::removeSelected()
{
    if (!m_selected)
        return;
    QList<WatchedFolder> folders = m_monitor.folders();
    // Copied out, because m_selected is cleared before the monitor is told.
    const QUuid id = *m_selected;
    folders.removeIf([id](const WatchedFolder &f) { return f.id == id; });
    // Cleared before setFolders(), so that a redraw it sets off already finds no selection and
    // shows the placeholder.
    m_selected.reset();
    m_monitor.setFolders(std::move(folders));
}

QString FolderMonitoringPane::chooseFolder(QWidget *parent, bool screenshot)
{
    // Screenshots start from the "Screenshots" folder inside the user's pictures folder; for other
    // folders the dialog is given no starting place.
    const QString start = screenshot ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                                           + QStringLiteral("/Screenshots")
                                     : QString();
    QFileDialog dialog(parent, screenshot ? tr("Pick the folder your desktop saves screenshots to.")
                                          : tr("New files that appear in this folder will show up on a shelf."),
                       start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, tr("Select Folder"));
    // exec() waits here until the dialog closes. Cancelling gives an empty string, which add()
    // takes as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace pondry
