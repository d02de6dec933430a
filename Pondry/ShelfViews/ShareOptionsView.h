#pragma once

#include "model/ShareCapabilities.h"
#include "model/ShareOptions.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pondry {

class LimitsBar;
class ShareService;
class ShelfViewModel;
class ServiceIconTile;

// The options of one upload, shown in place of a shelf's items before the upload starts: the
// rows the service's capabilities allow, its size limits for the items, and Create Link or
// Cancel. The options edited here belong to this upload alone; the settings' defaults never
// change.
class ShareOptionsView final : public QWidget
{
    Q_OBJECT

public:
    explicit ShareOptionsView(ShelfViewModel &vm, QWidget *parent = nullptr);

    // A fresh sheet for the service and the starting options, without an error message.
    void setRequest(const QString &serviceID, const ShareOptions &options);
    const QString &serviceID() const { return m_serviceID; }
    const ShareOptions &options() const { return m_options; }
    const QString &error() const { return m_error; }

    // What this sheet uploads to, resolved anew on every call ("link" through the settings).
    std::shared_ptr<ShareService> service() const;
    // The service's capabilities, or a page link that can zip when no service resolves.
    ShareCapabilities capabilities() const;

    // Validates the options against the service as it resolves now; on success hands them to
    // the view model, which starts the upload.
    void createLink();
    void cancel();
    // The sheet has just come up: the keyboard goes to its first field and the shelf's window,
    // so that Return creates the link and Escape goes back without a click first.
    void takeFocus();

    // The rows shown now, by their label or placeholder, top to bottom.
    QStringList visibleRows() const;
    QString headline() const;
    QString itemCountText() const;

    QPushButton *createButton() const { return m_create; }
    QPushButton *cancelButton() const { return m_cancel; }
    LimitsBar *limitsBar() const { return m_limits; }
    QCheckBox *passwordToggle() const { return m_passwordToggle; }
    QLineEdit *passwordField() const { return m_password; }
    QLineEdit *folderField() const { return m_folder; }
    QComboBox *expirationPicker() const { return m_expiration; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void showOptions();
    void rebuildLinkTypes(const QList<LinkType> &types);

    ShelfViewModel &m_vm;
    QString m_serviceID;
    ShareOptions m_options;
    QString m_error;

    ServiceIconTile *m_icon = nullptr;
    QLabel *m_headline = nullptr;
    QWidget *m_linkTypeRow = nullptr;
    QWidget *m_linkTypeButtons = nullptr;
    QButtonGroup *m_linkTypes = nullptr;
    QList<LinkType> m_shownLinkTypes;
    QLineEdit *m_title = nullptr;
    QWidget *m_expirationRow = nullptr;
    QComboBox *m_expiration = nullptr;
    QCheckBox *m_passwordToggle = nullptr;
    QLineEdit *m_password = nullptr;
    QWidget *m_longLinkRow = nullptr;
    QCheckBox *m_longLink = nullptr;
    QCheckBox *m_emailToggle = nullptr;
    QLineEdit *m_email = nullptr;
    QPlainTextEdit *m_emailMessage = nullptr;
    QWidget *m_folderRow = nullptr;
    QLineEdit *m_folder = nullptr;
    QCheckBox *m_zip = nullptr;
    LimitsBar *m_limits = nullptr;
    QLabel *m_errorLine = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace pondry
