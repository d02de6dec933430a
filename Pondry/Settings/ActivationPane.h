#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/ApplicationPicker.h"
#include "Settings/SettingsForm.h"

#include <QHash>
#include <QPointer>

class QVBoxLayout;

namespace pondry {

// The ways a shelf opens during a drag (shaking, the screen edge, a held key, the notch) and the
// applications in front of which shaking and the held key do nothing.
class ActivationPane : public SettingsForm
{
    Q_OBJECT

public:
    explicit ActivationPane(const SettingsEnvironment &environment, QWidget *parent = nullptr);

    // Opens the application picker; the chosen one is added when it is not listed yet.
    void addApplication();
    // Appends the window class unless it is listed already.
    void addApplication(const QString &windowClass);
    // Removes every entry equal to the window class.
    void removeApplication(const QString &windowClass);
    // The name a row shows: the application's, once the catalogue knows it, else the class.
    QString applicationName(const QString &windowClass) const;

    ApplicationPicker *picker() const { return m_picker; }

private:
    void rebuildApplications();

    SettingsEnvironment m_environment;
    QWidget *m_applications = nullptr;
    QVBoxLayout *m_applicationRows = nullptr;
    QStringList m_shownApplications;
    QHash<QString, QString> m_names;
    QPointer<ApplicationPicker> m_picker;
};

} // namespace pondry
