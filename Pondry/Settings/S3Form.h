#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <optional>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pondry {

class ServiceRegistry;
struct S3Config;

// The S3 settings of the Services pane: every input writes straight into the registry's
// configuration (saved by it), the secret key reaches the keyring once its field is finished,
// and Test Credentials uploads and deletes a small file with the values on screen.
class S3Form : public QWidget
{
    Q_OBJECT

public:
    explicit S3Form(ServiceRegistry &registry, QWidget *parent = nullptr);

    struct Result
    {
        bool ok = false;
        QString message;
    };
    bool isTesting() const { return m_testing; }
    const std::optional<Result> &result() const { return m_result; }

    void testCredentials();

    static QString defaultEndpoint();
    static QString passedMessage();
    // The red of failures, readable on either scheme's window colour.
    static QColor errorColor(const QPalette &palette);

signals:
    void testFinished();

private:
    QLineEdit *addField(const QString &label, const QString &name, const QString &placeholder,
                        QString S3Config::*member);
    void refresh();
    void showResult();

    ServiceRegistry &m_registry;
    QGridLayout *m_grid = nullptr;
    QComboBox *m_provider = nullptr;
    QComboBox *m_access = nullptr;
    QList<std::pair<QLineEdit *, QString S3Config::*>> m_fields;
    QPushButton *m_test = nullptr;
    QLabel *m_resultIcon = nullptr;
    QLabel *m_resultText = nullptr;
    QLabel *m_secretError = nullptr;
    bool m_testing = false;
    std::optional<Result> m_result;
};

} // namespace pondry
