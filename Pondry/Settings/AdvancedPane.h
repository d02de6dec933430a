#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

#include "storage/AppFolders.h"

#include <QHash>
#include <QMap>

class QLabel;

namespace pondry {

// Pondry's data folders with their sizes, each shown in the file manager or emptied, and the
// diagnostic log switch. Measuring and emptying run off the GUI thread.
class AdvancedPane : public SettingsForm
{
    Q_OBJECT

public:
    explicit AdvancedPane(const SettingsEnvironment &environment, QWidget *parent = nullptr);

    static const QList<AppFolders::Kind> &kinds();
    // Emptying these asks first: recent shelves may still hold their files.
    static bool asksBeforeEmptying(AppFolders::Kind kind);

    // Measures every folder again; sizesChanged follows when all are known.
    void refreshSizes();
    void showInFileManager(AppFolders::Kind kind);
    void empty(AppFolders::Kind kind);

    // The measured sizes; a folder without an entry shows "Calculating…".
    const QMap<AppFolders::Kind, qint64> &sizes() const { return m_sizes; }
    QLabel *sizeLabel(AppFolders::Kind kind) const { return m_sizeLabels.value(int(kind)); }

Q_SIGNALS:
    void sizesChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showSizes();

    SettingsEnvironment m_environment;
    QMap<AppFolders::Kind, qint64> m_sizes;
    QHash<int, QLabel *> m_sizeLabels;
    int m_generation = 0;
};

} // namespace pondry
