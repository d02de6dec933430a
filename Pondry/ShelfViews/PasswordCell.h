#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace pondry {

// A link's password in the shared-links table: six bullets, whatever its length, until the eye
// button shows it in clear.
class PasswordCell final : public QWidget
{
    Q_OBJECT

public:
    explicit PasswordCell(const QString &password, QWidget *parent = nullptr);

    static inline const QString masked = QStringLiteral("••••••");

    bool isShown() const { return m_shown; }
    void setShown(bool shown);
    QString text() const;
    QToolButton *revealButton() const { return m_reveal; }

private:
    QString m_password;
    bool m_shown = false;
    QLabel *m_text = nullptr;
    QToolButton *m_reveal = nullptr;
};

} // namespace pondry
