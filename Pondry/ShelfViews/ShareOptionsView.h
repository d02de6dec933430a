#pragma once

#include "model/ShareOptions.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace pondry {

class ShelfViewModel;

// The share-options sheet in place of a shelf's content: for now only its two ends, Create Link
// (the upload with the options as they came) and Cancel; the options themselves are not edited
// here yet.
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

    QPushButton *createButton() const { return m_create; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    ShelfViewModel &m_vm;
    QString m_serviceID;
    ShareOptions m_options;
    QString m_error;
    QPushButton *m_create = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace pondry
