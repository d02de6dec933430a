#include "Common/RecordingAlertPresenter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pondry {

RecordingAlertPresenter::RecordingAlertPresenter(const QString &logPath, const QString &answers)
    : m_logPath(logPath)
    , m_answers(answers)
{
}

int RecordingAlertPresenter::run(const Alert &alert)
{
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    int answer = 0;
    for (const QString &pair : m_answers.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.lastIndexOf(QLatin1Char('='));
        if (eq > 0 && pair.left(eq) == alert.message) {
            const qsizetype index = titles.indexOf(pair.mid(eq + 1));
            if (index >= 0)
                answer = int(index);
        }
    }
    QJsonObject line{{QStringLiteral("message"), alert.message},
                     {QStringLiteral("informativeText"), alert.informativeText},
                     {QStringLiteral("buttons"), QJsonArray::fromStringList(titles)},
                     {QStringLiteral("answer"), titles.at(answer)}};
    QFile file(m_logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    return answer;
}

} // namespace pondry
