#pragma once

#include "model/ShareCapabilities.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace pondry {

class ShelfViewModel;

// The caption lines under the share options: how many bytes the upload carries, the service's
// per-file maximum, and a warning for each of its limits that the items break. It only informs;
// the service refuses what is over a limit when the upload starts.
class LimitsBar final : public QWidget
{
    Q_OBJECT

public:
    LimitsBar(ShelfViewModel &vm, const ShareCapabilities &caps, QWidget *parent = nullptr);

    void setCapabilities(const ShareCapabilities &caps);

    // The warnings for `count` items whose known sizes add up to `total`, the largest being
    // `largest`; sizes not known yet count as 0. Every comparison is strict.
    static QStringList warnings(const ShareCapabilities &caps, qsizetype count, qint64 largest, qint64 total);

    QString totalText() const;
    // Empty when the service has no per-file maximum.
    QString perFileText() const;
    const QStringList &shownWarnings() const { return m_warnings; }

    // Measures the action targets again (sizes come from the size cache, never from the disk
    // on this thread).
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    ShelfViewModel &m_vm;
    ShareCapabilities m_caps;
    QLabel *m_totalIcon = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_perFile = nullptr;
    QWidget *m_warningRows = nullptr;
    QVBoxLayout *m_warningLayout = nullptr;
    QStringList m_warnings;
};

} // namespace pondry
