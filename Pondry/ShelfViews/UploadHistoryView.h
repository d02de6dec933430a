#pragma once

#include "Common/ShareHistory.h"

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pondry {

class AppModel;

// The "Shared Links" window's content: the share history as a table from which links and
// their passwords are copied, links opened, uploads deleted from their service, and entries
// removed. The filter and the selection live as long as the window, which the presenter keeps.
class UploadHistoryView final : public QWidget
{
    Q_OBJECT

public:
    explicit UploadHistoryView(AppModel &model, QWidget *parent = nullptr);

    // Columns of the table.
    enum Column { descriptionColumn, passwordColumn, uploadedColumn, expiresColumn };

    // The clock that decides which records have expired; tests fix it.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

    ShareHistory::Filter filter() const { return m_filter; }
    void setFilter(ShareHistory::Filter filter);
    static QString filterTitle(ShareHistory::Filter filter);

    // The records the table lists, and those of the whole history that are selected or that a
    // menu opened for these ids acts on, each in history order.
    QList<ShareRecord> listedRecords() const;
    QList<ShareRecord> selectedRecords() const;
    QList<ShareRecord> recordsWithIds(const QSet<QUuid> &ids) const;
    const QSet<QUuid> &selection() const { return m_selection; }
    void setSelection(const QSet<QUuid> &ids);

    // The context menu for the rows with these ids (none: opened outside any row). The caller
    // owns it.
    QMenu *contextMenu(const QSet<QUuid> &ids);

    // The stored password of a record, once the keyring has answered; passwords are read off
    // the GUI thread as records appear.
    std::optional<QString> password(const QUuid &id) const;

    void openInBrowser(const QList<ShareRecord> &records);
    void removeFromHistory(const QList<ShareRecord> &records);
    void clearExpired();
    // Asks about each record in turn, each deletion starting as soon as its answer is given.
    void confirmDeleteEach(const QList<ShareRecord> &records);

    // The links of the records, one a line; with no records the clipboard is left alone.
    static void copyLinks(const QList<ShareRecord> &records);
    // The string replaces the clipboard; a secret is marked so clipboard histories skip it.
    static void copyToPasteboard(const QString &text, bool secret = false);
    // Asks whether to delete the upload, then deletes it from its service and, only when that
    // worked (or there was nothing on a service), from the history with its password.
    static void confirmDelete(const ShareRecord &record, AppModel &model);
    static void performDelete(const ShareRecord &record, AppModel &model);

    QTreeWidget *table() const { return m_table; }
    QWidget *emptyView() const { return m_empty; }
    QToolButton *filterButton() const { return m_filterButton; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *openButton() const { return m_open; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QIcon tintedIcon(const QString &symbol) const;
    void rebuild();
    void updateButtons();
    void loadPasswords();
    void showPasswordCell(QTreeWidgetItem *item, const QUuid &id);
    void selectionEdited();
    QSet<QUuid> idsAt(const QPoint &position) const;

    AppModel &m_model;
    ShareHistory::Filter m_filter = ShareHistory::Filter::all;
    QSet<QUuid> m_selection;
    QHash<QUuid, QString> m_passwords;
    QSet<QUuid> m_passwordsAsked;
    QStackedLayout *m_pages = nullptr;
    QTreeWidget *m_table = nullptr;
    QWidget *m_empty = nullptr;
    QToolButton *m_filterButton = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_open = nullptr;
    bool m_rebuilding = false;
};

} // namespace pondry
